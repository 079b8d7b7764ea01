// The records of a send run: the five logs, the delivery journal, the list
// of messages whose data went out ("in flight.log") and the counters. Each
// outcome is written when its reply arrives, by whichever connection got it,
// under one lock: no line is lost or doubled, and "sent.log" and the journal
// reach the kernel with a write() of their own before the writer returns.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

#include "mail/SmtpReply.h"
#include "sendrun/DeliveryJournal.h"
#include "sendrun/SendLogs.h"

namespace sendrun {

struct RunCounters {
    qint64 position = 0;  // records processed, counted from 1 (start - 1 for a partial send)
    qint64 total = 0;     // records in the group file
    qint64 sentTo = 0;
    qint64 excluded = 0;
    qint64 filtered = 0;
    qint64 errors = 0;
    // Recipients whose message went out in an interrupted run without an
    // answer from the server: listed, not mailed again unless asked.
    qint64 uncertain = 0;
};

// What an outcome is recorded as: a 5xx or a refusal here for good is
// "refused"; a 4xx "temporary failure"; a connection gone before the reply
// "connection lost"; any other failure while the connection stayed up a
// temporary failure.
Outcome FailureOutcome(const mail::SmtpReply& reply);

class Recorder {
  public:
    // The group named on each journal line and the clock stamped on it.
    void SetRun(QString group, std::function<QDateTime()> now, bool syncEachSentLine);

    // Opens the five logs (keeping the previous run's as dated copies), the
    // journal and the in-flight list; the session lines written before go
    // in first. False with `error` set when "sent.log", the journal or the
    // in-flight list cannot be opened (the others are not needed to mail).
    bool Open(const QString& logFolder, QString* error);
    bool IsOpen() const { return open_; }
    void Sync();
    void Close();

    // A session line for "session.log" (held until the logs are open).
    void Session(const QString& line);
    // A line of another log, escaped like every log line.
    void Line(LogKind kind, const QString& line);

    // The message to `address` (record `record`) was accepted: sent.log, the
    // journal, Sent To. False when either file could not be written; the
    // run must not mail on (WriteError() says why).
    bool Sent(const QString& address, qint64 record, const mail::SmtpReply& reply,
              const QString& messageId);
    // The recipient or its message failed: recipient errors.log, the journal
    // (outcome from the reply), Errors.
    void Failed(const QString& address, qint64 record, const mail::SmtpReply& reply,
                const QString& messageId);
    // A journal line only (a recipient given up without a reply, or one whose
    // bulk transaction never went out).
    void Journal(const QString& address, qint64 record, Outcome outcome,
                 const QString& messageId = QString());
    // Skipped by the block file, the exclusion list or a filter: its log line,
    // the journal and the counter.
    void Skipped(const QString& address, qint64 record, Outcome outcome, const QString& reason);
    // Left out as uncertain: the journal and the counter.
    void Uncertain(const QString& address, qint64 record);
    // The data of a message to these recipients is about to go out.
    void DataOut(const QStringList& addresses, const QList<qint64>& records);
    // The addresses the sent log starts with (those of the block file).
    bool Carry(const QStringList& addresses);

    // One more record processed.
    void Advance();
    void SetCounters(const RunCounters& c);
    RunCounters Counters() const;

    // Why Sent() or Carry() failed: text and the error number for "LError"
    // (61: disk full, 75: any other).
    const QString& WriteError() const { return writeError_; }
    int WriteErrorNumber() const { return writeErrorNumber_; }

    const SendLogs& Logs() const { return logs_; }
    QString JournalPath() const { return logs_.Folder() + QString::fromLatin1(kJournalFile); }
    QString InFlightPath() const { return logs_.Folder() + QString::fromLatin1(kInFlightFile); }
    // The lock every record is written under.
    std::recursive_mutex& Mutex() const { return mu_; }

  private:
    void WriteJournal(const QString& address, qint64 record, Outcome outcome,
                      const QString& messageId, int code, const QString& text);
    void NoteWriteFailure(int e, const QString& path);

    mutable std::recursive_mutex mu_;
    SendLogs logs_;
    DeliveryJournal journal_;
    LogFile inFlight_;
    RunCounters counters_;
    QString group_;
    std::function<QDateTime()> now_;
    bool syncEachSentLine_ = false;
    bool open_ = false;
    QStringList pendingSession_;
    QString writeError_;
    int writeErrorNumber_ = 0;
};

}  // namespace sendrun
