// Sorting groups and checking and repairing a damaged group.
#include <QFileInfo>

#include "Fixture.h"
#include "groups/Maintenance.h"
#include "groups/layout/RecipientLayout.h"

namespace groups::testing {
namespace {

class Maintenance : public DataFolder {};

TEST_F(Maintenance, SortsEachGroupByTheChosenFieldAndStopsAtAnEmptyOne) {
    MakeGroup("Friends");
    MakeGroup("Club");
    MakeGroup("Empty");
    AddRecipients("Friends", {"carl@x.com", "Anna@x.com", "bob@x.com"});
    AddRecipients("Club", {"z@x.com", "y@x.com"});
    // SortGroups takes one of these labels; the list runs from "Email Address" to "Date Added".
    EXPECT_EQ(SortFieldLabels().first(), QStringLiteral("Email Address"));
    EXPECT_EQ(SortFieldLabels().last(), QStringLiteral("Date Added"));

    // Each listed group is sorted in place; "Empty" is not listed in this run.
    const Outcome sorted = SortGroups(dir(), {"Friends", "Club"}, "Email Address");
    ASSERT_TRUE(sorted.ok) << sorted.Texts().join('|').toStdString();
    EXPECT_EQ(Emails("Friends"), (QStringList{"Anna@x.com", "bob@x.com", "carl@x.com"}));
    EXPECT_EQ(Emails("Club"), (QStringList{"y@x.com", "z@x.com"}));

    // An empty group stops the run with the engine's error; later groups stay.
    AddRecipients("Club", {"a@x.com"});
    const Outcome stopped = SortGroups(dir(), {"Empty", "Club"}, "Email Address");
    EXPECT_FALSE(stopped.ok);
    ASSERT_EQ(stopped.messages.size(), 1);
    EXPECT_TRUE(stopped.messages[0].text.startsWith("Sort: "));
    EXPECT_TRUE(stopped.messages[0].text.endsWith(" - 11"));
    EXPECT_EQ(Emails("Club"), (QStringList{"y@x.com", "z@x.com", "a@x.com"}));
}

TEST_F(Maintenance, RepairKeepsEveryReadableRecordAndNamesWhatItTookOut) {
    MakeGroup("Damaged");
    // "no-at-sign" is stored as an address but is not a valid one.
    AddRecipients("Damaged", {"a@x.com", "no-at-sign", "b@x.com", "c@x.com", "d@x.com"});
    // Record 3 overwritten with garbage, and half a record left at the end.
    {
        QFile f(Path("Damaged.gdb"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(layout::kGroupHeaderLength + 3 * layout::kRecipientRecordLength + 1));
        f.write(QByteArray(layout::kRecipientRecordLength - 1, '\x7f'));
        ASSERT_TRUE(f.seek(f.size()));
        // 300 bytes, fewer than one record, are appended as a torn tail.
        f.write(QByteArray(300, 'Q'));
    }
    int lastValue = -1, lastMax = -1;
    // The callback keeps the last progress value and maximum it was given.
    const RepairReport r = RepairGroup(dir(), "Damaged", false, [&](int v, int m) {
        lastValue = v;
        lastMax = m;
    });
    ASSERT_TRUE(r.outcome.ok) << r.outcome.Texts().join('|').toStdString();
    EXPECT_EQ(r.checked, 5);
    EXPECT_EQ(r.damaged, 2);
    EXPECT_EQ(Emails("Damaged"), (QStringList{"a@x.com", "b@x.com", "d@x.com"}));
    ASSERT_EQ(r.outcome.messages.size(), 1);
    const QString text = r.outcome.messages[0].text;
    EXPECT_TRUE(
        text.startsWith("Finished Checking Damaged\n\n5 Recipients were checked.\n"
                        "2 Recipients were damaged and deleted."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("no-at-sign"));
    EXPECT_EQ(r.tornBytes, 300);
    EXPECT_TRUE(
        text.contains("An incomplete record at the end of the file (300 bytes after "
                      "record 5) could not be read and was taken out."))
        << text.toStdString();
    // The rewritten file holds the header and exactly the three kept records, so the tail is gone.
    EXPECT_EQ(QFileInfo(Path("Damaged.gdb")).size(),
              layout::kGroupHeaderLength + 3 * layout::kRecipientRecordLength);
    EXPECT_GE(lastValue, 0);
    EXPECT_GT(lastMax, 0);
    // Repair leaves no scratch files.
    EXPECT_TRUE(ScratchFiles().isEmpty());

    // A sound group is checked, reported clean and left byte for byte alone.
    const QByteArray before = Read("Damaged.gdb");
    // The second run finds three sound records, reports none damaged and writes nothing.
    const RepairReport again = RepairGroup(dir(), "Damaged", true);
    EXPECT_EQ(again.checked, 3);
    EXPECT_EQ(again.damaged, 0);
    EXPECT_EQ(Read("Damaged.gdb"), before);

    // A group without a table fails with a "RepairError: " message.
    const RepairReport missing = RepairGroup(dir(), "Nobody", false);
    EXPECT_FALSE(missing.outcome.ok);
    EXPECT_TRUE(missing.outcome.messages[0].text.startsWith("RepairError: "));
}

// A header the engine refuses (a descriptor's type code spoilt, a torn tail
// after the records) is written anew and every record is kept; a file whose
// records don't read as recipients is left as it was.
TEST_F(Maintenance, RepairRebuildsADamagedHeaderAndKeepsTheRecords) {
    MakeGroup("Club");
    AddRecipients("Club", {"a@x.com", "b@x.com", "broken", "c@x.com"});
    auto spoil = [this](const QString& file, qint64 at, const QByteArray& bytes) {
        QFile f(Path(file));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(at));
        f.write(bytes);
    };
    spoil("Club.gdb", 6 + 54 * 3 + 50, QByteArray("\x63\x00", 2));  // FirstName: type 99
    {
        QFile f(Path("Club.gdb"));
        // Appending 100 spaces adds a torn tail after the four records.
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(100, ' '));
    }
    recbox::RecBox probe;
    // The engine refuses to open a table with this header, so repair must rebuild the header.
    EXPECT_THROW(probe.StartDb(EnginePath(Path("Club.gdb"))), recbox::RecBoxError);

    const RepairReport r = RepairGroup(dir(), "Club", false);
    ASSERT_TRUE(r.outcome.ok) << r.outcome.Texts().join('|').toStdString();
    EXPECT_TRUE(r.headerRebuilt);
    // All four records are read under the rebuilt header; "broken" has no @ and is the only
    // damaged one.
    EXPECT_EQ(r.checked, 4);
    EXPECT_EQ(r.damaged, 1);
    EXPECT_EQ(r.tornBytes, 100);
    EXPECT_TRUE(r.outcome.messages[0].text.contains("The group's header was damaged"));
    EXPECT_EQ(Emails("Club"), (QStringList{"a@x.com", "b@x.com", "c@x.com"}));
    MakeGroup("Fresh");
    // The rebuilt header matches, byte for byte, the whole file of a newly made group, which holds
    // only a header.
    EXPECT_EQ(Read("Club.gdb").left(layout::kGroupHeaderLength), Read("Fresh.gdb"));
    EXPECT_TRUE(ScratchFiles().isEmpty());

    // Garbage under a damaged header: nothing is written.
    Write("Noise.gdb", Read("Fresh.gdb") + QByteArray(5 * layout::kRecipientRecordLength, 'Z'));
    // Overwriting bytes at offset 10 spoils the header.
    spoil("Noise.gdb", 10, "NOT A SIGNATURE");
    const QByteArray before = Read("Noise.gdb");
    // The records do not read as recipients, so repair refuses to rebuild, names the group in the
    // message and writes nothing.
    const RepairReport refused = RepairGroup(dir(), "Noise", false);
    EXPECT_FALSE(refused.outcome.ok);
    EXPECT_TRUE(refused.outcome.messages[0].text.startsWith("RepairError: The header of Noise"));
    EXPECT_EQ(Read("Noise.gdb"), before);
    EXPECT_TRUE(ScratchFiles().isEmpty());
}

}  // namespace
}  // namespace groups::testing
