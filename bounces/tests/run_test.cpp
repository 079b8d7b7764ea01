// The bounce check over a mailbox held in memory and a temporary data
// folder: which addresses reach the exclusion list and for which group, the
// soft-bounce count across checks, and which messages leave the mailbox.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include "testkit/TempFolder.h"

#include "bounces/BounceRun.h"
#include "bounces/MemoryMailbox.h"
#include "groups/Exclusion.h"
#include "sendrun/DeliveryJournal.h"

namespace bounces::testing {
namespace {

// Builds a one-recipient delivery-status report with CR LF endings. arg fills %1 to %5 in order
// (id, address, status, action, original), while the template puts %4 in Action and %3 in Status,
// so each value lands in the right header. An empty original leaves the returned headers with an
// empty Message-ID.
QByteArray Dsn(const QString& id, const QString& address, const char* status, const char* action,
               const QString& original) {
    return QStringLiteral(
               "From: MAILER-DAEMON@mx.example.org\r\nTo: news@example.com\r\n"
               "Subject: Undelivered Mail Returned to Sender\r\nMessage-ID: %1\r\n"
               "Content-Type: multipart/report; report-type=delivery-status; boundary=b\r\n\r\n"
               "--b\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx\r\n\r\n"
               "Final-Recipient: rfc822; %2\r\nAction: %4\r\nStatus: %3\r\n\r\n"
               "--b\r\nContent-Type: text/rfc822-headers\r\n\r\nMessage-ID: %5\r\n\r\n--b--\r\n")
        .arg(id, address, QLatin1String(status), QLatin1String(action), original)
        .toUtf8();
}

// Marked auto-replied, so it counts as not a bounce.
const QByteArray kAutoReply =
    "From: erin@example.org\r\nTo: news@example.com\r\nSubject: Out of office\r\n"
    "Auto-Submitted: auto-replied\r\n\r\nAway.\r\n";
// Has no header line, so it counts as malformed.
const QByteArray kBroken = "no header here\r\n";
// Addressed to the unsubscribe address that Run configures, so it is read as a request from its
// sender.
const QByteArray kUnsubscribe =
    "From: Fay <fay@example.org>\r\nTo: leave@example.com\r\nSubject: unsubscribe\r\n\r\n";

// Each test gets a fresh temporary folder that serves as the data folder for the check, the
// delivery journal and the exclusion list.
class BounceRunTest : public testkit::TempFolder {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempFolder::SetUp());
        // Used as a prefix: file names are appended to it directly.
        folder_ = Folder();
        QDir(folder_).mkpath(QStringLiteral("Logs"));
        // The run that mailed group Friends: Message-ID <f1@example.com>.
        QFile journal(folder_ + QStringLiteral("Logs/delivery 2026-12-01 10.00.00.csv"));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write(
            "Time,Group,Record,Address,Message-ID,Outcome,Reply Code,Reply Text\r\n"
            "2026-12-01T10:00:00,Friends,1,ann@example.org,<f1@example.com>,sent,250,ok\r\n"
            "2026-12-01T10:00:01,Friends,2,bob@example.org,<f2@example.com>,sent,250,ok\r\n");
    }

    // Runs the real check with a fixed unsubscribe address; deletion stays off unless a test asks
    // for it.
    BounceRunResult Run(MemoryMailbox& box, bool deleteProcessed = false) {
        BounceRunOptions o;
        o.dataFolder = folder_;
        o.unsubscribeAddress = QStringLiteral("mailto:leave@example.com");
        o.deleteProcessed = deleteProcessed;
        return RunBounceCheck(box, o);
    }

    // Reads the exclusion list back from disk, so tests see what was saved, not what the run
    // holds.
    QList<groups::ExclusionEntry> Exclusions() {
        groups::ExclusionList list;
        EXPECT_TRUE(list.Load(folder_).ok);
        return list.Rows();
    }

    QString folder_;
};

TEST_F(BounceRunTest, HardBouncesAndRequestsAreExcludedForTheirGroup) {
    // An entry already there stays, and is not added twice.
    groups::ExclusionList before;
    // Pre-existing entries: one for Friends and one for All Groups.
    before.Add({QStringLiteral("keep@example.org"), QStringLiteral("Friends")});
    before.Add({QStringLiteral("cid@example.org"), QStringLiteral("All Groups")});
    ASSERT_TRUE(before.Save(folder_).ok);

    MemoryMailbox box;
    // In order: a hard bounce traced through the journal to Friends; a hard bounce whose original
    // is unknown, hence All Groups; a hard bounce for an address already excluded for All Groups,
    // which covers Friends; then an auto-reply, a broken message and an unsubscribe request.
    box.messages = {Dsn("<d1@mx>", "ann@example.org", "5.1.1", "failed", "<f1@example.com>"),
                    Dsn("<d2@mx>", "zed@example.org", "5.1.2", "failed", "<unknown@example.com>"),
                    Dsn("<d3@mx>", "cid@example.org", "5.1.1", "failed", "<f1@example.com>"),
                    kAutoReply,
                    kBroken,
                    kUnsubscribe};
    const BounceRunResult r = Run(box);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    // Six messages split into three bounces, one request, one auto-reply and one malformed; of the
    // four reported recipients three are added, and the already covered one is AlreadyExcluded.
    EXPECT_EQ(r.messages, 6);
    EXPECT_EQ(r.bounces, 3);
    EXPECT_EQ(r.unsubscribes, 1);
    EXPECT_EQ(r.notBounces, 1);
    EXPECT_EQ(r.malformed, 1);
    EXPECT_EQ(r.added, 3);
    EXPECT_TRUE(box.finished);
    EXPECT_TRUE(box.deleted.isEmpty());  // not asked to delete

    // New entries follow the existing ones in mailbox order, and the address covered by All Groups
    // is not added again.
    const QList<groups::ExclusionEntry> expected = {
        {"keep@example.org", "Friends"},   {"cid@example.org", "All Groups"},
        {"ann@example.org", "Friends"},    {"zed@example.org", "All Groups"},
        {"fay@example.org", "All Groups"},
    };
    EXPECT_EQ(Exclusions(), expected);
    // One row per reported recipient in mailbox order; the auto-reply and the broken message
    // produce none.
    ASSERT_EQ(r.rows.size(), 4);
    EXPECT_EQ(r.rows[2].action, RowAction::AlreadyExcluded);
    EXPECT_EQ(r.rows[3].kind, "unsubscribe");

    // The report, read back as CSV.
    const QString report = folder_ + QStringLiteral("report.csv");
    ASSERT_TRUE(WriteBounceReport(report, r, nullptr));
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QStringList> rows;
    ASSERT_TRUE(sendrun::ParseCsv(f.readAll(), &rows, nullptr));
    // A header line plus one line per run row.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], BounceReportColumns());
    // Columns: address, kind, status, report action, group, outcome, and the message's mailbox
    // number prefixed with "#".
    EXPECT_EQ(rows[1].mid(0, 7), QStringList({"ann@example.org", "hard bounce", "5.1.1", "failed",
                                              "Friends", "excluded", "#1"}));
    // Column 8 holds the original Message-ID from the report.
    EXPECT_EQ(rows[1][8], "<f1@example.com>");
    // The report is readable by neither the group nor others.
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(BounceRunTest, OnlyProcessedMessagesAreDeletedAndOnlyWhenAsked) {
    MemoryMailbox box;
    // Mailbox positions are 1-based: 1 auto-reply, 2 hard bounce without original, 3 broken, 4
    // request, 5 soft bounce.
    box.messages = {kAutoReply, Dsn("<d1@mx>", "ann@example.org", "5.1.1", "failed", ""), kBroken,
                    kUnsubscribe,
                    Dsn("<d5@mx>", "bob@example.org", "4.2.2", "delayed", "<f2@example.com>")};
    const BounceRunResult r = Run(box, true);
    EXPECT_TRUE(r.ok);
    // The auto-reply and the broken message stay; the soft bounce and the bounce without original
    // still count as processed.
    EXPECT_EQ(box.deleted, QList<int>({2, 4, 5}));
    EXPECT_EQ(r.deleted, 3);
}

TEST_F(BounceRunTest, AFailedReadDeletesNothing) {
    MemoryMailbox box;
    box.messages = {Dsn("<d1@mx>", "ann@example.org", "5.1.1", "failed", "<f1@example.com>"),
                    Dsn("<d2@mx>", "bob@example.org", "5.1.1", "failed", "<f2@example.com>")};
    // Retrieval fails at the second message, after the first was read.
    box.failRetrieveAt = 2;
    const BounceRunResult r = Run(box, true);
    EXPECT_FALSE(r.ok);
    // Because the run failed, no message is deleted.
    EXPECT_TRUE(box.deleted.isEmpty());
    // What was read is kept: the exclusion only ever grows.
    EXPECT_EQ(Exclusions().size(), 1);
}

// Soft bounces are counted per address across checks; a check with no soft bounce for an address
// resets its count, and the third check in a row excludes it.
TEST_F(BounceRunTest, SoftBouncesExcludeAfterThreeChecksInARow) {
    // Each soft bounce gets its own report id but the same original, which the journal ties to
    // Friends.
    auto soft = [](int i, const char* address) {
        return Dsn(QStringLiteral("<s%1@mx>").arg(i), QLatin1String(address), "4.2.2", "delayed",
                   "<f2@example.com>");
    };
    MemoryMailbox first;
    first.messages = {soft(1, "bob@example.org"), soft(2, "eve@example.org")};
    BounceRunResult r = Run(first);
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.rows[0].action, RowAction::SoftCounted);
    EXPECT_EQ(r.rows[0].softRuns, 1);

    // The same messages read again (not deleted): counted once only.
    r = Run(first);
    // A report already counted is recognised when read again, so the count stays at 1 and the
    // action is SoftRepeated.
    EXPECT_EQ(r.rows[0].action, RowAction::SoftRepeated);
    EXPECT_EQ(r.rows[0].softRuns, 1);

    // Second check with a new soft bounce for bob only: eve starts afresh.
    MemoryMailbox second;
    second.messages = {soft(3, "bob@example.org")};
    r = Run(second);
    // The first address reaches 2; the second is absent from this check, which ends its streak.
    EXPECT_EQ(r.rows[0].softRuns, 2);
    EXPECT_EQ(r.added, 0);

    MemoryMailbox third;
    third.messages = {soft(4, "bob@example.org"), soft(5, "eve@example.org")};
    r = Run(third);
    // The first address reaches 3 and is excluded for Friends; the second starts again at 1.
    EXPECT_EQ(r.rows[0].softRuns, 3);
    EXPECT_EQ(r.rows[0].action, RowAction::Excluded);
    // RowActionText includes the count for an exclusion reached by soft bounces.
    EXPECT_EQ(RowActionText(r.rows[0].action, r.rows[0].softRuns),
              "excluded after 3 soft bounces in a row");
    EXPECT_EQ(r.rows[1].softRuns, 1);  // eve's streak was broken
    const QList<groups::ExclusionEntry> expected = {{"bob@example.org", "Friends"}};
    EXPECT_EQ(Exclusions(), expected);
}

TEST_F(BounceRunTest, AnExclusionListThatCannotBeWrittenKeepsEverything) {
    // A directory where the list's file belongs: nothing can be added.
    ASSERT_TRUE(QDir(folder_).mkdir(QStringLiteral("Exclusion List.gdb")));
    MemoryMailbox box;
    box.messages = {Dsn("<d1@mx>", "ann@example.org", "5.1.1", "failed", "<f1@example.com>")};
    // Deletion is requested, so the expectations below show that a failed save also blocks
    // deletion and the bounce stays for the next check.
    const BounceRunResult r = Run(box, true);
    EXPECT_FALSE(r.ok);
    // The error names the list with an "Exclusionlist: " prefix.
    EXPECT_TRUE(r.error.startsWith("Exclusionlist: ")) << r.error.toStdString();
    EXPECT_TRUE(box.deleted.isEmpty());
    ASSERT_EQ(r.rows.size(), 1);
    // The row records that its exclusion was not kept.
    EXPECT_EQ(r.rows[0].action, RowAction::NotKept);
}

}  // namespace
}  // namespace bounces::testing
