// The delivery journal "delivery.csv" in the log folder: one CSV line (RFC
// 4180, UTF-8, CR LF) per recipient outcome of a send run, written through
// like "sent.log" so that every line reaches the kernel before the next
// recipient. Its first line names the columns:
//   Time,Group,Record,Address,Message-ID,Outcome,Reply Code,Reply Text
// A later run reads it back to mail again exactly the recipients whose
// message did not go out for a passing reason.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include "csv/Csv.h"
#include "sendrun/SendLogs.h"

namespace sendrun {

enum class Outcome {
    Sent,
    Refused,           // a permanent (5xx) refusal
    TemporaryFailure,  // a 4xx reply, or a failure on a connection that stayed up
    ConnectionLost,    // the connection went away before the server answered
    Excluded,
    Filtered,
    Blocked,  // listed in the block file
    // Its message went out in an interrupted run and no reply came: it may or
    // may not have arrived. A resume lists it and does not mail it again
    // unless asked to.
    Uncertain,
};

// The word written in the Outcome column ("sent", "refused", "temporary
// failure", "connection lost", "excluded", "filtered", "skipped as blocked",
// "uncertain").
QString OutcomeText(Outcome outcome);

// The journal's file name and its column captions.
inline constexpr const char* kJournalFile = "delivery.csv";
QStringList JournalColumns();

struct JournalEntry {
    QDateTime time;
    QString group;
    qint64 record = 0;  // position in the group file, counted from 1
    QString address;
    QString messageId;  // "<...>" of the message built for it; "" when none was
    Outcome outcome = Outcome::Sent;
    int replyCode = 0;  // 0: no server reply belongs to this outcome (column left empty)
    QString replyText;
};

// The CSV of the journal and of the bounce files: RFC 4180, and a value that
// starts or ends with a space quoted as well.
inline constexpr csv::WriteOptions kJournalCsv{.quoteOuterSpaces = true};
// UTF-8 text of a CSV writer or reader as a QString. Unlike
// QString::fromUtf8, a byte-order mark at its start stays (U+FEFF), so that a
// value is read back as it was written.
inline QString CsvText(std::string_view bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                    QStringConverter::Flag::Stateless);
    return utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}
// The fields, as UTF-8, into the current row of a CSV writer.
inline void WriteCsvValues(csv::Writer& writer, const QStringList& fields) {
    for (const QString& field : fields) {
        const QByteArray bytes = field.toUtf8();
        writer.Value(std::string_view(bytes.constData(), size_t(bytes.size())));
    }
}
// The fields of one journal line, in column order, each with its control
// characters escaped (EscapeControls) so that no value can make a line of
// its own.
QStringList JournalFields(const JournalEntry& e);

// The journal of one run: opened (emptied) with its caption line, then one
// write()-through line per entry.
class DeliveryJournal {
  public:
    bool Open(const QString& path);
    bool IsOpen() const { return file_.IsOpen(); }
    // False when the line could not be written.
    bool Write(const JournalEntry& entry);
    bool Sync() { return file_.Sync(); }
    void Close() { file_.Close(); }
    int LastError() const { return file_.LastError(); }

  private:
    LogFile file_;
};

// Parses RFC 4180 text (csv::Reader: quoted fields may hold commas, quotes
// and line breaks; lines end in CR LF or LF; blank lines are skipped) into
// rows of fields. False with `error` ("line N: ...") on an unterminated
// quoted field or text after a closing quote.
bool ParseCsv(const QByteArray& text, QList<QStringList>* rows, QString* error);

// The recipients of a journal to mail again: every address whose outcome was
// a temporary failure or a lost connection, except those the same journal
// shows as sent, once each (compared without regard to case), in journal
// order; and the group they were mailed from.
struct RetryList {
    QString group;
    QStringList addresses;
};

// Reads a journal written by a run (the current "delivery.csv" or a dated
// copy). False with a message for the user when the file cannot be read, is
// not a delivery journal, or names more than one group.
bool ReadRetryList(const QString& journalPath, RetryList* list, QString* error);

// The resend to the failures of a run, as the command line and the Send
// Results window start it: reads the journal's RetryList and gives its
// addresses lower-cased, as RunEnvironment::onlyRecipients takes them (empty
// when the journal lists nobody). `group` empty: set to the journal's group;
// else a journal of another group is refused (one without any line is of no
// group). False with a message for the
// user.
bool ReadRetryRecipients(const QString& journalPath, QString* group, QSet<QString>* recipients,
                         QString* error);

}  // namespace sendrun
