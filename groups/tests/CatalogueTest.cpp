// The catalogue "groups.lst": which groups its lines name and how it is
// rewritten after a group is created, renamed or deleted.
#include "Fixture.h"
#include "groups/GroupNames.h"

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

namespace groups::testing {
namespace {

// Names of earlier releases break today's rule for new names but are safe as
// file names: they are listed, kept, sent to and can be renamed. Only names
// that are unsafe as file names are refused, and their lines stay as they are.
TEST_F(GroupsCatalogue, NamesOfEarlierReleasesListedRenamedAndKeptByteForByte) {
    MakeGroup("Template");
    struct Case {
        QByteArray line;  // "@" stands for the data folder
        QString table;    // a table of this name is put in place ("" none)
        bool listed;      // in the lists
        bool refused;     // reported as naming no usable group
    };
    const Case cases[] = {
        {"@My_List.gdb", "My_List", true, false},
        {"C:\\Old\\Q3 list (old).gdb", "Q3 list (old)", true, false},
        {"@Caf\xc3\xa9 & Co.gdb", "Caf\u00e9 & Co", true, false},
        {"@...gdb", "", false, true},
        {"@Work.gdb", "Work", true, false},
        {"@two..dots.gdb", "two..dots", false, true},
        {"@Gone_Old.gdb", "", false, false},  // no table: dropped by the rewrite
        {"@Tab\there.gdb", "Tab\there", false, true},
        {"@\xff\x01raw.gdb", "", false, true},  // not even UTF-8: kept as bytes
    };
    QByteArray catalogue;
    QStringList listed, refused;
    QByteArray rewritten;  // what the rewrite must leave
    for (const Case& c : cases) {
        QByteArray line = c.line;
        line.replace("@", dir().toUtf8());
        catalogue += line + "\r\n";
        if (!c.table.isEmpty()) {
            ASSERT_TRUE(QFile::copy(Path("Template.gdb"), Path(c.table + ".gdb")));
        }
        if (c.listed) {
            listed << c.table;
            rewritten += TablePath(dir(), c.table).toUtf8() + "\r\n";
        }
        if (c.refused) {
            refused << QString::fromUtf8(line);
            rewritten += line + "\r\n";
        }
    }
    Write("groups.lst", catalogue);

    EXPECT_EQ(CatalogueGroups(dir()), listed);
    const GroupListing listing = LoadDBGroups(dir());
    QStringList loaded;
    for (const GroupEntry& g : listing.groups) loaded << g.name;
    EXPECT_EQ(loaded, listed);
    EXPECT_EQ(listing.refusedLines, refused);
    EXPECT_TRUE(listing.outcome.messages.isEmpty());
    const QString report = RefusedLinesText(listing.refusedLines);
    EXPECT_TRUE(report.contains(dir() + "Tab?here.gdb")) << report.toStdString();
    EXPECT_TRUE(report.contains(dir() + "two..dots.gdb"));

    // A rewrite keeps every listed group and every refused line in place.
    ASSERT_TRUE(UpdateGroupList(dir(), listed, {}, {}).ok);
    EXPECT_EQ(Read("groups.lst"), rewritten);

    // An old name may stay while the details change...
    GroupInput keep{"Q3 list (old)", {}};
    keep.details.useDefault = false;
    keep.details.name = "Sender";
    keep.details.email = "sender@example.org";
    GroupChange kept = AcceptGroup(dir(), GroupDialogMode::Modify, keep, "Q3 list (old)", kToday);
    ASSERT_TRUE(kept.outcome.ok) << kept.outcome.Texts().join('|').toStdString();
    EXPECT_TRUE(kept.oldPath.isEmpty());
    EXPECT_TRUE(ReadGroupDetails(dir(), "Q3 list (old)").has_value());
    // ...but a new name follows today's rule.
    const auto refusedRename =
        CheckGroupInput(dir(), GroupDialogMode::Modify, {"Q3_new", {}}, "Q3 list (old)");
    ASSERT_TRUE(refusedRename.has_value());
    EXPECT_EQ(refusedRename->text, InvalidGroupCharsText());

    // Renaming keeps the place in the catalogue and the refused lines.
    GroupChange renamed =
        AcceptGroup(dir(), GroupDialogMode::Modify, {"My List", {}}, "My_List", kToday);
    ASSERT_TRUE(renamed.outcome.ok) << renamed.outcome.Texts().join('|').toStdString();
    ASSERT_TRUE(ApplyGroupChange(dir(), listed, renamed).ok);
    EXPECT_TRUE(IsFile(Path("My List.gdb")));
    EXPECT_FALSE(IsFile(Path("My_List.gdb")));
    listed[0] = "My List";
    EXPECT_EQ(CatalogueGroups(dir()), listed);
    rewritten.replace(TablePath(dir(), "My_List").toUtf8(), TablePath(dir(), "My List").toUtf8());
    EXPECT_EQ(Read("groups.lst"), rewritten);
}

TEST(GroupsNames, OldStyleNamesAreSafeUnsafeOnesAreNot) {
    struct Case {
        QString name;
        bool safe;
        bool oldStyle;
    };
    const Case cases[] = {
        {"Friends", true, false},      {"My_List", true, true},
        {"Q3 list (old)", true, true}, {" padded ", true, true},
        {"a.b", true, true},           {"", false, false},
        {"..", false, false},          {"x..y", false, false},
        {"a/b", false, false},         {"a\\b", false, false},
        {"tab\there", false, false},   {QString("nul") + QChar(0) + "x", false, false},
        {"del\x7f", false, false},     {QString("c1") + QChar(0x85), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(IsSafeGroupFileName(c.name), c.safe);
        EXPECT_EQ(IsOldStyleGroupName(c.name), c.oldStyle);
    }
}

}  // namespace
}  // namespace groups::testing
