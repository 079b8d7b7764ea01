// The send engine (private to the run's sources). One Worker sends over one
// SMTP connection: personal messages or bulk batches in GroupLets with their
// pauses, reconnects, one round trip per message where the server pipelines,
// and the moves between the servers of the pool. The engine runs N of them:
// one connection is the one worker on the run's own thread, taking each
// recipient straight from the walk over the group; several are threads of
// their own, fed through a short queue by the run's thread, which walks and
// screens the group and passes the workers' reports to the window.
#pragma once

#include <QElapsedTimer>

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "mail/Merge.h"
#include "mail/SmtpReply.h"
#include "sendrun/RecBoxRecipient.h"
#include "sendrun/RelayPool.h"
#include "sendrun/SendRun.h"

namespace sendrun {

// The fields a message can use (the merge tokens and the personal
// attachments), copied from a record: a job outlives the table's position.
class RecordFields : public mail::RecipientSource {
  public:
    static constexpr int kCount = 20;
    void CopyFrom(const mail::RecipientSource& source);
    QString Field(const QString& name) const override;

  private:
    std::array<QString, kCount> values_;
};

// One recipient handed to a worker.
struct Job {
    QString address;
    qint64 record = 0;
    // Personal mode: the fields of its record. One connection reads them from
    // the table's current record (`live`, valid until the next recipient is
    // taken); several, or a job put back, carry a copy.
    const mail::RecipientSource* live = nullptr;
    RecordFields fields;
    // The servers of the pool that refused it for now and passed it on (bit
    // i: server i). Once every server has, its next refusal for now is its
    // own failure.
    quint64 refusedBy = 0;

    const mail::RecipientSource* Source() const { return live ? live : &fields; }
    // Copies the live fields, so the job outlives the table's position.
    void Detach();
};

// Recipients waiting for a connection; a few per connection, so the walk
// stays just ahead of the sending and the memory small.
class JobQueue {
  public:
    explicit JobQueue(size_t capacity) : capacity_(capacity) {}
    // Waits up to `ms` for room; false when there is none yet. Once full,
    // the queue takes more only when it has run down to half.
    bool TryPush(Job& job, int ms);
    // The next recipient; nothing once the queue is closed and empty, or
    // when `halt` turns true. `beforeWait` runs once before it waits.
    std::optional<Job> Take(const std::function<bool()>& halt,
                            const std::function<void()>& beforeWait);
    // A recipient a server refused for now goes first to the next connection.
    void PutBack(Job job);
    void Close();
    void WakeAll();

  private:
    std::mutex mu_;
    std::condition_variable jobsCv_, roomCv_;
    std::deque<Job> jobs_;
    size_t capacity_;
    bool full_ = false;
    int idle_ = 0;
    bool closed_ = false;
};

class SendRun::Engine {
  public:
    class Worker;
    explicit Engine(SendRun& run);
    ~Engine();

    // The whole send: the workers, the walk, the reports. Complete, StopUser
    // or StopError.
    Step Run();
    // One connection: its held data goes out now (see SendRun::SendHeldData).
    void SendHeldData();
    void StopSending();

    // --- for the workers ---
    std::optional<Job> Take(Worker& w);
    void PutBack(Job job);
    bool Halt() const { return run_.Stop() || ending_.load() != 0; }
    void EndBy(Step how);
    // A session line of connection `connection` (tagged "[n] " when there are
    // several), logged and shown in the order it was logged.
    void Line(int connection, const QString& line);
    void ListLine(int connection, const QString& line);
    // What the connection does now: the status line of one connection, the
    // connection's row of several.
    void State(int connection, const QString& text);
    // A GroupLet pause: seconds left (-1 when it ends).
    void Countdown(int connection, int secondsLeft);
    // Lets events run (one connection; several: the run's thread does).
    void Pump();
    // While a connection waits for the network.
    void PumpDuringWait();
    void Publish();
    void ElapsedTimer(bool running);
    void BusyPointer(bool busy);
    bool Threaded() const { return threaded_; }
    SendRun& Run_() { return run_; }
    RelayPool& Pool() { return *pool_; }

  private:
    // The next recipient to send from the table; the others are screened
    // and recorded on the way. False at the end of the walk (or its window)
    // or when the run halts.
    bool Walk(Job& job);
    bool Feed(Job& job);
    void Deliver();
    void ConnectionEnded();
    bool WaitForEnd(int n, int ms);
    Step Threads();
    Step Inline();
    void PartialComplete();

    struct Report {
        enum Kind { Session, List, State } kind;
        int connection;
        QString text;
    };
    void Post(Report r);

    SendRun& run_;
    int n_ = 1;
    bool threaded_ = false;
    JobQueue queue_;
    std::deque<Job> putBack_;  // one connection: recipients a server passed on
    QElapsedTimer clock_;
    std::unique_ptr<RelayPool> pool_;
    std::unique_ptr<RecBoxRecipient> live_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<int> ending_{0};  // 1: stopped by the user, 2: ended by an error
    // The walk: positioned on its first record; ended (at the end of the
    // table or of the partial-send window).
    bool positioned_ = false;
    bool walkEnded_ = false;
    bool partialEnded_ = false;
    std::mutex reportsMu_;
    std::vector<Report> reports_;
    std::vector<std::pair<QString, bool>> states_;
    std::mutex endedMu_;
    std::condition_variable endedCv_;
    int ended_ = 0;
};

}  // namespace sendrun
