// Creating, renaming and deleting groups: the dialog's checks and the files.
#include "Fixture.h"
#include "groups/GroupDetails.h"
#include "groups/GroupNames.h"

namespace groups::testing {
namespace {

class GroupsManager : public DataFolder {};

// Builds details that carry the group's own sender name and address instead of the default, so the
// sender checks apply.
GroupDetails Own(const QString& name, const QString& email) {
    GroupDetails d;
    d.useDefault = false;
    d.name = name;
    d.email = email;
    return d;
}

// Each row expects the warning text and field focus of the first check it fails; an empty message
// means the input is accepted.
TEST_F(GroupsManager, DialogChecksInOrder) {
    MakeGroup("Friends");
    struct Case {
        GroupDialogMode mode;
        GroupInput input;
        QString oldName;
        QString message;  // empty: accepted
        Focus focus;
    };
    const QString exists = "Sorry, this group already exists! Please choose a different Group Name";
    const auto add = GroupDialogMode::Add;
    const auto mod = GroupDialogMode::Modify;
    // A name of only spaces counts as empty once trimmed. "Exclusion List" is refused. Path
    // separators, a tab or 76 characters all get the same invalid-name text, while 75 characters
    // pass. "ab.c" has no @ and gets the "PLease" wording, while "a@bc" gets another text. An
    // existing name is refused in any case, but a modify may keep its own name even in another
    // case. An http unsubscribe URL is refused, while an upper-case HTTPS one with a leading space
    // passes.
    const Case cases[] = {
        {add, {"   ", {}}, {}, "Please enter a Group name.", Focus::GroupName},
        {add,
         {"Exclusion List", {}},
         {},
         "Sorry but this Group name cannot be used.",
         Focus::GroupName},
        {add, {"../../etc/x", {}}, {}, InvalidGroupCharsText(), Focus::GroupName},
        {add, {"a/b", {}}, {}, InvalidGroupCharsText(), Focus::GroupName},
        {add, {"Tab\tName", {}}, {}, InvalidGroupCharsText(), Focus::GroupName},
        {add, {QString(76, 'a'), {}}, {}, InvalidGroupCharsText(), Focus::GroupName},
        {add, {QString(75, 'a'), {}}, {}, {}, Focus::None},
        {add, {"New", Own(" ", "a@b.c")}, {}, "Please enter your Name.", Focus::SenderName},
        {add, {"New", Own("A", "")}, {}, "Please enter your email address.", Focus::SenderEmail},
        {add,
         {"New", Own("A", "ab.c")},
         {},
         "PLease enter a valid email address.",
         Focus::SenderEmail},
        {add,
         {"New", Own("A", "a@bc")},
         {},
         "Please enter a valid email address.",
         Focus::SenderEmail},
        {add, {"New", Own("A", "a@b.c")}, {}, {}, Focus::None},
        {add, {"Friends", {}}, {}, exists, Focus::GroupName},
        {add, {"FRIENDS", {}}, {}, exists, Focus::GroupName},
        {add, {"  Spaced Out  ", {}}, {}, {}, Focus::None},
        {mod, {"Friends", {}}, "Friends", {}, Focus::None},
        {mod, {"friends", {}}, "Friends", {}, Focus::None},
        {add,
         {"Web", {true, {}, {}, {}, {}, {}, {}, "http://x.org/off"}},
         {},
         UnsubscribeUrlText(),
         Focus::UnsubscribeUrl},
        {add, {"Web2", {true, {}, {}, {}, {}, {}, {}, " HTTPS://x.org/off"}}, {}, {}, Focus::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.name.toStdString());
        std::optional<Message> m = CheckGroupInput(dir(), c.mode, c.input, c.oldName);
        if (c.message.isEmpty()) {
            // gtest evaluates the streamed message only when the expectation fails, so m->text is
            // read only when m holds a value.
            EXPECT_FALSE(m.has_value()) << m->text.toStdString();
        } else {
            ASSERT_TRUE(m.has_value());
            // Every refusal from these checks is a Warning.
            EXPECT_EQ(m->kind, MessageKind::Warning);
            EXPECT_EQ(m->text, c.message);
            EXPECT_EQ(m->focus, c.focus);
        }
    }
}

TEST_F(GroupsManager, NewGroupHasTheRecipientTableAndDetails) {
    GroupDetails d = Own("Ann", "ann@x.org");
    d.signature = "Line one\nLine two";
    // The spaces around the name are trimmed before the file name is made.
    GroupChange c = AcceptGroup(dir(), GroupDialogMode::Add, {" Friends ", d}, {}, kToday);
    ASSERT_TRUE(c.outcome.ok);
    EXPECT_EQ(c.newPath, dir() + "Friends.gdb");
    EXPECT_TRUE(c.oldPath.isEmpty());
    // An empty new table is 1248 bytes, with 22 fields, 754-byte records and DateAdded stored as a
    // true date type.
    EXPECT_EQ(QFileInfo(Path("Friends.gdb")).size(), 1248);
    recbox::RecBox db;
    db.StartDb(EnginePath(Path("Friends.gdb")));
    EXPECT_EQ(db.FieldCount(), 22);
    EXPECT_EQ(db.RecordLength(), 754);
    EXPECT_EQ(db.FieldType("DateAdded"), recbox::kDate);
    db.StopDb();
    // The details, including a two-line signature, read back equal to what was given.
    EXPECT_EQ(ReadGroupDetails(dir(), "Friends"), d);
}

TEST_F(GroupsManager, RenameOntoAnotherGroupIsRefusedAndChangesNothing) {
    MakeGroup("Friends");
    MakeGroup("Work");
    AddRecipients("Work", {"w@x.org"});
    const QByteArray work = Read("Work.gdb");
    // The rename is refused for the existing name in any case, each time with one message.
    for (const QString target : {"Work", "WORK", "work"}) {
        GroupChange c =
            AcceptGroup(dir(), GroupDialogMode::Modify, {target, {}}, "Friends", kToday);
        EXPECT_FALSE(c.outcome.ok);
        ASSERT_EQ(c.outcome.messages.size(), 1);
        EXPECT_EQ(c.outcome.messages[0].text,
                  "Sorry, this group already exists! Please choose a different Group Name");
    }
    // A refused rename leaves the target table the same byte for byte and the source table still
    // present.
    EXPECT_EQ(Read("Work.gdb"), work);
    EXPECT_TRUE(Exists("Friends.gdb"));
}

TEST_F(GroupsManager, RenameMovesTheTableTheEntriesAndTheCatalogueLine) {
    MakeGroup("Friends");
    MakeGroup("Work");
    AddRecipients("Friends", {"a@x.org"});
    WriteExclusions({{"a@x.org", "Friends"},
                     {"b@x.org", "friends"},
                     {"c@x.org", "All Groups"},
                     {"d@x.org", "Work"}});
    // AcceptGroup checks the input and reports the old and new paths. ApplyGroupChange then moves
    // the table, rewrites the catalogue line in place and retargets the exclusion rows.
    GroupChange c = AcceptGroup(dir(), GroupDialogMode::Modify, {"Family", Own("A", "a@b.c")},
                                "Friends", kToday);
    ASSERT_TRUE(c.outcome.ok);
    EXPECT_EQ(c.oldPath, dir() + "Friends.gdb");
    EXPECT_EQ(c.newPath, dir() + "Family.gdb");
    ASSERT_TRUE(ApplyGroupChange(dir(), {"Friends", "Work"}, c).ok);
    EXPECT_EQ(CatalogueGroups(dir()), (QStringList{"Family", "Work"}));
    EXPECT_EQ(Emails("Family"), QStringList{"a@x.org"});
    // The "Friends" and "friends" rows both become "Family"; rows of other groups are left alone.
    EXPECT_EQ(Exclusions(), (QList<ExclusionEntry>{{"a@x.org", "Family"},
                                                   {"b@x.org", "Family"},
                                                   {"c@x.org", "All Groups"},
                                                   {"d@x.org", "Work"}}));
    // The new details given to the dialog are saved under the new name.
    EXPECT_EQ(ReadGroupDetails(dir(), "Family")->name, "A");
}

TEST_F(GroupsManager, AFailingCreateReportsAndClosesAsCancelled) {
    // A name the checks pass whose table can't be written: the folder is gone.
    const QString gone = dir() + "missing/";
    // The name passes every check, so the failure comes only from writing the table into a folder
    // that does not exist.
    GroupChange c = AcceptGroup(gone, GroupDialogMode::Add, {"Friends", {}}, {}, kToday);
    // A failed create closes the dialog as cancelled, with an Error rather than a Warning, and
    // gives no new path.
    EXPECT_TRUE(c.cancelled);
    ASSERT_FALSE(c.outcome.messages.isEmpty());
    EXPECT_EQ(c.outcome.messages[0].kind, MessageKind::Error);
    EXPECT_TRUE(c.outcome.messages[0].text.startsWith("Error Creating Group\n"));
    EXPECT_TRUE(c.newPath.isEmpty());
}

TEST_F(GroupsManager, DeleteRemovesFilesAndOptionallyTheEntries) {
    MakeGroup("Friends");
    MakeGroup("Work");
    ASSERT_TRUE(SaveGroupDetails(dir(), "Friends", {}, kToday).ok);
    const QList<ExclusionEntry> entries{{"a@x.org", "Friends"},
                                        {"b@x.org", "friends"},
                                        {"c@x.org", "All Groups"},
                                        {"d@x.org", "Work"}};
    WriteExclusions(entries);
    // With false as the fourth argument, the exclusion rows of the deleted group stay.
    ASSERT_TRUE(DeleteGroup(dir(), "Work", {"Friends", "Work"}, false, false).ok);
    EXPECT_EQ(Exclusions(), entries);
    // With true, the rows for "Friends" are removed ignoring case, and both the table and its .fkp
    // file are deleted.
    ASSERT_TRUE(DeleteGroup(dir(), "Friends", {"Friends"}, true, false).ok);
    EXPECT_FALSE(Exists("Friends.gdb"));
    EXPECT_FALSE(Exists("Friends.fkp"));
    EXPECT_EQ(Exclusions(),
              (QList<ExclusionEntry>{{"c@x.org", "All Groups"}, {"d@x.org", "Work"}}));
    EXPECT_EQ(DeleteGroupQuestion("Friends"),
              "Are you sure you wish to delete the group: 'Friends' - permanently ?");
}

TEST_F(GroupsManager, DeleteRefusesAFileThatIsNotATable) {
    MakeGroup("Friends");
    // Text bytes stand where the table should be, so the delete is refused with a "DelGroup: "
    // message and the file is kept.
    Write("Friends.gdb", "not a table at all, but somebody's data");
    Outcome o = DeleteGroup(dir(), "Friends", {"Friends"}, false, false);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.messages[0].text.startsWith("DelGroup: "));
    EXPECT_TRUE(Exists("Friends.gdb"));
}

}  // namespace
}  // namespace groups::testing
