#include "Text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "Failure.h"
#include "recbox/Errors.h"

namespace recbox::detail {

std::string_view TrimSpaces(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    // Fixed-width fields end in long runs of padding: eight bytes at a time.
    constexpr uint64_t kSpaces = 0x2020202020202020ULL;
    while (e >= b + 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + e - 8, 8);
        if (word != kSpaces) break;
        e -= 8;
    }
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

void AppendUpper(std::string& out, std::string_view s) {
    const size_t start = out.size();
    out.resize(start + s.size());
    char* w = out.data() + start;
    size_t i = 0;
    for (; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) break;
        w[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (i == s.size()) return;
    out.resize(start + i);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t len = static_cast<int32_t>(s.size());
    int32_t pos = static_cast<int32_t>(i);
    while (pos < len) {
        int32_t from = pos;
        UChar32 c;
        U8_NEXT(p, pos, len, c);
        if (c < 0) {  // not UTF-8: keep the bytes as they are
            out.append(s.data() + from, static_cast<size_t>(pos - from));
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
            continue;
        }
        UChar32 u = u_toupper(c);
        uint8_t buf[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(buf, n, 4, u, error);
        if (error) {
            out.append(s.data() + from, static_cast<size_t>(pos - from));
        } else {
            out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
        }
    }
}

std::string Upper(std::string_view s) {
    std::string out;
    AppendUpper(out, s);
    return out;
}

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool UpperAscii(const unsigned char* p, size_t width, char* out) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= width; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        any |= x;
        // High bit of each byte: >= 'a' and not > 'z' (valid for ASCII bytes).
        const uint64_t low7 = x & ~kHigh;
        const uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;
        const uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes;
        x ^= ((atLeastA & ~aboveZ) & kHigh) >> 2;
        std::memcpy(out + i, &x, 8);
    }
    for (; i < width; ++i) {
        const unsigned char c = p[i];
        any |= c;
        out[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return (any & kHigh) == 0;
}

std::string_view CutUtf8(std::string_view s, size_t width) {
    if (s.size() <= width) return s;
    size_t cut = width;
    // Step back over continuation bytes to the lead byte of the character
    // that straddles the width, and cut before it.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut);
}

namespace {
// The ICU locale named by the environment; the root collation for C/POSIX.
std::string CollationLocale() {
    const char* vars[] = {"LC_ALL", "LC_COLLATE", "LANG"};
    for (const char* v : vars) {
        const char* value = std::getenv(v);
        if (value == nullptr || *value == '\0') continue;
        std::string loc = value;
        loc = loc.substr(0, loc.find_first_of(".@"));
        if (loc == "C" || loc == "POSIX") return "";
        return loc;
    }
    return "";
}
}  // namespace

struct CollationKeys::Impl {
    UCollator* collator = nullptr;
    std::vector<UChar> utf16;
    std::vector<uint8_t> key;
};

CollationKeys::CollationKeys() : d(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    d->collator = ucol_open(CollationLocale().c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        d->collator = ucol_open("", &status);
    }
    if (U_FAILURE(status)) Fail(err::kOutOfMemory, "collation is not available");
    // Secondary strength: letters and accents count, letter case does not.
    ucol_setStrength(d->collator, UCOL_SECONDARY);
    d->utf16.resize(256);
    d->key.resize(256);
}

CollationKeys::~CollationKeys() {
    ucol_close(d->collator);
}

void CollationKeys::Append(std::string_view text, std::string& out) {
    int32_t n16 = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(d->utf16.data(), static_cast<int32_t>(d->utf16.size()), &n16, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || n16 > static_cast<int32_t>(d->utf16.size())) {
        d->utf16.resize(static_cast<size_t>(n16) + 1);
        status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(d->utf16.data(), static_cast<int32_t>(d->utf16.size()), &n16,
                             text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                             &status);
    }
    if (U_FAILURE(status)) n16 = 0;
    int32_t need = ucol_getSortKey(d->collator, d->utf16.data(), n16, d->key.data(),
                                   static_cast<int32_t>(d->key.size()));
    if (need > static_cast<int32_t>(d->key.size())) {
        d->key.resize(static_cast<size_t>(need));
        need = ucol_getSortKey(d->collator, d->utf16.data(), n16, d->key.data(),
                               static_cast<int32_t>(d->key.size()));
    }
    // The key includes its terminating NUL.
    out.append(reinterpret_cast<const char*>(d->key.data()), static_cast<size_t>(need));
}

}  // namespace recbox::detail
