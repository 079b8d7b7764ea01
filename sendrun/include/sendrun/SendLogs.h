// The five send logs in the data folder's "Logs" folder. Lines are UTF-8 and
// end in CR LF. "sent.log" is written through: every line reaches the kernel
// with its own write() before the writer returns, so a run killed at any
// moment leaves every accepted recipient listed (and the file can serve as the
// block file of the next run). The other four logs are buffered and flushed
// at every GroupLet boundary and when closed.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <vector>

namespace sendrun {

enum class LogKind { Session = 0, Sent, RecipientErrors, Exclusion, Filters };
inline constexpr int kLogCount = 5;

struct LogInfo {
    const char* file;   // "session.log"
    const char* label;  // "Session Log", as the Send Results window lists it
};

// The five logs in the order the Send Results window lists them.
const std::array<LogInfo, kLogCount>& LogFiles();

// The log folder of a data folder (ending in "/"): an existing entry named
// "Logs" in any letter case, else "<folder>Logs/". Ends in "/".
QString LogFolder(const QString& programFolder);

// `line` with every control character (C0, DEL, C1) written as "\x" and two
// hex digits ("\x0D\x0A" for CR LF, "\x1B" for ESC): text from a record or
// a server can never start a line of its own or reach a terminal as a
// command.
QString EscapeControls(const QString& line);

// One log file over a raw descriptor. Every line is escaped (EscapeControls).
class LogFile {
  public:
    LogFile() = default;
    ~LogFile() { Close(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens for writing, emptying the file. writeThrough: every line is one
    // write() of its own (no user-space buffer).
    bool Open(const QString& path, bool writeThrough);
    bool IsOpen() const { return fd_ >= 0; }
    // False when the line (or an earlier buffered one) could not be written.
    bool WriteLine(const QString& line);
    // Hands buffered lines to the kernel.
    bool Flush();
    // Flushes and asks the kernel to put the data on disk (fdatasync).
    bool Sync();
    void Close();
    // errno of the last failure, 0 when none.
    int LastError() const { return lastErrno_; }

  private:
    bool WriteAll(const char* data, size_t size);
    int fd_ = -1;
    bool writeThrough_ = false;
    bool onDisk_ = false;  // synced, nothing written since
    QByteArray buffer_;
    int lastErrno_ = 0;
};

// The five logs of one run.
class SendLogs {
  public:
    // Keeps each non-empty log of the previous run as a dated copy (see
    // KeepPreviousLogs), then opens the five logs, emptied. False when a log
    // could not be opened; `error` then names the file and the reason. The
    // logs that did open stay usable.
    bool Open(const QString& logFolder, QString* error = nullptr);
    // Writes one line. False on a write failure (always false for a log that
    // is not open).
    bool Write(LogKind kind, const QString& line);
    bool IsOpen(LogKind kind) const { return files_[size_t(kind)].IsOpen(); }
    // Flushes the buffered logs and puts "sent.log" on disk.
    void Sync();
    // Flushes and closes all five, ignoring errors.
    void Close();
    int LastError(LogKind kind) const { return files_[size_t(kind)].LastError(); }
    QString Path(LogKind kind) const;
    const QString& Folder() const { return folder_; }

  private:
    QString folder_;
    std::array<LogFile, kLogCount> files_;
};

// How many earlier runs keep their dated copies.
inline constexpr int kKeptRuns = 20;

// The list of messages whose data went out, beside the logs: one line per
// recipient ("<record> <address>"), written before the data goes onto the
// wire. A recipient listed there without an outcome in the journal may or may
// not have got the message when the run died.
inline constexpr const char* kInFlightFile = "in flight.log";

// The file that says which group the run of the current logs mailed and how
// it ended (see RunRecord.h); kept with the logs.
inline constexpr const char* kRunFile = "run.ini";

// Renames every non-empty log of `logFolder`, the delivery journal, the
// in-flight list and the run file, to
// "<name> <date> <time>.<ext>" ("sent 2026-12-13 01.15.42.log"), all with one
// stamp: the time of the latest change among them. " (2)", " (3)" ... follow
// the stamp when a copy of that name exists. Empty files are left alone. Then
// only the dated copies of the latest kKeptRuns runs stay; older ones go.
void KeepPreviousLogs(const QString& logFolder);

// One dated copy of an earlier run's log.
struct EarlierLog {
    QString fileName;  // "session 2026-12-13 01.15.42.log"
    QString label;     // "Session Log", as in LogFiles()
    QDateTime when;    // the run's stamp
    int repeat = 1;    // 2 for " (2)" ...: runs that share a stamp
};

// The dated copies in `logFolder`, the latest run first, each run's logs in
// the order of LogFiles(). Files of other names are not listed.
std::vector<EarlierLog> EarlierLogs(const QString& logFolder);

}  // namespace sendrun
