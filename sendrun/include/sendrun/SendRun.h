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
#include "sendrun/Recorder.h"
#include "sendrun/RunRecord.h"
#include "sendrun/RunStatistics.h"
#include "sendrun/RunTransport.h"
#include "sendrun/SendLogs.h"

namespace sendrun {

struct SendRunFilters;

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
    // Continue the last run of the group that did not complete (stopped,
    // ended by an error, or killed): everyone its sent log lists is skipped
    // as blocked, and everyone whose message went out without an answer is
    // listed as uncertain and not mailed again unless `resendUncertain`.
    bool resume = false;
    bool resendUncertain = false;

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
    void CloseLogs();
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
    const QString& LogFolderPath() const { return recorder_.Logs().Folder(); }
    QString LogPath(LogKind kind) const { return recorder_.Logs().Path(kind); }
    // The delivery journal of the run ("delivery.csv" in the log folder).
    QString JournalPath() const { return recorder_.JournalPath(); }
    // Seconds since midnight when the run started.
    int StartSeconds() const { return startSeconds_; }

  private:
    class Cursor;
    class Engine;
    friend class Engine;
    enum class Step { Next, StopUser, StopError, Complete };

    // mail::SessionOutput
    void SessionLine(const QString& line) override;
    void ListLine(const QString& line) override;
    void Status(const QString& text) override;
    void WriteLError(const QString& text) override;
    void ElapsedTimer(bool running) override;
    void BusyPointer(bool busy) override;

    bool Prepare(Step& next);
    // Resume: the interrupted run's sent log becomes the block list, its
    // unanswered messages the uncertain list. False (error raised) when
    // there is nothing to resume.
    bool FindInterruptedRun(const QString& logFolder);
    // Reads a block file into the block list (question when it cannot be
    // read and `ask`).
    void LoadBlockFile(const QString& path, bool ask);
    void LoadExclusionList();
    bool CheckSendFilters();
    bool PREVMailed(const QString& lowerAddress);
    bool IsExcluded(const QString& lowerAddress);
    bool IsFiltered(QString& reason);
    // The screener: the skip tests of one record (block list, uncertain list,
    // exclusion list, filters), with their counters, logs and journal lines;
    // true when it is to be sent.
    bool Screen(const QString& address, const QString& lower);
    void PartialStarted();
    void Pump();
    bool Stop() const { return stop_.load(); }
    void Publish();
    qint64 RecordNumber() const;
    bool Finish(Step how);
    void StopByUser();
    void StopByError();
    void RaiseError(const QString& description, int number);
    void SaveTech(const QString& action);
    void EndRunFile(RunPhase phase);

    mail::OutboundMessage& m_;
    RunObserver& obs_;
    RunEnvironment env_;
    Recorder recorder_;
    RunLock lock_;
    std::unique_ptr<Cursor> cursor_;
    std::unique_ptr<SendRunFilters> filters_;
    // The engine while it runs (session lines of several connections go
    // through it, in the order they are logged).
    Engine* engine_ = nullptr;
    // The environment's Message-ID maker.
    std::function<QByteArray(const QString&)> makeMessageId_;
    RunStatistics stats_;
    RunCounters counters_;  // at the end of the run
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
    // Resume: the recipients whose message went out in the interrupted run
    // without an answer (lower-cased).
    QSet<QString> uncertain_;
    int startSeconds_ = 0;
    QString lastError_;
    mail::RejectedCertificate rejected_;
    mail::FingerprintStore trust_;
    std::atomic<bool> errorRaised_{false};
    bool runFile_ = false;  // this run wrote the log folder's run file
};

}  // namespace sendrun
