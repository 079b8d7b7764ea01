// SplitName on the names the import and the converter meet.
#include <gtest/gtest.h>

#include "groups/Recipients.h"

namespace groups {
namespace {

TEST(GroupsSplitName, DividesFullNames) {
    struct Case {
        QString full;
        NameParts parts;  // salutation, first name, initial, last name
    };
    const Case cases[] = {
        {"", {}},
        {"Smith", {"", "Smith", "", ""}},
        {"John Smith", {"", "John", "", "Smith"}},
        {"Mr John Smith", {"Mr", "John", "", "Smith"}},
        {"John A Smith", {"", "John", "A", "Smith"}},
        {"Mr J Smith", {"Mr", "J", "", "Smith"}},
        {"Dr John A Smith", {"Dr", "John", "A", "Smith"}},
        {"Mr J R Smith", {"Mr", "J", "R", "Smith"}},
        {"Mr John Paul Smith", {"Mr", "John", "", "Smith"}},
        {"John Paul Andrew Smith", {"", "John", "", "Paul Andrew Smith"}},
        {"Al Gore Jr", {"Al", "Gore", "", "Jr"}},
        // Beyond the common forms: doubled and trailing spaces.
        {"John Smith ", {"", "John", "", "Smith"}},
        {"Mr  Smith", {"Mr", "", "", "Smith"}},
        {"Mrs Ann B C Lee", {"Mrs", "Ann", "B", "C Lee"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full.toStdString());
        const NameParts got = SplitName(c.full);
        EXPECT_EQ(got.title, c.parts.title);
        EXPECT_EQ(got.firstName, c.parts.firstName);
        EXPECT_EQ(got.initial, c.parts.initial);
        EXPECT_EQ(got.lastName, c.parts.lastName);
    }
}

}  // namespace
}  // namespace groups
