// Merging from a real group table through the record engine.
#include <gtest/gtest.h>

#include "testkit/ScratchFolder.h"

#include "recbox/RecBox.h"
#include "sendrun/RecBoxRecipient.h"

using namespace mail;
using namespace sendrun;

TEST(RecBoxRecipient, MergesFieldsOfTheCurrentRecord) {
    testkit::ScratchFolder dir;
    const std::string path = dir.Path("Friends.gdb").toStdString();
    recbox::RecBox box;
    box.StartCreate();
    for (const char* f : {"Title", "FirstName", "LastName", "EmailAddress", "Field1"})
        box.AddField(f, recbox::kText, 30);
    ASSERT_TRUE(box.CreateDb(path));
    ASSERT_TRUE(box.StartDb(path));
    box.AddNew();
    box.SetField("FirstName", recbox::Value("Ann"));
    box.SetField("LastName", recbox::Value("Lee"));
    box.SetField("EmailAddress", recbox::Value("ann@example.org"));
    RecBoxRecipient r(box);
    EXPECT_EQ(MergeData("!*COMPLETE_NAME*! <!*EMAIL*!> !*ADDITIONAL_FIELD1*!.", r),
              "Ann Lee <ann@example.org> .");
    // A field the table lacks is a merge failure with the engine's number.
    try {
        MergeData("!*CITY*!", r);
        FAIL() << "no error for a missing field";
    } catch (const RecipientReadError& e) {
        EXPECT_EQ(e.number, 93);
    }
    box.StopDb();
}
