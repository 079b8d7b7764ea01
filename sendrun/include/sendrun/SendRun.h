// The send run: delivers the outbound message to every recipient of one
// group, personalised or in bulk, in GroupLets with a disconnect, a pause and
// a reconnect between them; skips blocked, excluded, out-of-date-range,
// filtered and deleted recipients; keeps the five logs and the run
// statistics. It walks the group table record by record through a cursor and
// keeps only the block list and the exclusion cache (hash sets) in memory.
//
// The run reports through a RunObserver and lets the caller's events run at
// fixed points (RunObserver::Pump): before each record, after the skip tests,
// after each message or recipient, during pauses and after reconnecting. A
// stop requested by RequestStop() (safe from a signal handler) takes effect at
// those points.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "mail/MailConnection.h"
#include "mail/MimeBuilder.h"
#include "mail/OutboundMessage.h"
#include "mail/SessionText.h"
#include "sendrun/DeliveryJournal.h"
#include "sendrun/RunStatistics.h"
#include "sendrun/RunTransport.h"
#include "sendrun/SendLogs.h"

namespace sendrun {

struct SendRunFilters;

struct RunCounters {
    qint64 position = 0;  // records processed, counted from 1 (start - 1 for a partial send)
    qint64 total = 0;     // records in the group file
    qint64 sentTo = 0;
    qint64 excluded = 0;
    qint64 filtered = 0;
    qint64 errors = 0;
};

// How a run ended: "S" completed, "U" stopped by the user, "E" ended by an error.
enum class RunState { Completed, StoppedByUser, StoppedByError };
QChar StateLetter(RunState s);

// What the run tells its caller. Every member has an empty default.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // A session line (already written to "session.log").
    virtual void SessionLine(const QString& line) { (void)line; }
    // A line for the on-screen list only.
    virtual void ListLine(const QString& line) { (void)line; }
    virtual void Status(const QString& text) { (void)text; }
    virtual void ModeLabel(const QString& text) { (void)text; }     // lblMode
    virtual void PartialLabel(const QString& text) { (void)text; }  // lblPS
    virtual void Counters(const RunCounters& c) { (void)c; }
    // Seconds left in a GroupLet pause; -1 when the pause ends.
    virtual void PauseCountdown(int secondsLeft) { (void)secondsLeft; }
    // The elapsed-time display runs from each connection to the next attempt.
    virtual void ElapsedTimer(bool running) { (void)running; }
    virtual void BusyPointer(bool busy) { (void)busy; }
    // Lets pending user events run.
    virtual void Pump() {}
    // A Yes/No question (question icon); true for Yes. Headless callers answer.
    virtual bool AskYesNo(const QString& text) {
        (void)text;
        return true;
    }
    // An error message box (error icon).
    virtual void ShowError(const QString& text) { (void)text; }
    // A run over several connections: what connection `connection` (from 1)
    // is doing now ("Sending Mail Message", "Paused: Will Resume in ...",
    // "Done"). Runs over one connection report through Status only.
    virtual void ConnectionState(int connection, const QString& text) {
        (void)connection;
        (void)text;
    }
};

// The last server reply and error line of the current recipient or batch, as
// the session writes them ("S> 451 4.7.1 Try later", "E> ..."), and the
// Message-ID last built: what the delivery journal records for an outcome.
struct ReplyNote {
    int code = 0;
    QString text;
    QString error;
    QString messageId;
    void Note(const QString& line);
    void Reset() { *this = ReplyNote(); }
};

// Everything the run takes from outside, so tests can drive it.
struct RunEnvironment {
    QString programFolder;  // ends in "/"
    QString iniFile;        // the settings file ("ew.dat")
    // Local time of day in whole seconds since midnight, and today's date.
    std::function<int()> secondsSinceMidnight;
    std::function<QDate()> today;
    // The time stamped on each line of the delivery journal.
    std::function<QDateTime()> now;
    // Length of the pause of a pause index, in milliseconds (tests shorten it).
    std::function<qint64(int index)> pauseMilliseconds;
    // How long a server of the relay pool rests after it refused to connect
    // or refused a whole GroupLet.
    qint64 relayRestMs = 120000;
    // Puts "sent.log" on disk (fdatasync) after every line, not only at each
    // GroupLet boundary. Without it a line reaches the kernel before the next
    // recipient: it survives the program being killed, not a power cut.
    bool syncEachSentLine = false;
    // The clock and identifiers of the built messages.
    mail::BuildEnvironment build = mail::BuildEnvironment::System();
    // Makes the connection; default: the SMTP session over `connection`.
    std::function<std::unique_ptr<RunTransport>(mail::OutboundMessage&, mail::SessionOutput&)>
        makeTransport;
    mail::ConnectionOptions connection;
    // The certificates the user accepted (a mail::FingerprintStore file),
    // loaded for the SMTP connection when `connection.trust` is not set; ""
    // loads none.
    QString certificateFile;
    // When set, the run mails only these addresses (lower-cased), each at
    // most once (a resend to the failures of an earlier run); every other
    // record is passed over without a trace in the counters, logs or journal.
    std::optional<QSet<QString>> onlyRecipients;

    // The real clock, the pause table, the data folder's "ew.dat" and its
    // accepted certificates ("certificates.dat").
    static RunEnvironment System(const QString& programFolder);
};

// The "Status:" text of the Send Results window.
QString ResultStatusText(RunState state, bool partial, qint64 sentTo);
// The "Size:" text: the group size, and for a partial send
// "  - Partial Send Window Size = " and end - start + 1.
QString ResultSizeText(qint64 groupSize, bool partial, qint64 start, qint64 end);

// The pause of an index (0..7) in seconds, and its session line ("" for none).
int PauseSeconds(int index);
QString PauseLine(int index);

class SendRun : private mail::SessionOutput {
  public:
    SendRun(mail::OutboundMessage& message, RunObserver& observer, RunEnvironment env);
    ~SendRun() override;

    // The whole run as the sending window runs it: SendMailMessage, then on
    // completion the session line "Send Completed", and the logs closed in
    // every case. Returns how it ended.
    RunState Run();

    // The run itself; true when it completed. The logs stay open after a
    // completed run until CloseLogs (Run() does both).
    bool SendMailMessage();
    void CloseLogs() {
        logs_.Close();
        journal_.Close();
    }
    // Writes one session line to "session.log" and the observer.
    void SessionDetails(const QString& line) { SessionLine(line); }

    // The stop request; safe from any thread and from a signal handler.
    void RequestStop() { stop_.store(true); }
    void ClearStop() { stop_.store(false); }
    bool StopRequested() const { return stop_.load(); }
    // The Stop Sending command after its question was answered Yes: sets the
    // stop request and cancels a connection attempt in progress.
    void StopSending();
    // Called from the run's events before the user is asked something (the
    // Stop Sending question): the message built last, whose data may wait
    // for the next envelope's write, goes out now, so the server is not left
    // in the middle of it while the question is open.
    void SendHeldData();

    RunState State() const { return state_; }
    const RunCounters& Counters() const { return counters_; }
    // Text of the error that ended the run ("" when none was raised).
    const QString& LastError() const { return lastError_; }
    // After a run stopped by error: the certificate the connection stopped on,
    // when that was the cause (null otherwise).
    const mail::RejectedCertificate& RejectedCertificate() const { return rejected_; }
    // Adds RejectedCertificate() to the accepted certificates of the
    // environment's file, for its server only, so the next run connects.
    // Call it only on the user's word. False (with `error` set) when there is
    // nothing to accept or the file cannot be written.
    bool AcceptRejectedCertificate(QString* error = nullptr);
    const QString& LogFolderPath() const { return logs_.Folder(); }
    QString LogPath(LogKind kind) const { return logs_.Path(kind); }
    // The delivery journal of the run ("delivery.csv" in the log folder).
    QString JournalPath() const { return logs_.Folder() + QString::fromLatin1(kJournalFile); }
    // Seconds since midnight when the run started.
    int StartSeconds() const { return startSeconds_; }

  private:
    class Cursor;
    class Parallel;
    friend class Parallel;
    enum class Step { Next, StopUser, StopError, Complete };

    // mail::SessionOutput
    void SessionLine(const QString& line) override;
    void ListLine(const QString& line) override;
    void Status(const QString& text) override;
    void WriteLError(const QString& text) override;
    void ElapsedTimer(bool running) override;
    void BusyPointer(bool busy) override;

    bool Prepare(Step& next);
    bool ConnectFirst(Step& next);
    bool RecoverInfo();
    void LoadExclusionList();
    bool CheckSendFilters();
    bool PREVMailed(const QString& lowerAddress);
    bool IsExcluded(const QString& lowerAddress);
    bool IsFiltered(QString& reason);
    // The skip tests of one record (block list, exclusion list, filters),
    // with their counters, logs and journal lines; true when it is to be sent.
    bool Screen(const QString& address, const QString& lower);
    // The walk over several connections, or over a pool of servers.
    bool Parallelised() const { return m_.Connections > 1 || !m_.Relays.isEmpty(); }
    Step SendParallel();
    void SessionLineOfParallel(const QString& line);
    Step SendPersonal(const QString& address);
    // Records the personal message whose reply to the end of its data was
    // left outstanding, once the transport has read that reply (or found the
    // connection gone). The transport calls it before anything else happens
    // on the connection; the run calls it before deciding on the GroupLet
    // and at every end of the run.
    void Settle();
    Step SendBulk(const QString& address);
    Step SendBatch();
    Step Tail();
    Step EnsureConnection();
    bool BeginBulkTransaction(bool continuation);
    Step PauseAndReconnect();
    void PauseSending();
    void Pump();
    bool Stop() const { return stop_.load(); }
    void Publish();
    // The records of one outcome. Safe from the connections' threads: every
    // log, the journal, the counters and the error are written under
    // records_.
    bool LogSent(const QString& address, qint64 record) { return LogSent(address, record, note_); }
    bool LogSent(const QString& address, qint64 record, const ReplyNote& note);
    void LogFailure(const QString& address, qint64 record) {
        LogFailure(address, record, note_, transport_ && transport_->IsConnected());
    }
    void LogFailure(const QString& address, qint64 record, const ReplyNote& note, bool connected);
    void Journal(const QString& address, qint64 record, Outcome outcome) {
        Journal(address, record, outcome, note_);
    }
    void Journal(const QString& address, qint64 record, Outcome outcome, const ReplyNote& note);
    static Outcome FailureOutcome(const ReplyNote& note, bool connected);
    void ResetReply() { note_.Reset(); }
    qint64 RecordNumber() const;
    void LogLine(LogKind kind, const QString& line);
    void SessionLogOnly(const QString& line);
    bool Finish(Step how);
    void StopByUser();
    void StopByError();
    void RaiseError(const QString& description, int number);
    void SaveTech(const QString& action);

    mail::OutboundMessage& m_;
    RunObserver& obs_;
    RunEnvironment env_;
    std::unique_ptr<RunTransport> transport_;
    std::unique_ptr<mail::MessageBuilder> builder_;
    std::unique_ptr<Cursor> cursor_;
    std::unique_ptr<SendRunFilters> filters_;
    SendLogs logs_;
    DeliveryJournal journal_;
    ReplyNote note_;
    // Guards the logs, the journal, the counters and the error while several
    // connections run.
    std::recursive_mutex records_;
    // The walk over several connections while it runs: session lines go
    // through it, in the order they are logged.
    Parallel* parallel_ = nullptr;
    // The environment's Message-ID maker, before the run noted its results.
    std::function<QByteArray(const QString&)> makeMessageId_;
    RunStatistics stats_;
    RunCounters counters_;
    RunState state_ = RunState::StoppedByError;
    std::atomic<bool> stop_{false};
    // Block list: 64-bit hashes of the lower-cased addresses (a million
    // addresses take about 16 MB); exclusion cache: the addresses themselves.
    QSet<quint64> blockList_;
    // The block file's addresses in file order, once each: carried into the
    // new sent log, so the sent log of a resumed run lists everyone who got
    // the message in the whole chain of runs and can block the next resume.
    QStringList carried_;
    QSet<QString> exclusions_;
    QStringList batch_;           // bulk: addresses accepted in the current transaction
    QList<qint64> batchRecords_;  // their record numbers
    int sinceConnect_ = 0;        // personal: messages accepted on this connection
    // Personal mode: the message transferred whose reply is outstanding; at
    // most one, recorded by Settle().
    struct Unsettled {
        QString address;
        qint64 record = 0;
        QString messageId;
    };
    std::optional<Unsettled> unsettled_;
    int startSeconds_ = 0;
    QString lastError_;
    mail::RejectedCertificate rejected_;
    mail::FingerprintStore trust_;
    bool errorRaised_ = false;
    QStringList pendingSession_;  // lines written before the logs were opened
    bool logsOpen_ = false;
};

}  // namespace sendrun
