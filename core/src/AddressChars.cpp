/*
 * Classifies ASCII characters for address handling through one 128-slot table of bit flags built
 * at compile time. Each public predicate tests a single flag, so the sets can overlap freely.
 * HasAddressShape ignores the table and only checks that an "@" and a "." both appear somewhere.
 */
#include "core/AddressChars.h"

#include <array>
#include <cstdint>

namespace core {
namespace {

enum : std::uint8_t {
    kTyped = 1,
    kLocal = 2,
    kDomain = 4,
    kPunctuation = 8,  // a local-part character that is no letter or digit
};

// Letters and digits carry the first three flags. '@', ',', '/', '#' and '&' may only be typed,
// and '%' belongs only to the local part. So '+' passes IsLocalPartChar but fails IsDomainChar.
constexpr std::array<std::uint8_t, 128> MakeTable() {
    std::array<std::uint8_t, 128> t{};
    for (char32_t c = 'a'; c <= 'z'; ++c) t[c] = kTyped | kLocal | kDomain;
    for (char32_t c = 'A'; c <= 'Z'; ++c) t[c] = kTyped | kLocal | kDomain;
    for (char32_t c = '0'; c <= '9'; ++c) t[c] = kTyped | kLocal | kDomain;
    t['@'] = kTyped;
    t['.'] = kTyped | kLocal | kDomain | kPunctuation;
    t['-'] = kTyped | kLocal | kDomain | kPunctuation;
    t['_'] = kTyped | kLocal | kDomain | kPunctuation;
    t['+'] = kTyped | kLocal | kPunctuation;
    t['%'] = kLocal | kPunctuation;
    t[','] = kTyped;
    t['/'] = kTyped;
    t['#'] = kTyped;
    t['&'] = kTyped;
    return t;
}

constexpr std::array<std::uint8_t, 128> kTable = MakeTable();

// The bound is checked first, so any code point from 128 up reads no slot and belongs to no set.
bool Has(char32_t c, std::uint8_t flag) {
    return c < kTable.size() && (kTable[c] & flag) != 0;
}

}  // namespace

bool IsTypedAddressChar(char32_t c) {
    return Has(c, kTyped);
}

bool IsLocalPartChar(char32_t c) {
    return Has(c, kLocal);
}

bool IsDomainChar(char32_t c) {
    return Has(c, kDomain);
}

bool IsLocalPartPunctuation(char32_t c) {
    return Has(c, kPunctuation);
}

bool HasAddressShape(QStringView address) {
    return address.contains(u'@') && address.contains(u'.');
}

bool HasAddressShape(std::string_view address) {
    return address.find('@') != std::string_view::npos &&
           address.find('.') != std::string_view::npos;
}

}  // namespace core
