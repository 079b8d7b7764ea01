// Text helpers of the engine: trimming, upper-casing and cutting UTF-8, and
// collation keys for sorting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace recbox::detail {

// Removes leading and trailing spaces (0x20 only, as stored fields are padded).
std::string_view TrimSpaces(std::string_view s);

// Appends s upper-cased to out: ASCII by table, other characters by their
// simple Unicode upper-case mapping. Bytes that are not valid UTF-8 are kept.
void AppendUpper(std::string& out, std::string_view s);
std::string Upper(std::string_view s);

// True when s holds only ASCII bytes.
bool IsAscii(std::string_view s);

// Copies width bytes from p to out upper-cased, when they are all ASCII
// (true); false, with out undefined, when any is not. out must hold width + 8
// bytes.
bool UpperAscii(const unsigned char* p, size_t width, char* out);

// The longest prefix of s that is at most width bytes and does not end inside
// a UTF-8 character.
std::string_view CutUtf8(std::string_view s, size_t width);

// Sort keys that order text by the user's locale (LC_ALL, LC_COLLATE, LANG)
// without regard to letter case; keys compare with strcmp (they hold no NUL
// before their terminating one).
class CollationKeys {
  public:
    CollationKeys();
    ~CollationKeys();
    CollationKeys(const CollationKeys&) = delete;
    CollationKeys& operator=(const CollationKeys&) = delete;
    // Appends the NUL-terminated key of UTF-8 text to out.
    void Append(std::string_view text, std::string& out);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace recbox::detail
