// The recipient layout: a new group table's exact header and record length,
// and the field labels.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "groups/layout/RecipientLayout.h"
#include "recbox/RecBox.h"

namespace groups::layout {
namespace {

TEST(RecBoxRecipientLayout, NewGroupTableHasTheExactHeaderAndRecordLength) {
    std::string folder = (std::filesystem::temp_directory_path() / "layout-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/Customers.gdb";
    recbox::RecBox db;
    CreateGroupTable(db, path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), size_t{kGroupHeaderLength});
    EXPECT_EQ(bytes.substr(0, 6), std::string("\0\0\0\0\x17\0", 6));  // 23 descriptors
    // The last descriptor: DateAdded, type 6, length 8.
    EXPECT_EQ(bytes.substr(1248 - 54, 54),
              "DateAdded" + std::string(41, ' ') + std::string("\x06\0\x08\0", 4));
    EXPECT_EQ(bytes.substr(6 + 54 * 5, 54),
              "EmailAddress" + std::string(38, ' ') + std::string("\0\0\x4B\0", 4));

    db.StartDb(path);
    EXPECT_EQ(db.RecordLength(), kRecipientRecordLength);
    EXPECT_EQ(db.FieldCount(), 22);
    EXPECT_EQ(db.FieldName("EMailAddress"), "EMAILADDRESS");
    EXPECT_EQ(db.FieldName("emailaddress"), "EMAILADDRESS");
    db.AddNew();
    db.SetField("Title", "Professorin");
    EXPECT_EQ(db.Field("Title").ToText(), "Professori");
    db.StopDb();
    std::filesystem::remove_all(folder);
}

TEST(RecBoxRecipientLayout, CleanNameTakesExactLabelsOnly) {
    struct Case {
        const char* label;
        const char* field;
    } cases[] = {
        {"Email Address", "EMailAddress"},
        {"WEB URL", "Web"},
        {"Date Added", "DateAdded"},
        {"Additional Field 3", "Field3"},
        {"Group Name", "Group"},
        {"FAX", "Fax"},
        {"Full Name", ""},
        {"Date Added ", ""},
        {"email address", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanName(c.label), c.field) << c.label;
    EXPECT_EQ(RecipientFields().size(), 21u);
    EXPECT_EQ(FieldLabels().size(), 22u);
}

}  // namespace
}  // namespace groups::layout
