// Copying and moving recipients between groups, and a move whose destination
// can't be written.
#include <signal.h>
#include <sys/resource.h>

#include <QFileInfo>

#include "Fixture.h"
#include "groups/CopyMove.h"

namespace groups::testing {
namespace {

class CopyMove : public DataFolder {
  protected:
    TransferRequest Request(TransferMode mode, const QString& from, const QString& to,
                            const QStringList& emails, bool overwrite = false) const {
        TransferRequest r;
        r.mode = mode;
        r.source = from;
        r.destination = to;
        r.emails = emails;
        r.overwrite = overwrite;
        r.today = kToday;
        return r;
    }
    // Every record's address and first name, deleted ones marked "-".
    QStringList Records(const QString& group) const {
        recbox::RecBox db;
        db.StartDb(EnginePath(TablePath(dir(), group)));
        QStringList out;
        for (int i = 0; i < db.RecordCount(); ++i) {
            db.SetRecord(i);
            const bool deleted = std::get<uint8_t>(db.Field("DELETED").Stored()) == 1;
            out << QString::fromStdString((deleted ? "-" : "") + db.Field("EmailAddress").ToText() +
                                          "/" + db.Field("FirstName").ToText());
        }
        return out;
    }
};

TEST_F(CopyMove, MoveAskingNoTwiceLeavesTheMatchInBothAndCompactsTheSource) {
    MakeGroup("From");
    MakeGroup("To");
    AddRecipients("From", {"a@x.com", "b@x.com", "c@x.com", "keep@x.com"});  // F0..F3
    AddRecipients("To", {"B@X.COM"});                                        // F0
    QStringList asked;
    QStringList captions;
    const TransferResult r = TransferRecipients(
        dir(), Request(TransferMode::Move, "From", "To", {"a@x.com", "b@x.com", "c@x.com"}),
        [&](const QString& q) {
            asked << q;
            return false;
        },
        [&](const QString& c) { captions << c; });
    ASSERT_EQ(r.end, TransferEnd::Done) << r.outcome.Texts().join('|').toStdString();
    EXPECT_EQ(asked,
              (QStringList{OverwriteQuestion("b@x.com"), DeleteAnywayQuestion("b@x.com", "From")}));
    EXPECT_EQ(asked[0],
              "The Recipient - 'b@x.com' already exists in the Destination Group.\nDo you wish "
              "to overwrite the Destination Recipient information?");
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(r.removed, 2);
    EXPECT_EQ(Records("From"), (QStringList{"b@x.com/F1", "keep@x.com/F3"}));  // compacted
    EXPECT_EQ(Records("To"), (QStringList{"B@X.COM/F0", "a@x.com/F0", "c@x.com/F2"}));
    EXPECT_EQ(captions, (QStringList{"Moving : This may take a moment.", "Move Complete!",
                                     "Compacting ...", "Compact complete ..."}));
}

TEST_F(CopyMove, CopyOverwritesWhenTickedAndDatesEveryCopyToday) {
    MakeGroup("From");
    MakeGroup("To");
    MakeGroup("Empty");
    AddRecipients("From", {"a@x.com", "b@x.com", "a@x.com"});
    AddRecipients("To", {"b@x.com", "z@x.com"});
    const TransferResult r = TransferRecipients(
        dir(),
        Request(TransferMode::Copy, "From", "To", {"a@x.com", "b@x.com", "gone@x.com"}, true),
        [](const QString&) -> bool {
            ADD_FAILURE() << "asked despite the tick";
            return false;
        });
    ASSERT_EQ(r.end, TransferEnd::Done);
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(Records("To"), (QStringList{"b@x.com/F1", "z@x.com/F1", "a@x.com/F0"}));
    EXPECT_EQ(Records("From").size(), 3);  // a copy takes nothing away

    // Into an empty group: every ticked row, the same address twice included
    // (two source records hold it).
    ASSERT_EQ(TransferRecipients(
                  dir(), Request(TransferMode::Copy, "From", "Empty", {"a@x.com", "a@x.com"}),
                  [](const QString&) { return true; })
                  .end,
              TransferEnd::Done);
    EXPECT_EQ(Records("Empty"), (QStringList{"a@x.com/F0", "a@x.com/F2"}));
    recbox::RecBox db;
    db.StartDb(EnginePath(TablePath(dir(), "Empty")));
    db.SetRecord(1);
    EXPECT_EQ(db.Field("DateAdded"), recbox::Value(recbox::OleDate::FromCivil(
                                         kToday.year(), kToday.month(), kToday.day())));
}

TEST_F(CopyMove, InvalidGroupsAreRefusedBeforeAnythingChanges) {
    MakeGroup("From");
    AddRecipients("From", {"a@x.com"});
    const auto never = [](const QString&) { return true; };
    TransferResult r =
        TransferRecipients(dir(), Request(TransferMode::Move, "Gone", "From", {"a@x.com"}), never);
    EXPECT_EQ(r.end, TransferEnd::SourceMissing);
    EXPECT_EQ(r.outcome.messages[0].text,
              "The Source Group is invalid. Please Select a valid Group before Proceeding.");
    r = TransferRecipients(dir(), Request(TransferMode::Move, "From", "Gone", {"a@x.com"}), never);
    EXPECT_EQ(r.end, TransferEnd::DestinationMissing);
    EXPECT_EQ(r.outcome.messages[0].text,
              "The Destination Group is invalid. Please Select a valid Group before Proceeding.");
    r = TransferRecipients(dir(), Request(TransferMode::Move, "From", "From", {"a@x.com"}), never);
    EXPECT_EQ(r.end, TransferEnd::DestinationMissing);
    EXPECT_EQ(Records("From"), QStringList{"a@x.com/F0"});
}

// The files may grow by one record only (a file size limit, as a full disk
// would do): the first recipient moves, the write of the second fails, and
// every recipient is still in one group or the other.
TEST_F(CopyMove, AMoveWhoseDestinationCannotBeWrittenLosesNobody) {
    MakeGroup("From");
    MakeGroup("To");
    AddRecipients("From", {"a@x.com", "b@x.com", "c@x.com"});
    const qint64 limit = QFileInfo(Path("To.gdb")).size() + 754;
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(limit);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const TransferResult r = TransferRecipients(
        dir(), Request(TransferMode::Move, "From", "To", {"a@x.com", "b@x.com", "c@x.com"}),
        [](const QString&) { return true; });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(r.end, TransferEnd::Failed);
    ASSERT_FALSE(r.outcome.messages.isEmpty());
    EXPECT_TRUE(r.outcome.messages[0].text.startsWith("CopyMoveError: "))
        << r.outcome.messages[0].text.toStdString();
    EXPECT_TRUE(r.outcome.messages[0].text.contains("To.gdb"));
    EXPECT_EQ(Records("To"), QStringList{"a@x.com/F0"});
    // The moved one is taken out of the source; the compaction after it meets
    // the same limit, so the deleted record stays until the next one.
    EXPECT_EQ(Records("From"), (QStringList{"-a@x.com/F0", "b@x.com/F1", "c@x.com/F2"}));
    ASSERT_EQ(r.outcome.messages.size(), 2);
    EXPECT_TRUE(r.outcome.messages[1].text.startsWith("CopyMoveError: "));
}

}  // namespace
}  // namespace groups::testing
