// One check of the bounce mailbox: every message is read and classified;
// hard bounces, unsubscribe requests and addresses that bounced softly in
// kSoftRunsToExclude runs in a row are added to the exclusion list, for the
// group the returned message went to (found through its Message-ID in the
// delivery journals of the log folder) or else for "All Groups". Nothing is
// ever sent, and nothing is taken off the exclusion list or out of a group.
// Messages leave the mailbox only when asked, and only those processed.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

#include "bounces/BounceParser.h"

namespace bounces {

inline constexpr int kSoftRunsToExclude = 3;
// Messages larger than this are left in the mailbox unread.
inline constexpr qint64 kMaxMessageBytes = 4 * 1024 * 1024;

// The mailbox the run reads: messages numbered from 1, as POP3 numbers them.
class Mailbox {
  public:
    virtual ~Mailbox() = default;
    virtual int Count() const = 0;
    // Size in bytes (as the server reports it); -1 when unknown.
    virtual qint64 Size(int number) const = 0;
    // The whole message. False with `error` when it could not be read.
    virtual bool Retrieve(int number, QByteArray* message, QString* error) = 0;
    // Marks a message for deletion; it goes when Finish succeeds.
    virtual bool Delete(int number, QString* error) = 0;
    // Ends the session (deletions take effect). False with `error` if not.
    virtual bool Finish(QString* error) = 0;
};

struct BounceRunOptions {
    QString dataFolder;          // ends in "/"; holds the exclusion list, Logs and the state file
    QString unsubscribeAddress;  // AppSettings::UnsubscribeAddress; "" when none
    bool deleteProcessed = false;
    qint64 maxMessageBytes = kMaxMessageBytes;
    std::function<void(int done, int total)> progress;  // after each message
    std::function<bool()> stopRequested;                // true: end after this message
};

// What the run did with one address.
enum class RowAction {
    Excluded,         // added to the exclusion list now
    AlreadyExcluded,  // the list held it already
    SoftCounted,      // soft bounce, counted (see softRuns)
    SoftRepeated,     // soft bounce already counted in an earlier run
    NotKept,          // to be excluded, but the exclusion list could not be written
};
QString RowActionText(RowAction action, int softRuns);

struct ReportRow {
    QString address;
    QString kind;  // "hard bounce", "soft bounce", "unsubscribe"
    QString status;
    QString reason;
    QString group;  // the exclusion's group ("All Groups" when the journals don't tell)
    RowAction action = RowAction::Excluded;
    int softRuns = 0;  // soft bounces: runs in a row so far
    int messageNumber = 0;
    QString messageId;  // of the bounce or request
    QString originalMessageId;
    QString subject;
};

struct BounceRunResult {
    bool ok = false;  // the mailbox was read to the end and the results kept
    QString error;    // why not
    QList<ReportRow> rows;
    int messages = 0;  // in the mailbox
    int bounces = 0, unsubscribes = 0, notBounces = 0, malformed = 0, tooLarge = 0;
    int added = 0;        // exclusion entries added
    int deleted = 0;      // messages deleted from the mailbox
    QStringList skipped;  // "#3: a bounce that names no recipient", per message left alone
};

// Runs the check on an open mailbox and finishes its session.
BounceRunResult RunBounceCheck(Mailbox& mailbox, const BounceRunOptions& options);

// The report as CSV (RFC 4180, UTF-8, CR LF), private to the user; a value
// beginning with = + - @ gets a leading apostrophe, as in the export:
//   Address,Kind,Status,Reason,Group,Action,Message,Message-ID,Original Message-ID,Subject
bool WriteBounceReport(const QString& path, const BounceRunResult& result, QString* error);
QStringList BounceReportColumns();
QStringList BounceReportFields(const ReportRow& row);

// The one-line summary shown after a run.
QString BounceSummary(const BounceRunResult& result);

}  // namespace bounces
