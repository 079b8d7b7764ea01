/*
 * Records each recipient's outcome in a send run to log files, a delivery journal and an in-flight
 * file, and keeps run counters. Session lines arriving before Open are buffered and flushed in
 * order when Open runs. Public methods other than SetRun take mu_, so calls from several threads
 * are serialized. WriteJournal and NoteWriteFailure expect that lock already held. Sent and Carry
 * report write failures through their return value, and only the first failure's text and number
 * are kept.
 */
#include "sendrun/Recorder.h"

#include <cerrno>
#include <cstring>

#include "mail/SessionText.h"

namespace sendrun {

// A permanent reply maps to Refused and a transient one to TemporaryFailure. Otherwise a lost
// connection gives ConnectionLost, and anything else counts as temporary.
Outcome FailureOutcome(const mail::SmtpReply& reply) {
    if (reply.Permanent()) return Outcome::Refused;
    if (reply.Transient()) return Outcome::TemporaryFailure;
    return reply.connectionLost ? Outcome::ConnectionLost : Outcome::TemporaryFailure;
}

// Takes no lock. When now is empty, journal entries use the current clock.
void Recorder::SetRun(QString group, std::function<QDateTime()> now, bool syncEachSentLine) {
    group_ = std::move(group);
    now_ = std::move(now);
    syncEachSentLine_ = syncEachSentLine;
}

bool Recorder::Open(const QString& logFolder, QString* error) {
    const std::lock_guard lock(mu_);
    // Each Open starts fresh counters and clears any remembered write failure.
    counters_ = {};
    writeError_.clear();
    writeErrorNumber_ = 0;
    QString why;
    const bool logsOk = logs_.Open(logFolder, &why);
    // open_ is set even when some logs failed, so buffered session lines go to whichever logs did
    // open.
    open_ = true;
    for (const QString& line : std::as_const(pendingSession_)) logs_.Write(LogKind::Session, line);
    pendingSession_.clear();
    // Only a Sent log that failed to open aborts the run; failures of the other logs are
    // tolerated.
    if (!logsOk && !logs_.IsOpen(LogKind::Sent)) {
        *error = QStringLiteral("Unable to open the send log ") + why;
        return false;
    }
    if (!journal_.Open(JournalPath())) {
        *error = QStringLiteral("Unable to open the delivery journal ") + JournalPath() +
                 QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(journal_.LastError()));
        return false;
    }
    if (!inFlight_.Open(InFlightPath(), true)) {
        *error = QStringLiteral("Unable to open ") + InFlightPath() + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(inFlight_.LastError()));
        return false;
    }
    return true;
}

void Recorder::Sync() {
    const std::lock_guard lock(mu_);
    logs_.Sync();
    journal_.Sync();
    inFlight_.Sync();
}

void Recorder::Close() {
    const std::lock_guard lock(mu_);
    logs_.Close();
    journal_.Close();
    inFlight_.Close();
}

void Recorder::Session(const QString& line) {
    const std::lock_guard lock(mu_);
    if (open_)
        logs_.Write(LogKind::Session, line);
    else
        pendingSession_.append(line);
}

void Recorder::Line(LogKind kind, const QString& line) {
    const std::lock_guard lock(mu_);
    logs_.Write(kind, line);
}

void Recorder::WriteJournal(const QString& address, qint64 record, Outcome outcome,
                            const QString& messageId, int code, const QString& text) {
    JournalEntry e;
    e.time = now_ ? now_() : QDateTime::currentDateTime();
    e.group = group_;
    e.record = record;
    e.address = address;
    e.outcome = outcome;
    e.messageId = messageId;
    e.replyCode = code;
    e.replyText = text;
    journal_.Write(e);
}

namespace {
// The reply a journal line gives for an outcome: the server's when it
// answered with a code that says something, else the client's error text.
void ReplyOf(const mail::SmtpReply& reply, bool sent, int* code, QString* text) {
    // A sent outcome always keeps the server's code and text, and so does a failure coded 400 or
    // above. Any other failure gets code 0 and the client error text, or empty text when
    // reply.error is not positive.
    if (sent || reply.code >= 400) {
        *code = reply.code;
        *text = reply.text;
    } else {
        *code = 0;
        *text = reply.error > 0 ? mail::SmtpErrorText(reply.error) : QString();
    }
}
}  // namespace

// Only the first failure is kept. An errno of 0 is reported as EIO in the text; ENOSPC gives
// number 61 and any other errno gives 75.
void Recorder::NoteWriteFailure(int e, const QString& path) {
    if (!writeError_.isEmpty()) return;
    writeError_ = QStringLiteral("Unable to write to ") + path + QStringLiteral(": ") +
                  QString::fromLocal8Bit(std::strerror(e ? e : EIO));
    writeErrorNumber_ = e == ENOSPC ? 61 : 75;
}

// sentTo grows before any write, so it counts deliveries even when logging fails. The journal is
// written only after the Sent log line succeeds. True comes back only when neither has an error
// after the optional sync.
bool Recorder::Sent(const QString& address, qint64 record, const mail::SmtpReply& reply,
                    const QString& messageId) {
    const std::lock_guard lock(mu_);
    ++counters_.sentTo;
    if (logs_.Write(LogKind::Sent, address)) {
        int code = 0;
        QString text;
        ReplyOf(reply, true, &code, &text);
        WriteJournal(address, record, Outcome::Sent, messageId, code, text);
        if (syncEachSentLine_) {
            logs_.Sync();
            journal_.Sync();
        }
        if (logs_.LastError(LogKind::Sent) == 0 && journal_.LastError() == 0) return true;
        // The Sent log is fine here, so the failure belongs to the journal.
        if (logs_.LastError(LogKind::Sent) == 0) {
            NoteWriteFailure(journal_.LastError(), JournalPath());
            return false;
        }
    }
    // Without a record of who got the message the run must not mail on.
    NoteWriteFailure(logs_.LastError(LogKind::Sent), logs_.Path(LogKind::Sent));
    return false;
}

// Counts an error, logs the address to RecipientErrors, and journals the outcome FailureOutcome
// derives from the reply.
void Recorder::Failed(const QString& address, qint64 record, const mail::SmtpReply& reply,
                      const QString& messageId) {
    const std::lock_guard lock(mu_);
    ++counters_.errors;
    logs_.Write(LogKind::RecipientErrors, address);
    int code = 0;
    QString text;
    ReplyOf(reply, false, &code, &text);
    WriteJournal(address, record, FailureOutcome(reply), messageId, code, text);
}

// Writes a journal entry only; no counter or log changes.
void Recorder::Journal(const QString& address, qint64 record, Outcome outcome,
                       const QString& messageId) {
    const std::lock_guard lock(mu_);
    WriteJournal(address, record, outcome, messageId, 0, QString());
}

// Blocked and Excluded both count as excluded, and Blocked adds a suffix to its log line. Any
// other outcome counts as filtered and logs the reason.
void Recorder::Skipped(const QString& address, qint64 record, Outcome outcome,
                       const QString& reason) {
    const std::lock_guard lock(mu_);
    switch (outcome) {
        case Outcome::Blocked:
            ++counters_.excluded;
            logs_.Write(LogKind::Exclusion, address + QStringLiteral(" - found in block file"));
            break;
        case Outcome::Excluded:
            ++counters_.excluded;
            logs_.Write(LogKind::Exclusion, address);
            break;
        default:
            ++counters_.filtered;
            logs_.Write(LogKind::Filters, address + QStringLiteral(" - ") + reason);
            break;
    }
    WriteJournal(address, record, outcome, QString(), 0, QString());
}

void Recorder::Uncertain(const QString& address, qint64 record) {
    const std::lock_guard lock(mu_);
    ++counters_.uncertain;
    WriteJournal(address, record, Outcome::Uncertain, QString(), 0,
                 QStringLiteral("its message went out in the interrupted run; no reply came"));
}

void Recorder::DataOut(const QStringList& addresses, const QList<qint64>& records) {
    const std::lock_guard lock(mu_);
    for (qsizetype i = 0; i < addresses.size(); ++i)
        inFlight_.WriteLine(QString::number(records.value(i)) + QLatin1Char(' ') + addresses[i]);
}

// Writing stops at the first failed address, and the Sent log error then makes the method return
// false.
bool Recorder::Carry(const QStringList& addresses) {
    const std::lock_guard lock(mu_);
    for (const QString& address : addresses)
        if (!logs_.Write(LogKind::Sent, address)) break;
    if (syncEachSentLine_) logs_.Sync();
    if (const int e = logs_.LastError(LogKind::Sent); e != 0) {
        NoteWriteFailure(e, logs_.Path(LogKind::Sent));
        return false;
    }
    return true;
}

void Recorder::Advance() {
    const std::lock_guard lock(mu_);
    ++counters_.position;
}

// Replaces every counter, including position.
void Recorder::SetCounters(const RunCounters& c) {
    const std::lock_guard lock(mu_);
    counters_ = c;
}

RunCounters Recorder::Counters() const {
    const std::lock_guard lock(mu_);
    return counters_;
}

}  // namespace sendrun
