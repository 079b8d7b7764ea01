// The exclusion list: who is excluded, the window's duplicate test, and the
// file written back.
#include "Fixture.h"

namespace groups::testing {
namespace {

class GroupsExclusionFile : public DataFolder {};

TEST_F(GroupsExclusionFile, CheckExclusionUserMatchesAddressLooselyAndGroupExactly) {
    // With no list file at all, nobody is excluded.
    EXPECT_FALSE(CheckExclusionUser(dir(), "a@x.org", "Friends").excluded);  // no file
    // The first address is stored with capitals and a trailing space. The last row's group is "all
    // groups" in lower case, so it is not the marker for every group.
    WriteExclusions({{"Only@Work.org ", "Work"},
                     {"all@x.org", "All Groups"},
                     {"friend@x.org", "Friends"},
                     {"lower@x.org", "all groups"}});
    struct Case {
        QString email, group;
        bool excluded;
    };
    const Case cases[] = {
        {"all@x.org", "Friends", true},     {"ALL@X.ORG", "Anything", true},
        {"friend@x.org", "Friends", true},  {"friend@x.org", "friends", false},
        {"friend@x.org", "Work", false},    {"only@work.org", "Friends", false},
        {" only@work.org", "Work", true},   {"lower@x.org", "Friends", false},
        {"nobody@x.org", "Friends", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.email + " / " + c.group).toStdString());
        ExclusionCheck r = CheckExclusionUser(dir(), c.email, c.group);
        EXPECT_EQ(r.excluded, c.excluded);
        // A successful check gives no messages, whether the address is excluded or not.
        EXPECT_TRUE(r.outcome.messages.isEmpty());
    }
}

TEST_F(GroupsExclusionFile, DamagedFileIsReportedAsNotExcluded) {
    // 400 bytes of 'z' do not form a table, so the check answers not excluded and reports one
    // message prefixed with the function's name.
    Write("Exclusion List.gdb", QByteArray(400, 'z'));
    ExclusionCheck r = CheckExclusionUser(dir(), "a@x.org", "Friends");
    EXPECT_FALSE(r.excluded);
    ASSERT_EQ(r.outcome.messages.size(), 1);
    EXPECT_TRUE(r.outcome.messages[0].text.startsWith("CheckExclusionUser: "));
}

TEST_F(GroupsExclusionFile, SearchlistIsTheWindowsDuplicateTest) {
    ExclusionList list;
    list.Add({"all@x.org", "All Groups"});
    list.Add({"one@x.org", "Friends"});
    // Searchlist is given upper-case arguments here. A row stored under "All Groups" matches a
    // query for any group.
    EXPECT_TRUE(list.Searchlist("ALL@X.ORG", "WORK"));  // listed for all groups
    EXPECT_TRUE(list.Searchlist("ONE@X.ORG", "FRIENDS"));
    // A row for one group does not match a query for "ALL GROUPS": the marker widens only a stored
    // row, never the query.
    EXPECT_FALSE(list.Searchlist("ONE@X.ORG", "ALL GROUPS"));
    EXPECT_FALSE(list.Searchlist("ONE@X.ORG", "WORK"));
    // Remove takes row indexes. Index 0 is the all-groups row, which leaves one row for the
    // tooltip count.
    list.Remove({0});
    EXPECT_FALSE(list.Searchlist("ALL@X.ORG", "WORK"));
    EXPECT_EQ(list.TooltipText(), "1 Recipients");
}

TEST_F(GroupsExclusionFile, ListHoldsAtMost32000Rows) {
    ExclusionList list;
    // Fills the list to its limit; with i starting at 0, the last address added is r31999.
    for (int i = 0; i < kMaxExclusionRows; ++i) {
        ASSERT_TRUE(list.Add({QString("r%1@x.org").arg(i), "All Groups"}));
    }
    EXPECT_TRUE(list.IsFull());
    // Add refuses a row beyond the limit and reports this by returning false.
    EXPECT_FALSE(list.Add({"late@x.org", "All Groups"}));
    // A full list still saves and loads back with every row in order.
    ASSERT_TRUE(list.Save(dir()).ok);
    ExclusionList back;
    ASSERT_TRUE(back.Load(dir()).ok);
    EXPECT_EQ(back.Count(), kMaxExclusionRows);
    EXPECT_EQ(back.Rows().last().address, "r31999@x.org");
}

TEST_F(GroupsExclusionFile, SaveWritesTheRowsInOrderWithTheirWidths) {
    // 80 'a' plus "@x.org" gives an 86-character address, wider than the 75-character field.
    const QString longAddress = QString(80, 'a') + "@x.org";
    const QList<ExclusionEntry> rows{
        {"b@x.org", "Work"}, {longAddress, "All Groups"}, {"a@x.org", "Friends"}};
    // The default Save gives the address field a width of 75 and the group field a width of 200.
    WriteExclusions(rows);
    recbox::RecBox db;
    db.StartDb(EnginePath(Path("Exclusion List.gdb")));
    EXPECT_EQ(db.FieldLength("EmailAddress"), 75);
    EXPECT_EQ(db.FieldLength("Group"), 200);
    db.StopDb();
    // The file is the header plus three records of 276 bytes each, so a row's size does not depend
    // on the text it holds.
    EXPECT_EQ(QFileInfo(Path("Exclusion List.gdb")).size(), 222 + 3 * 276);
    QList<ExclusionEntry> back = Exclusions();
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0], rows[0]);
    // The long address comes back cut to its first 75 characters. The other rows round-trip
    // unchanged and in the order written.
    EXPECT_EQ(back[1].address, longAddress.left(75));
    EXPECT_EQ(back[2], rows[2]);
    // Save leaves no .tmp or .new files behind.
    EXPECT_TRUE(ScratchFiles().isEmpty());

    ExclusionList list;
    ASSERT_TRUE(list.Load(dir()).ok);
    // Saving with true as the second argument writes the wider layout, 100 and 255.
    ASSERT_TRUE(list.Save(dir(), true).ok);
    db.StartDb(EnginePath(Path("Exclusion List.gdb")));
    EXPECT_EQ(db.FieldLength("EmailAddress"), 100);
    EXPECT_EQ(db.FieldLength("Group"), 255);
    db.StopDb();
}

TEST_F(GroupsExclusionFile, AFailedSaveKeepsTheOldFile) {
    WriteExclusions({{"keep@x.org", "All Groups"}});
    // Kept to show that the file is untouched byte for byte after the failed save.
    const QByteArray before = Read("Exclusion List.gdb");
    // The new table can't be created where it would be built.
    QDir(dir()).mkdir("Exclusion List0.tmp");
    ExclusionList list;
    list.Add({"new@x.org", "All Groups"});
    // The save must build its new table as "Exclusion List0.tmp", and the directory of that name
    // blocks it, so the save fails before the old file is replaced.
    Outcome o = list.Save(dir());
    EXPECT_FALSE(o.ok);
    ASSERT_FALSE(o.messages.isEmpty());
    EXPECT_TRUE(o.messages[0].text.startsWith("Exclusionlist: "));
    EXPECT_EQ(Read("Exclusion List.gdb"), before);
}

TEST_F(GroupsExclusionFile, CleanAndUpdateMatchTheGroupWithoutRegardToCase) {
    WriteExclusions({{"a@x.org", "Friends"},
                     {"b@x.org", "FRIENDS"},
                     {"c@x.org", "All Groups"},
                     {"d@x.org", "Work"},
                     {"e@x.org", "Friends"}});
    // Renaming friends.gdb to Family.gdb retargets every row whose group equals "friends" ignoring
    // case, so "Friends" and "FRIENDS" both change; the "All Groups" and "Work" rows stay.
    ASSERT_TRUE(UpdateExclusionList(dir(), dir() + "friends.gdb", dir() + "Family.gdb").ok);
    EXPECT_EQ(Exclusions(), (QList<ExclusionEntry>{{"a@x.org", "Family"},
                                                   {"b@x.org", "Family"},
                                                   {"c@x.org", "All Groups"},
                                                   {"d@x.org", "Work"},
                                                   {"e@x.org", "Family"}}));
    // Same paths or a missing one: nothing happens.
    ASSERT_TRUE(UpdateExclusionList(dir(), dir() + "Family.gdb", dir() + "Family.gdb").ok);
    // An empty old path also returns ok.
    ASSERT_TRUE(UpdateExclusionList(dir(), {}, dir() + "X.gdb").ok);
    // Both values of dbSafe must give the same result.
    for (bool dbSafe : {false, true}) {
        SCOPED_TRACE(dbSafe);
        WriteExclusions({{"a@x.org", "Family"}, {"c@x.org", "All Groups"}, {"e@x.org", "family"}});
        // Clean drops "Family" rows in any case and keeps the "All Groups" row, which is tied to
        // no single group.
        ASSERT_TRUE(CleanExclusionList(dir(), "Family", dbSafe).ok);
        EXPECT_EQ(Exclusions(), (QList<ExclusionEntry>{{"c@x.org", "All Groups"}}));
        EXPECT_TRUE(ScratchFiles().isEmpty());
    }
}

}  // namespace
}  // namespace groups::testing
