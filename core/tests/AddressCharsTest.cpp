// The address character table: every ASCII character against the pinned sets.
#include "core/AddressChars.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

using namespace core;

namespace {

const std::string kAlnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Each row names a predicate for the test label, gives the function under test and lists the exact
// ASCII characters it must accept.
struct SetCase {
    const char* name;
    bool (*member)(char32_t);
    std::string accepted;  // every other ASCII character is refused
};
// Lets gtest label each case by its name instead of printing raw bytes.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class ShellAddressChars : public ::testing::TestWithParam<SetCase> {};

TEST_P(ShellAddressChars, AcceptsExactlyItsCharacters) {
    const SetCase& c = GetParam();
    // Every code point from 0 to 127 is checked, so a character added to or dropped from the table
    // fails here.
    for (char32_t ch = 0; ch < 128; ++ch) {
        const bool expected = c.accepted.find(char(ch)) != std::string::npos;
        EXPECT_EQ(c.member(ch), expected) << "character " << int(ch) << " '" << char(ch) << "'";
    }
    // Non-ASCII inputs, from 0x80 up to an emoji, must be refused by every predicate.
    for (char32_t ch : {U'\u00e9', U'\u00a0', U'\uff20', U'\U0001F600', char32_t(0x80)})
        EXPECT_FALSE(c.member(ch)) << "character " << std::uint32_t(ch);
}

INSTANTIATE_TEST_SUITE_P(
    ShellTable, ShellAddressChars,
    ::testing::Values(SetCase{"Typed", IsTypedAddressChar, kAlnum + "@.-_+,/#&"},
                      SetCase{"LocalPart", IsLocalPartChar, kAlnum + ".-_+%"},
                      SetCase{"Domain", IsDomainChar, kAlnum + ".-_"},
                      SetCase{"LocalPartPunctuation", IsLocalPartPunctuation, ".-_+%"}),
    [](const ::testing::TestParamInfo<SetCase>& i) { return std::string(i.param.name); });

TEST(ShellAddressShape, NeedsAnAtAndADotAnywhere) {
    struct Case {
        const char* text;
        bool shaped;
    };
    // "@." counts as shaped, showing that only the presence of both characters matters, not their
    // place or order.
    const Case cases[] = {
        {"ann@example.com", true},  {"a.b@c", true}, {"@.", true}, {"ann@example", false},
        {"ann.example.com", false}, {"", false},     {"@", false}, {".", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasAddressShape(QString::fromUtf8(c.text)), c.shaped) << c.text;
        // Both overloads must agree on every case.
        EXPECT_EQ(HasAddressShape(std::string_view(c.text)), c.shaped) << c.text;
    }
}

}  // namespace
