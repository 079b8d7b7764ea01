// Compaction in both forms, and that a failure part-way keeps the table.
#include "Fixture.h"
#include "groups/Compaction.h"

namespace groups::testing {
namespace {

class GroupsCompaction : public DataFolder {
  protected:
    void SetUp() override {
        MakeGroup("Friends");
        QStringList emails;
        for (int i = 0; i < 10; ++i) emails << QString("r%1@x.org").arg(i);
        AddRecipients("Friends", emails);
        MarkDeleted("Friends.gdb", {1, 4, 8});
    }
    const QStringList kSurvivors{"r0@x.org", "r2@x.org", "r3@x.org", "r5@x.org",
                                 "r6@x.org", "r7@x.org", "r9@x.org"};
};

TEST_F(GroupsCompaction, EngineFormDropsDeletedRecordsInOrder) {
    QList<int> values;
    Outcome o = CompactTable(dir(), "Friends", ".gdb", false, "DelRecip: ", [&](int v, int max) {
        EXPECT_EQ(max, 100);
        values << v;
    });
    ASSERT_TRUE(o.ok) << o.Texts().join('|').toStdString();
    EXPECT_EQ(Emails("Friends"), kSurvivors);
    EXPECT_EQ(values.last(), 0);
    EXPECT_TRUE(values.contains(100));
}

TEST_F(GroupsCompaction, RebuildFormGoesThroughAScratchFileThatIsGoneAfterwards) {
    QStringList seen;
    Outcome o = RebuildDB(dir(), "Friends", ".gdb", [&](int, int) {
        if (seen.isEmpty()) seen = ScratchFiles();
    });
    ASSERT_TRUE(o.ok) << o.Texts().join('|').toStdString();
    EXPECT_EQ(seen, QStringList{"Friends0.tmp"});
    EXPECT_TRUE(ScratchFiles().isEmpty());
    EXPECT_EQ(Emails("Friends"), kSurvivors);
    EXPECT_EQ(QFileInfo(Path("Friends.gdb")).size(), 1248 + 7 * 754);
    // The taken scratch name is skipped, and left alone.
    Write("Friends0.tmp", "someone else's");
    EXPECT_EQ(RebuildScratchPath(dir(), "Friends"), dir() + "Friends1.tmp");
}

TEST_F(GroupsCompaction, RebuildCarriesEveryFieldAndGivesOldGroupsTheCurrentWidths) {
    // An older group: the same fields, some narrower.
    recbox::RecBox db;
    db.StartCreate();
    db.AddField("Title", recbox::kText, 5);
    db.AddField("FirstName", recbox::kText, 20);
    db.AddField("EmailAddress", recbox::kText, 50);
    db.AddField("DateAdded", recbox::kDate, 8);
    db.CreateDb(EnginePath(Path("Old.gdb")));
    db.StartDb(EnginePath(Path("Old.gdb")));
    db.AddNew();
    db.SetField("Title", "Dr");
    db.SetField("FirstName", "Ann");
    db.SetField("EmailAddress", "ann@x.org");
    db.SetField("DateAdded", recbox::OleDate::FromCivil(2001, 2, 3));
    db.StopDb();
    ASSERT_TRUE(RebuildDB(dir(), "Old", ".gdb").ok);
    db.StartDb(EnginePath(Path("Old.gdb")));
    EXPECT_EQ(db.FieldCount(), 22);
    EXPECT_EQ(db.FieldLength("EmailAddress"), 75);
    db.MoveFirst();
    EXPECT_EQ(db.Field("Title").ToText(), "Dr");
    EXPECT_EQ(db.Field("EmailAddress").ToText(), "ann@x.org");
    EXPECT_EQ(db.Field("DateAdded").ToDate(), recbox::OleDate::FromCivil(2001, 2, 3));
    db.StopDb();
}

TEST_F(GroupsCompaction, EmptyTableRebuildsWithoutLeavingAScratchFile) {
    MakeGroup("Empty");
    const QByteArray before = Read("Empty.gdb");
    ASSERT_TRUE(RebuildDB(dir(), "Empty", ".gdb").ok);
    EXPECT_EQ(Read("Empty.gdb"), before);
    EXPECT_TRUE(ScratchFiles().isEmpty());
    EXPECT_TRUE(RebuildDB(dir(), "Missing", ".gdb").ok);
}

TEST_F(GroupsCompaction, AFailurePartWayLeavesTheTableAsItWas) {
    QStringList more;
    for (int i = 10; i < 210; ++i) more << QString("r%1@x.org").arg(i);
    AddRecipients("Friends", more);
    const QByteArray before = Read("Friends.gdb");
    for (bool dbSafe : {false, true}) {
        SCOPED_TRACE(dbSafe);
        int calls = 0;
        Outcome o = CompactTable(dir(), "Friends", ".gdb", dbSafe, "DelRecip: ", [&](int v, int) {
            if (++calls == 3) throw std::runtime_error("Disk full");
            (void)v;
        });
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.messages.size(), 1);
        EXPECT_EQ(o.messages[0].kind, MessageKind::Error);
        EXPECT_TRUE(o.messages[0].text.startsWith(dbSafe ? "DB Compact Error : " : "DelRecip: "))
            << o.messages[0].text.toStdString();
        EXPECT_EQ(Read("Friends.gdb"), before);
        EXPECT_TRUE(ScratchFiles().isEmpty());
    }
}

}  // namespace
}  // namespace groups::testing
