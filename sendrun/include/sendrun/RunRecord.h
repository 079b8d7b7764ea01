// What a data folder keeps about its send runs beyond the logs: the lock
// that lets one run at a time send from the folder, and the run file
// ("run.ini" beside the logs: the group mailed and how the run ended), from
// which a resume finds the last interrupted run of a group and its records.
#pragma once

#include <QSet>
#include <QString>
#include <optional>

namespace sendrun {

// The lock file in the log folder.
inline constexpr const char* kLockFile = "send.lock";

// Held while a run sends: a second run from the same data folder (another
// window, the command line, another group) is refused before it opens or
// changes any log. The system drops the lock when the process ends, however
// it ends.
class RunLock {
  public:
    RunLock() = default;
    ~RunLock() { Release(); }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    // False with a message for the user when another run holds the lock or
    // the lock file cannot be made.
    bool Acquire(const QString& logFolder, QString* error);
    void Release();
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// How a run stands, as its run file says.
enum class RunPhase { Sending, Completed, Stopped, Failed };

// Writes the run file of the current logs. False when it cannot be written.
bool WriteRunFile(const QString& logFolder, const QString& group, RunPhase phase);

// One earlier run's records: the current logs or a dated set.
struct EarlierRun {
    QString group;
    RunPhase phase = RunPhase::Sending;
    QString sentLog;   // "" when the run wrote none
    QString journal;   // "" when none
    QString inFlight;  // "" when none
};

// The newest run of `group` in the log folder: the current logs first, then
// the dated sets, newest first. Nothing when the folder holds no run of it.
std::optional<EarlierRun> LastRunOf(const QString& logFolder, const QString& group);

// The recipients (lower-cased) whose message went out in the run and got no
// answer: listed in its in-flight list without an outcome in its journal, or
// with "connection lost" after their data went out, or still uncertain from
// the run it resumed. False with `error` when the journal cannot be read.
bool ReadUncertain(const EarlierRun& run, QSet<QString>* uncertain, QString* error);

}  // namespace sendrun
