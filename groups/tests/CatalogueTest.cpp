// The catalogue "groups.lst": which groups its lines name and how it is
// rewritten after a group is created, renamed or deleted.
#include "Fixture.h"

namespace groups::testing {
namespace {

class GroupsCatalogue : public DataFolder {};

struct ListingCase {
    const char* what;
    QStringList tables;    // group tables present in the data folder
    QStringList lines;     // groups.lst; "@" stands for the data folder
    QStringList expected;  // groups listed, in order
};

TEST_F(GroupsCatalogue, ListsTheGroupsItsLinesName) {
    const ListingCase cases[] = {
        {"paths in other folders name groups of the data folder",
         {"Friends", "Work"},
         {"C:\\Program Files\\Flockpost\\Friends.gdb", "/somewhere/else/Work.gdb"},
         {"Friends", "Work"}},
        {"file order is list order",
         {"Alpha", "Work", "Friends"},
         {"@Work.gdb", "@Friends.gdb", "@Alpha.gdb"},
         {"Work", "Friends", "Alpha"}},
        {"a line without a folder", {"Friends"}, {"Friends.gdb"}, {"Friends"}},
        {"a missing table is skipped", {"Work"}, {"@Gone.gdb", "@Work.gdb"}, {"Work"}},
        {"names must pass the group-name rule",
         {"passwd", "x"},
         {"../../etc/passwd.gdb", "a/b\\..\\x.gdb", "@my.group.gdb", "@a:b.gdb", "@.gdb", "gd"},
         {"passwd", "x"}},
        {"both separators split", {"Work"}, {"C:/mixed\\dir/Work.gdb"}, {"Work"}},
        {"blank lines are ignored", {"Work"}, {"", "@Work.gdb", ""}, {"Work"}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir()).removeRecursively();
        QDir().mkpath(dir());
        for (const QString& t : c.tables) MakeGroup(t);
        QStringList lines;
        for (QString l : c.lines) lines << l.replace("@", dir());
        WriteCatalogue(lines);
        EXPECT_EQ(CatalogueGroups(dir()), c.expected);
        QStringList loaded;
        for (const GroupEntry& g : LoadDBGroups(dir()).groups) loaded << g.name;
        EXPECT_EQ(loaded, c.expected);
    }
}

TEST_F(GroupsCatalogue, MissingCatalogueMeansNoGroups) {
    EXPECT_TRUE(CatalogueGroups(dir()).isEmpty());
    EXPECT_TRUE(LoadDBGroups(dir()).groups.isEmpty());
}

TEST_F(GroupsCatalogue, ANewGroupIsListedLastAndLinesAreFullPaths) {
    MakeGroup("Friends");
    MakeGroup("Work");
    MakeGroup("Alpha");
    EXPECT_EQ(CatalogueGroups(dir()), (QStringList{"Friends", "Work", "Alpha"}));
    EXPECT_EQ(
        Read("groups.lst"),
        (dir() + "Friends.gdb\r\n" + dir() + "Work.gdb\r\n" + dir() + "Alpha.gdb\r\n").toUtf8());
}

TEST_F(GroupsCatalogue, ExclusionListNameRefusedExactlyButAcceptedInLowerCase) {
    GroupChange refused =
        AcceptGroup(dir(), GroupDialogMode::Add, {"Exclusion List", {}}, {}, kToday);
    ASSERT_FALSE(refused.outcome.ok);
    EXPECT_EQ(refused.outcome.messages.front().text, "Sorry but this Group name cannot be used.");
    EXPECT_FALSE(Exists("Exclusion List.gdb"));
    MakeGroup("exclusion list");
    EXPECT_EQ(CatalogueGroups(dir()), QStringList{"exclusion list"});
}

TEST_F(GroupsCatalogue, CaseOnlyRenameKeepsThePlaceAndWritesTheNewDetails) {
    MakeGroup("Friends");
    MakeGroup("Work");
    GroupChange c = AcceptGroup(dir(), GroupDialogMode::Modify, {"friends", {}}, "Friends", kToday);
    ASSERT_TRUE(c.outcome.ok) << c.outcome.Texts().join('|').toStdString();
    ASSERT_TRUE(ApplyGroupChange(dir(), {"Friends", "Work"}, c).ok);
    EXPECT_TRUE(Exists("friends.gdb"));
    EXPECT_FALSE(Exists("Friends.gdb"));
    EXPECT_TRUE(Exists("friends.fkp"));
    EXPECT_TRUE(Exists("Friends.fkp"));  // the old details file is left where it was
    EXPECT_EQ(CatalogueGroups(dir()), (QStringList{"friends", "Work"}));
}

TEST_F(GroupsCatalogue, DeletingTheLastGroupLeavesAnEmptyCatalogue) {
    MakeGroup("Friends");
    Outcome o = DeleteGroup(dir(), "Friends", {"Friends"}, false, false);
    ASSERT_TRUE(o.ok) << o.Texts().join('|').toStdString();
    EXPECT_TRUE(Exists("groups.lst"));
    EXPECT_EQ(Read("groups.lst"), QByteArray());
    EXPECT_FALSE(Exists("Friends.gdb"));
    EXPECT_FALSE(Exists("Friends.fkp"));
}

TEST_F(GroupsCatalogue, NoRowsAndNoNewGroupRemovesTheCatalogue) {
    WriteCatalogue({dir() + "Gone.gdb"});
    ASSERT_TRUE(UpdateGroupList(dir(), {}, {}, {}).ok);
    EXPECT_FALSE(Exists("groups.lst"));
}

TEST_F(GroupsCatalogue, ADamagedTableIsReportedSkippedAndKeptInTheCatalogue) {
    MakeGroup("Friends");
    MakeGroup("Broken");
    MakeGroup("Work");
    Write("Broken.gdb", QByteArray(300, 'x'));  // no table signature
    GroupListing l = LoadDBGroups(dir());
    QStringList names;
    for (const GroupEntry& g : l.groups) names << g.name;
    EXPECT_EQ(names, (QStringList{"Friends", "Work"}));
    ASSERT_EQ(l.outcome.messages.size(), 1);
    EXPECT_EQ(l.outcome.messages[0].kind, MessageKind::Error);
    EXPECT_TRUE(l.outcome.messages[0].text.startsWith("LoadDBGroupsError: "));
    EXPECT_TRUE(l.outcome.messages[0].text.endsWith(" - 321\n\nGroup: Broken"));

    // The next rewrite from the shown rows keeps Broken and everything after it.
    MakeGroup("Alpha");
    ASSERT_TRUE(UpdateGroupList(dir(), {"Friends", "Work", "Alpha"}, {}, {}).ok);
    EXPECT_EQ(CatalogueGroups(dir()), (QStringList{"Friends", "Broken", "Work", "Alpha"}));
}

TEST_F(GroupsCatalogue, RecordCountComesFromTheTable) {
    MakeGroup("Friends");
    AddRecipients("Friends", {"a@x.org", "b@x.org", "c@x.org"});
    MarkDeleted("Friends.gdb", {1});
    GroupListing l = LoadDBGroups(dir());
    ASSERT_EQ(l.groups.size(), 1);
    EXPECT_EQ(l.groups[0].recordCount, 3);  // deleted records count until compaction
}

TEST_F(GroupsCatalogue, AFailedRewriteKeepsTheOldCatalogue) {
    MakeGroup("Friends");
    const QByteArray before = Read("groups.lst");
    QDir(dir()).mkdir("groups.lst.new");  // the temporary file can't be created
    Outcome o2 = UpdateGroupList(dir(), {"Friends"}, {}, {});
    EXPECT_FALSE(o2.ok);
    ASSERT_FALSE(o2.messages.isEmpty());
    EXPECT_TRUE(o2.messages[0].text.startsWith("UpdateGroupList: "));
    EXPECT_EQ(Read("groups.lst"), before);
}

}  // namespace
}  // namespace groups::testing
