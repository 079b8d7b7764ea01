// The bytes of a table file: header layout, little-endian numbers and field
// widths (recbox/FORMAT.md describes the format).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "recbox/RecBox.h"

namespace recbox::detail {

inline constexpr char kSignature[] = "RECBOXOCX32-1MH-05/20/98";
inline constexpr int kNameWidth = 50;
inline constexpr int kDescriptorSize = 54;
inline constexpr int kPrefixSize = 6;  // the ignored 32-bit integer and D
// Positions are signed 32-bit numbers: a table file never passes this length.
inline constexpr int64_t kMaxFileLength = INT32_MAX;

inline int16_t LoadI16(const unsigned char* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline uint32_t LoadU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadU64(const unsigned char* p) {
    return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}
inline void StoreU16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void StoreU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void StoreU64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline float LoadF32(const unsigned char* p) {
    uint32_t u = LoadU32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline double LoadF64(const unsigned char* p) {
    uint64_t u = LoadU64(p);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// The width a field of this type takes; -1 for an unknown type code.
int FixedWidth(int16_t type, int16_t givenLength);

// Writes text into a text field of this width at out: trimmed, cut on a
// character boundary and padded with spaces.
void EncodeText(int16_t width, std::string_view text, unsigned char* out);

// Writes value into a field of this type and width at out (width bytes):
// text trimmed, cut on a character boundary and padded with spaces; numbers
// converted to the field's kind (error 13 when they can't be, 6 when out of
// range). Types 8 and 9 write nothing.
void EncodeField(int16_t type, int16_t width, const Value& value, unsigned char* out);

// The value of a field stored at p: text trimmed of spaces, numbers and dates
// as their kind, empty for types 8 and 9.
Value DecodeField(int16_t type, int16_t width, const unsigned char* p);

// How the non-text field at a compares to the one at b (<0, 0, >0), by value.
int CompareStored(int16_t type, const unsigned char* a, const unsigned char* b);

// The header bytes of a new table holding these fields ("DELETED" first).
std::string EncodeHeader(const std::vector<Fieldtype>& fields);

// A table's layout as read from its header.
struct Layout {
    std::vector<Fieldtype> fields;  // upper-case names, "DELETED" first
    int64_t headerLength = 0;       // H
    int64_t recordLength = 0;       // R
};

// Reads and checks a header from the first bytes of a file of fileLength
// bytes (available holds min(fileLength, what was read)). Error 321 for a file
// that is not a table or whose header is damaged, 457 for repeated names.
Layout DecodeHeader(const unsigned char* bytes, int64_t fileLength);

}  // namespace recbox::detail
