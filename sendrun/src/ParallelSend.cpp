// The walk over several SMTP connections. The run's thread walks the group,
// screens each record and hands the recipients to a short queue; each
// connection is a thread of its own with its own session, message builder
// and copy of the outbound message, taking recipients from the queue and
// sending them in GroupLets with their pauses, as the single connection does.
// Every outcome is written (sent.log, the other logs, the journal, the
// counters) by the connection that got the reply, before it takes the next
// recipient, so at most the one message in flight on each connection is
// unrecorded when the program dies.
#include <QElapsedTimer>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>

#include "RunCursor.h"
#include "core/Helpers.h"
#include "recbox/RecBox.h"
#include "sendrun/RecBoxRecipient.h"
#include "sendrun/RelayPool.h"
#include "sendrun/SendRun.h"

namespace sendrun {

namespace {

// The fields a message can use: the merge tokens and the personal
// attachments.
const char* const kMessageFields[] = {
    "EmailAddress", "Title", "FirstName", "Initial", "LastName", "Address1", "Address2",
    "City",         "State", "Zip",       "Country", "Company",  "JobTitle", "WEB",
    "Telephone",    "FAX",   "Field1",    "Field2",  "Field3",   "Field4"};

// One recipient handed to a connection.
struct Job {
    QString address;
    qint64 record = 0;
    mail::MapRecipient fields;  // personal mode: the record's fields
    // The pool's servers that refused this recipient (its RCPT, or its
    // message at DATA or at the end of the data) for now and passed it on:
    // bit i for server i. Once every server has, its next refusal for now
    // is its own failure.
    quint64 refusedBy = 0;
};

// Recipients waiting for a connection; a few per connection, so the walk
// stays just ahead of the sending and the memory small.
class JobQueue {
  public:
    explicit JobQueue(size_t capacity) : capacity_(capacity) {}
    // Waits up to `ms` for room; false when there is none yet. Once full,
    // the queue takes more only when it has run down to half, so the feeder
    // wakes once per many recipients, not once per recipient.
    bool TryPush(Job& job, int ms) {
        std::unique_lock lock(mu_);
        if (jobs_.size() >= capacity_) full_ = true;
        if (full_ && !roomCv_.wait_for(lock, std::chrono::milliseconds(ms),
                                       [&] { return jobs_.size() <= capacity_ / 2; }))
            return false;
        full_ = false;
        jobs_.push_back(std::move(job));
        if (idle_ > 0) jobsCv_.notify_one();
        return true;
    }
    // The next recipient; nothing once the queue is closed and empty, or
    // when `halt` turns true.
    std::optional<Job> Take(const std::function<bool()>& halt) {
        std::unique_lock lock(mu_);
        for (;;) {
            if (halt()) return std::nullopt;
            if (!jobs_.empty()) {
                Job j = std::move(jobs_.front());
                jobs_.pop_front();
                if (full_ && jobs_.size() <= capacity_ / 2) roomCv_.notify_one();
                return j;
            }
            if (closed_) return std::nullopt;
            ++idle_;
            jobsCv_.wait_for(lock, std::chrono::milliseconds(50));
            --idle_;
        }
    }
    // A recipient a server refused for now goes first to the next connection.
    void PutBack(Job job) {
        const std::lock_guard lock(mu_);
        jobs_.push_front(std::move(job));
        jobsCv_.notify_one();
    }
    void Close() {
        const std::lock_guard lock(mu_);
        closed_ = true;
        jobsCv_.notify_all();
    }
    void WakeAll() {
        jobsCv_.notify_all();
        roomCv_.notify_all();
    }

  private:
    std::mutex mu_;
    std::condition_variable jobsCv_, roomCv_;
    std::deque<Job> jobs_;
    size_t capacity_;
    bool full_ = false;  // the feeder waits for the queue to run down to half
    int idle_ = 0;       // connections waiting for a recipient
    bool closed_ = false;
};

// What a connection reports to the window, collected until the run's thread
// passes it on (the observer lives on that thread).
struct Report {
    enum Kind { Session, List, State } kind;
    int connection;  // from 1; 0 for the run's own lines
    QString text;
};

}  // namespace

class SendRun::Parallel {
  public:
    explicit Parallel(SendRun& run)
        : run_(run), queue_(size_t(std::clamp(run.m_.Connections, 1, 16)) * 16) {
        if (!run.m_.Relays.isEmpty()) {
            QElapsedTimer* clock = &clock_;
            clock_.start();
            pool_ = std::make_unique<RelayPool>(
                run.m_, [clock] { return clock->elapsed(); }, run.env_.relayRestMs);
        }
    }
    Step Walk();

  private:
    friend class SendRun;
    class Connection;
    bool Halt() const { return run_.Stop() || ending_.load() != 0; }
    void EndBy(Step how) {
        int none = 0;
        ending_.compare_exchange_strong(none, how == Step::StopUser ? 1 : 2);
        queue_.WakeAll();
    }
    // A session line: logged and queued for the window in one step, so both
    // show the lines of all connections in the same order.
    void Line(int connection, const QString& line) {
        const std::lock_guard lock(run_.records_);
        run_.SessionLogOnly(line);
        Post({Report::Session, connection, line});
    }
    // What a connection does now; only the latest counts, so the window gets
    // it at its next delivery, not every change.
    void State(int connection, const QString& text) {
        const std::lock_guard lock(reportsMu_);
        if (size_t(connection) >= states_.size()) states_.resize(size_t(connection) + 1);
        states_[size_t(connection)] = {text, true};
    }
    void Post(Report r) {
        const std::lock_guard lock(reportsMu_);
        reports_.push_back(std::move(r));
    }
    // Passes the connections' reports to the observer, and lets events run.
    void Deliver();
    bool Feed(Job& job);
    // A connection has ended: wakes the run's thread waiting in WaitForEnd.
    void ConnectionEnded() {
        const std::lock_guard lock(endedMu_);
        ++ended_;
        endedCv_.notify_all();
    }
    // Waits up to `ms` for all `n` connections to end; true once they have.
    bool WaitForEnd(int n, int ms) {
        std::unique_lock lock(endedMu_);
        return endedCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ended_ >= n; });
    }

    SendRun& run_;
    JobQueue queue_;
    QElapsedTimer clock_;
    std::unique_ptr<RelayPool> pool_;  // with further servers only
    std::atomic<int> ending_{0};       // 1: stopped by the user, 2: ended by an error
    std::mutex reportsMu_;
    std::vector<Report> reports_;
    std::vector<std::pair<QString, bool>> states_;  // per connection: text, not yet shown
    std::mutex endedMu_;
    std::condition_variable endedCv_;
    int ended_ = 0;  // connections that have ended
};

class SendRun::Parallel::Connection : private mail::SessionOutput {
  public:
    Connection(Parallel& p, int index) : p_(p), run_(p.run_), index_(index), m_(p.run_.m_) {
        tag_ = QLatin1Char('[') + QString::number(index) + QStringLiteral("] ");
    }
    void Main();

  private:
    // mail::SessionOutput
    void SessionLine(const QString& line) override {
        note_.Note(line);
        p_.Line(index_, tag_ + line);
    }
    void ListLine(const QString& line) override { p_.Post({Report::List, index_, tag_ + line}); }
    void Status(const QString& text) override { p_.State(index_, text); }
    void WriteLError(const QString& text) override { run_.WriteLError(text); }

    bool Connect();
    bool ConnectTo(int server);
    bool Reconnect();
    // A pool's server answered 4xx before taking anything of this GroupLet
    // (or 421 at any time): it rests, the recipients go back to the queue
    // for another server, and this connection moves on.
    bool RefusedForNow(bool connectionUp) const;
    // A pool's server answered 421 or another 4xx to DATA or to the end of
    // the data: it refused the whole transaction for now, after it had
    // accepted the envelope, and took no message. Not so when the connection
    // was lost before the reply (the server may have taken the message).
    bool DataRefusedForNow() const;
    // Rests the server, puts the recipients of the open bulk transaction
    // (then `job`, when given) back in the queue, first in line, and moves
    // this connection on to another server.
    Step Failover(Job* job);
    // Rests the server this connection is on, with a session line.
    void RestServer();
    // True when every server of the pool has refused, for now, a recipient
    // with these marks (Job::refusedBy): its next refusal for now is
    // recorded as its own failure, and the server neither rests for it nor
    // passes it on.
    bool Spent(quint64 refusedBy) const { return p_.pool_ && p_.pool_->RefusedByAll(refusedBy); }
    // The mark of this connection's server in Job::refusedBy.
    quint64 ServerBit() const { return server_ < 64 ? quint64(1) << server_ : 0; }
    // Records the recipient as failed with the reply in `note_`.
    void Fail(const Job& job) {
        Count(&RunCounters::errors);
        run_.LogFailure(job.address, job.record, note_, Connected());
    }
    // Records the held recipient, if any, as failed with its own reply.
    void RecordHeld();
    // Raises the run's error when the pool has given up.
    void GiveUp();
    // Starts a bulk transaction (right after a connect); a pool's server
    // that refuses the sender for now rests and the next one is tried.
    Step StartBulk(bool continuation);
    int Limit() const {
        return p_.pool_ ? p_.pool_->PerConnection(server_, m_.GroupLetLimit) : m_.GroupLetLimit;
    }
    bool BeginBulk(bool continuation) {
        transport_->StartTransaction();
        return transport_->GiveSender(continuation);
    }
    Step SendPersonal(Job& job);
    Step SendBulk(Job& job);
    // Sends the bulk batch. `movedOn` turns true when a pool's server refused
    // it for now: its recipients are back in the queue and this connection
    // is on another server with a new transaction begun.
    Step SendBatch(bool& movedOn);
    Step PauseAndReconnect();
    bool Connected() const { return transport_ && transport_->IsConnected(); }
    void Count(qint64 RunCounters::*counter, qint64 by = 1) {
        const std::lock_guard lock(run_.records_);
        run_.counters_.*counter += by;
    }

    Parallel& p_;
    SendRun& run_;
    int index_;
    QString tag_;
    // The connection's own copy: a session switches delivery status
    // notification off in it when the server does not offer it.
    mail::OutboundMessage m_;
    std::unique_ptr<RunTransport> transport_;
    std::unique_ptr<mail::MessageBuilder> builder_;
    ReplyNote note_;
    int sinceConnect_ = 0;
    int server_ = 0;        // the pool's server of this connection
    bool tookOne_ = false;  // the server accepted something since the connect
    QStringList batch_;
    QList<qint64> batchRecords_;
    QList<quint64> batchRefused_;  // Job::refusedBy of each recipient of batch_
    // Personal mode over a pool: a recipient this server refused for now
    // after it took a message of the GroupLet, with the reply. Refused alone
    // it is that recipient's failure; when the next recipient is refused for
    // now too, the server refuses the rest and both go to another server.
    std::optional<Job> held_;
    ReplyNote heldNote_;
};

bool SendRun::Parallel::Connection::ConnectTo(int server) {
    if (p_.pool_) {
        // This connection's copy of the message names the chosen server.
        const mail::RelayServer& s = p_.pool_->Server(server);
        m_.ServerHost = s.host;
        m_.ServerPort = s.port;
        m_.ImplicitTls = s.implicitTls;
        m_.SmtpAuthOn = !s.user.isEmpty();
        m_.AuthUser = s.user;
        m_.AuthPassword = s.password;
        // POP before SMTP belongs to the main server only.
        m_.PopBeforeSmtpOn = server == 0 && run_.m_.PopBeforeSmtpOn;
    }
    server_ = server;
    tookOne_ = false;
    sinceConnect_ = 0;
    if (!transport_->ConnectNow()) {
        const std::lock_guard lock(run_.records_);
        if (run_.rejected_.IsNull()) run_.rejected_ = transport_->LastRejectedCertificate();
        return false;
    }
    return true;
}

// Connects for a new GroupLet: to the one server, or to the pool's choice,
// passing over servers that refuse to connect while others are left.
bool SendRun::Parallel::Connection::Connect() {
    // A held recipient belongs to the connection it was refused on.
    RecordHeld();
    if (!p_.pool_) return ConnectTo(0);
    RelayPool& pool = *p_.pool_;
    while (!p_.Halt()) {
        const int server = pool.Choose();
        if (server < 0) {
            const qint64 wait = pool.WaitMs();
            if (wait < 0) {
                GiveUp();
                return false;
            }
            Status(QStringLiteral("Waiting for a server: ") +
                   core::FormatDuration(int((wait + 999) / 1000)));
            QThread::msleep(ulong(std::clamp<qint64>(wait, 1, 100)));
            continue;
        }
        if (ConnectTo(server)) {
            pool.Connected(server);
            return true;
        }
        pool.Rest(server, true);
        SessionLine(QStringLiteral("Server ") + m_.ServerHost + QLatin1Char(':') + m_.ServerPort +
                    QStringLiteral(" rests; its GroupLets go to the other servers"));
    }
    return false;
}

bool SendRun::Parallel::Connection::RefusedForNow(bool connectionUp) const {
    if (!p_.pool_ || p_.pool_->Size() < 2) return false;
    if (note_.code == 421) return true;
    if (note_.code >= 400 && note_.code < 500) return !tookOne_;
    // Gone before it answered anything of this GroupLet.
    return !connectionUp && !tookOne_ && note_.code == 0;
}

bool SendRun::Parallel::Connection::DataRefusedForNow() const {
    if (!p_.pool_ || p_.pool_->Size() < 2) return false;
    return note_.code >= 400 && note_.code < 500;
}

// The pool gave up: every server refused to connect or refused the mail,
// round after round, with no message accepted in between. The recipients
// not yet mailed stay out of sent.log, so a run with it as the block file
// mails just them.
void SendRun::Parallel::Connection::GiveUp() {
    // The reason first: "LError" keeps the start of a long text.
    QString why = QStringLiteral(
                      "No server of the pool takes the mail: each refused %1 times in a row, "
                      "none accepted")
                      .arg(RelayPool::kRoundsWithoutProgress);
    if (note_.code >= 400)
        why += QStringLiteral(" (last reply: ") + QString::number(note_.code) + QLatin1Char(' ') +
               note_.text + QLatin1Char(')');
    why += QStringLiteral("; the recipients not in sent.log were not mailed");
    run_.RaiseError(why, note_.code >= 400 ? note_.code : 0);
}

void SendRun::Parallel::Connection::RecordHeld() {
    if (!held_) return;
    Count(&RunCounters::errors);
    run_.LogFailure(held_->address, held_->record, heldNote_, true);
    held_.reset();
}

void SendRun::Parallel::Connection::RestServer() {
    p_.pool_->Rest(server_, false);
    SessionLine(QStringLiteral("Server ") + m_.ServerHost + QLatin1Char(':') + m_.ServerPort +
                QStringLiteral(" refused the GroupLet for now (") + QString::number(note_.code) +
                QStringLiteral("): it rests; its recipients go to another server"));
}

SendRun::Step SendRun::Parallel::Connection::StartBulk(bool continuation) {
    for (;;) {
        note_.Reset();
        if (BeginBulk(continuation)) return Step::Next;
        // A pool's server that refuses the sender for now rests, as in
        // personal mode; the transaction starts on another server.
        if (!RefusedForNow(Connected())) return Step::StopError;
        RestServer();
        transport_->AbortConnection();
        if (!Connect()) return p_.Halt() ? Step::StopUser : Step::StopError;
        continuation = false;
    }
}

SendRun::Step SendRun::Parallel::Connection::Failover(Job* job) {
    RestServer();
    // The recipients it had not taken go back, the current one first.
    for (qsizetype i = batch_.size() - 1; i >= 0; --i) {
        Job back;
        back.address = batch_[i];
        back.record = batchRecords_.value(i);
        back.refusedBy = batchRefused_.value(i);
        p_.queue_.PutBack(std::move(back));
    }
    batch_.clear();
    batchRecords_.clear();
    batchRefused_.clear();
    if (job) p_.queue_.PutBack(std::move(*job));
    // A held recipient goes first, ahead of the one refused after it.
    if (held_) {
        p_.queue_.PutBack(std::move(*held_));
        held_.reset();
    }
    transport_->AbortConnection();
    if (!Connect()) return p_.Halt() ? Step::StopUser : Step::StopError;
    return m_.BulkMode ? StartBulk(false) : Step::Next;
}

// The connection was found closed: connect again; in bulk mode start a new
// transaction and give it the recipients the lost one had accepted.
bool SendRun::Parallel::Connection::Reconnect() {
    if (!Connect()) return false;
    if (!m_.BulkMode) return true;
    if (StartBulk(false) != Step::Next) return false;
    const QStringList pending = std::exchange(batch_, {});
    const QList<qint64> records = std::exchange(batchRecords_, {});
    const QList<quint64> refused = std::exchange(batchRefused_, {});
    for (qsizetype i = 0; i < pending.size(); ++i) {
        note_.Reset();
        if (transport_->GiveRecipient(pending[i]).accepted) {
            batch_.append(pending[i]);
            batchRecords_.append(records.value(i));
            batchRefused_.append(refused.value(i));
        } else {
            Count(&RunCounters::errors);
            run_.LogFailure(pending[i], records.value(i), note_, Connected());
        }
    }
    return true;
}

SendRun::Step SendRun::Parallel::Connection::SendPersonal(Job& job) {
    note_.Reset();
    EnvelopeResult r = transport_->PersonalEnvelope(job.address);
    if (r != EnvelopeResult::Accepted && !Connected()) {
        // The connection went away before the server answered: connect again
        // and give this recipient once more.
        if (!Reconnect()) {
            run_.Journal(job.address, job.record, Outcome::ConnectionLost, note_);
            return p_.Halt() ? Step::StopUser : Step::StopError;
        }
        note_.Reset();
        r = transport_->PersonalEnvelope(job.address);
    }
    // A 4xx to this recipient's RCPT of one every server refused for now
    // already: its own failure, and the server does not rest for it.
    const bool spent = r == EnvelopeResult::Refused && note_.code >= 400 && note_.code < 500 &&
                       Spent(job.refusedBy);
    if (r != EnvelopeResult::Accepted && RefusedForNow(Connected()) && !spent) {
        // Marked only when the recipient itself was refused, not the sender
        // nor a connection gone before any answer.
        if (r == EnvelopeResult::Refused && note_.code != 0) job.refusedBy |= ServerBit();
        return Failover(&job);
    }
    if (r == EnvelopeResult::SenderRefused) return Step::StopError;
    if (r == EnvelopeResult::Refused && note_.code >= 400 && note_.code < 500 && !spent &&
        p_.pool_ && p_.pool_->Size() >= 2) {
        // Refused for now after the server took a message of this GroupLet:
        // held until the next recipient shows whether it refuses the rest.
        job.refusedBy |= ServerBit();
        if (held_) return Failover(&job);
        held_ = std::move(job);
        heldNote_ = note_;
        return Step::Next;
    }
    // The held recipient was refused alone; a spent one refused after it
    // tells nothing about the server, so it waits for the next.
    if (!spent) RecordHeld();
    if (r == EnvelopeResult::Accepted) {
        Status(QStringLiteral("Sending Mail Message"));
        if (transport_->Transfer(*builder_, &job.fields, {job.address})) {
            Count(&RunCounters::sentTo);
            if (!run_.LogSent(job.address, job.record, note_)) return Step::StopError;
            ++sinceConnect_;
            tookOne_ = true;
            if (p_.pool_) p_.pool_->Sent(server_);
        } else if (DataRefusedForNow() && !Spent(job.refusedBy)) {
            // Refused for now after the envelope (421 / 4xx to DATA or to
            // the end of the data): the message goes through another server,
            // unless every server refused it already (then it fails below).
            job.refusedBy |= ServerBit();
            return Failover(&job);
        } else {
            Count(&RunCounters::errors);
            run_.LogFailure(job.address, job.record, note_, Connected());
        }
    } else {
        Count(&RunCounters::errors);
        run_.LogFailure(job.address, job.record, note_, Connected());
    }
    const bool atLimit = p_.pool_ && !p_.pool_->UnderLimit(server_);
    if ((Limit() > 0 && sinceConnect_ == Limit()) || atLimit) {
        transport_->EndConnection(EndVariant::AfterGroupLet);
        if (atLimit && !(Limit() > 0 && sinceConnect_ == Limit()))
            return Connect() ? Step::Next : (p_.Halt() ? Step::StopUser : Step::StopError);
        return PauseAndReconnect();
    }
    return Step::Next;
}

SendRun::Step SendRun::Parallel::Connection::SendBulk(Job& job) {
    note_.Reset();
    RecipientResult r = transport_->GiveRecipient(job.address);
    if (!r.accepted && r.replyCode == 0 && !Connected()) {
        if (!Reconnect()) {
            run_.Journal(job.address, job.record, Outcome::ConnectionLost, note_);
            return p_.Halt() ? Step::StopUser : Step::StopError;
        }
        note_.Reset();
        r = transport_->GiveRecipient(job.address);
    }
    if (r.accepted) {
        batch_.append(job.address);
        batchRecords_.append(job.record);
        batchRefused_.append(job.refusedBy);
        tookOne_ = true;
    } else if (RefusedForNow(Connected()) && (note_.code == 421 || batch_.isEmpty())) {
        if (note_.code == 0) return Failover(&job);
        // A recipient every server refused for now already fails here; a
        // 421 still moves the open transaction on.
        if (!Spent(job.refusedBy)) {
            job.refusedBy |= ServerBit();
            return Failover(&job);
        }
        Fail(job);
        if (note_.code == 421 && !batch_.isEmpty()) return Failover(nullptr);
    } else {
        Count(&RunCounters::errors);
        run_.LogFailure(job.address, job.record, note_, Connected());
    }
    if (Limit() > 0 && batch_.size() == Limit()) {
        bool movedOn = false;
        const Step s = SendBatch(movedOn);
        if (s != Step::Next || movedOn) return s;
        transport_->EndConnection(EndVariant::AfterBulkBatch);
        const Step again = PauseAndReconnect();
        if (again != Step::Next) return again;
        return StartBulk(true);
    }
    return Step::Next;
}

SendRun::Step SendRun::Parallel::Connection::SendBatch(bool& movedOn) {
    Status(QStringLiteral("Sending Mail Message"));
    note_.Reset();
    const bool ok = transport_->Transfer(*builder_, nullptr, batch_);
    if (!ok && DataRefusedForNow()) {
        // 421 / 4xx to DATA or to the end of the data: the server took
        // nothing of the batch; the same recipients go through another
        // server, but those every server refused for now already fail here.
        const QStringList batch = std::exchange(batch_, {});
        const QList<qint64> records = std::exchange(batchRecords_, {});
        const QList<quint64> refused = std::exchange(batchRefused_, {});
        for (qsizetype i = 0; i < batch.size(); ++i) {
            Job job;
            job.address = batch[i];
            job.record = records.value(i);
            job.refusedBy = refused.value(i);
            if (Spent(job.refusedBy)) {
                Fail(job);
            } else {
                batch_.append(job.address);
                batchRecords_.append(job.record);
                batchRefused_.append(job.refusedBy | ServerBit());
            }
        }
        // All failed: as a failed batch, the server does not rest.
        if (batch_.isEmpty()) return Step::Next;
        movedOn = true;
        return Failover(nullptr);
    }
    const QStringList batch = std::exchange(batch_, {});
    const QList<qint64> records = std::exchange(batchRecords_, {});
    batchRefused_.clear();
    if (ok) {
        if (p_.pool_)
            for (qsizetype i = 0; i < batch.size(); ++i) p_.pool_->Sent(server_);
        Count(&RunCounters::sentTo, batch.size());
        for (qsizetype i = 0; i < batch.size(); ++i)
            if (!run_.LogSent(batch[i], records.value(i), note_)) return Step::StopError;
    } else {
        Count(&RunCounters::errors, batch.size());
        for (qsizetype i = 0; i < batch.size(); ++i)
            run_.LogFailure(batch[i], records.value(i), note_, Connected());
    }
    return Step::Next;
}

// After a GroupLet, once the connection is ended: flush the logs, pause this
// connection (the others go on), then connect again.
SendRun::Step SendRun::Parallel::Connection::PauseAndReconnect() {
    {
        const std::lock_guard lock(run_.records_);
        run_.logs_.Sync();
        run_.journal_.Sync();
    }
    const int index = m_.GroupLetPauseIndex;
    if (const QString line = PauseLine(index); !line.isEmpty()) {
        SessionLine(line);
        const qint64 total = run_.env_.pauseMilliseconds(index);
        QElapsedTimer clock;
        clock.start();
        while (!p_.Halt()) {
            const qint64 left = total - clock.elapsed();
            if (left <= 0) break;
            Status(QStringLiteral("Paused: Will Resume in ") +
                   core::FormatDuration(int((left + 999) / 1000)));
            QThread::msleep(ulong(std::min<qint64>(left, 100)));
        }
    }
    if (p_.Halt()) return Step::StopUser;
    Status(QStringLiteral("Re-connecting To Server"));
    if (!Connect()) return p_.Halt() ? Step::StopUser : Step::StopError;
    return p_.Halt() ? Step::StopUser : Step::Next;
}

void SendRun::Parallel::Connection::Main() {
    mail::SessionOutput& out = *this;
    if (run_.env_.makeTransport) {
        transport_ = run_.env_.makeTransport(m_, out);
    } else {
        mail::ConnectionOptions options = run_.env_.connection;
        if (!options.trust && !run_.env_.certificateFile.isEmpty()) options.trust = &run_.trust_;
        options.pump = [this] {
            if (p_.Halt() && transport_) transport_->StopSending();
        };
        transport_ =
            std::make_unique<SmtpTransport>(m_, out, options, [this] { return p_.Halt(); });
    }
    mail::BuildEnvironment build = run_.env_.build;
    if (auto makeId = run_.makeMessageId_) {
        build.messageId = [this, makeId](const QString& sender) {
            const QByteArray id = makeId(sender);
            note_.messageId = QString::fromLatin1(id);
            return id;
        };
    }
    builder_ = std::make_unique<mail::MessageBuilder>(m_, out, build);
    builder_->ResetCacheVars();

    Step step = Step::Next;
    try {
        if (!Connect()) {
            step = p_.Halt() ? Step::StopUser : Step::StopError;
        } else if (m_.BulkMode) {
            step = StartBulk(false);
        }
        for (bool more = true; more;) {
            more = false;
            while (step == Step::Next) {
                std::optional<Job> job = p_.queue_.Take([this] { return p_.Halt(); });
                if (!job) break;
                if (!Connected() && !Reconnect()) {
                    run_.Journal(job->address, job->record, Outcome::ConnectionLost, note_);
                    step = p_.Halt() ? Step::StopUser : Step::StopError;
                    break;
                }
                step = m_.BulkMode ? SendBulk(*job) : SendPersonal(*job);
            }
            if (step == Step::Next && p_.Halt()) step = Step::StopUser;
            // The queue is done: the last bulk batch goes out. When a server
            // refused it for now, its recipients are back in the queue (the
            // other connections may have ended): take them again.
            if (step == Step::Next && m_.BulkMode && !batch_.isEmpty()) {
                if (Connected() || Reconnect())
                    step = SendBatch(more);
                else
                    step = p_.Halt() ? Step::StopUser : Step::StopError;
            }
        }
    } catch (const mail::RecipientReadError& e) {
        run_.RaiseError(QString::fromStdString(e.what()), e.number);
        step = Step::StopError;
    } catch (const std::exception& e) {
        run_.RaiseError(QString::fromLocal8Bit(e.what()), 51);
        step = Step::StopError;
    }
    // The connection takes no more recipients: one held is its own failure.
    RecordHeld();
    if (step == Step::Next) {
        if (Connected()) transport_->EndConnection(EndVariant::AfterGroupLet);
        Status(QStringLiteral("Done"));
    } else {
        // Recipients accepted into a bulk transaction that never went out.
        for (qsizetype i = 0; i < batch_.size(); ++i)
            run_.Journal(batch_[i], batchRecords_.value(i), Outcome::ConnectionLost, note_);
        batch_.clear();
        batchRecords_.clear();
        batchRefused_.clear();
        transport_->AbortConnection();
        Status(step == Step::StopUser ? QStringLiteral("Stopped")
                                      : QStringLiteral("Stopped by error"));
        p_.EndBy(step == Step::StopUser ? Step::StopUser : Step::StopError);
    }
    transport_.reset();
    builder_.reset();
    p_.ConnectionEnded();
}

void SendRun::Parallel::Deliver() {
    std::vector<Report> now;
    {
        const std::lock_guard lock(reportsMu_);
        now.swap(reports_);
        for (size_t i = 0; i < states_.size(); ++i) {
            if (!states_[i].second) continue;
            states_[i].second = false;
            now.push_back({Report::State, int(i), states_[i].first});
        }
    }
    for (const Report& r : now) {
        switch (r.kind) {
            case Report::Session:
                run_.obs_.SessionLine(r.text);
                break;
            case Report::List:
                run_.obs_.ListLine(r.text);
                break;
            case Report::State:
                run_.obs_.ConnectionState(r.connection, r.text);
                break;
        }
    }
    run_.Publish();
    run_.Pump();
    if (run_.Stop()) queue_.WakeAll();
}

// Hands one recipient to the queue, passing the reports on while it waits.
bool SendRun::Parallel::Feed(Job& job) {
    while (!queue_.TryPush(job, 25)) {
        run_.obs_.Status(QStringLiteral("Sending over ") +
                         QString::number(std::clamp(run_.m_.Connections, 1, 16)) +
                         QStringLiteral(" connections"));
        Deliver();
        if (Halt()) return false;
    }
    return true;
}

SendRun::Step SendRun::Parallel::Walk() {
    SendRun& r = run_;
    const int n = std::clamp(r.m_.Connections, 1, 16);
    r.obs_.Status(QStringLiteral("Connecting to ") + r.m_.ServerHost);
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::thread> threads;
    for (int i = 1; i <= n; ++i) {
        connections.push_back(std::make_unique<Connection>(*this, i));
        threads.emplace_back([c = connections.back().get()] { c->Main(); });
    }
    r.obs_.ElapsedTimer(true);

    Step step = Step::Next;
    try {
        QElapsedTimer sinceDelivery;
        sinceDelivery.start();
        while (!Halt()) {
            if (sinceDelivery.elapsed() >= 50) {
                Deliver();
                sinceDelivery.restart();
            }
            {
                const std::lock_guard lock(r.records_);
                ++r.counters_.position;
            }
            const QString address =
                r.cursor_->Deleted()
                    ? QString()
                    : QString::fromStdString(r.cursor_->box.Field("EmailAddress").ToText())
                          .trimmed();
            if (r.Screen(address, address.toLower())) {
                Job job;
                job.address = address;
                job.record = r.RecordNumber();
                if (!r.m_.BulkMode) {
                    const sendrun::RecBoxRecipient record(r.cursor_->box);
                    for (const char* f : kMessageFields) {
                        const QString name = QString::fromLatin1(f);
                        job.fields.Set(name, record.Field(name));
                    }
                }
                if (!Feed(job)) break;
            }
            if (r.cursor_->AtEnd()) break;
            if (r.m_.PartialSend && r.cursor_->box.Record() >= r.m_.PartialEnd - 1) {
                r.SessionLine(QStringLiteral("** Partial Send Complete at Recipient # ") +
                              QString::number(r.m_.PartialEnd));
                break;
            }
            r.cursor_->MoveNext();
        }
    } catch (const recbox::RecBoxError& e) {
        r.RaiseError(QString::fromStdString(e.Description()), e.Number());
        step = Step::StopError;
    } catch (const mail::RecipientReadError& e) {
        r.RaiseError(QString::fromStdString(e.what()), e.number);
        step = Step::StopError;
    }
    if (step == Step::StopError) EndBy(Step::StopError);
    queue_.Close();
    if (!Halt())
        r.obs_.Status(QStringLiteral("Sending over ") + QString::number(n) +
                      QStringLiteral(" connections"));
    // Wait for the connections, passing their reports on; the last one to
    // end wakes this thread at once.
    for (bool ended = false; !ended;) {
        Deliver();
        ended = WaitForEnd(n, 20);
    }
    for (std::thread& t : threads) t.join();
    Deliver();
    r.obs_.ElapsedTimer(false);
    const int ending = ending_.load();
    if (ending == 2) return Step::StopError;
    if (ending == 1 || r.Stop()) return Step::StopUser;
    return Step::Complete;
}

void SendRun::SessionLineOfParallel(const QString& line) {
    parallel_->Line(0, line);
}

SendRun::Step SendRun::SendParallel() {
    // The builders of the connections read the message at once.
    if (m_.TextEncodingName == QLatin1String("printed"))
        m_.TextEncodingName = QStringLiteral("print");
    if (m_.HtmlEncodingName == QLatin1String("printed"))
        m_.HtmlEncodingName = QStringLiteral("print");
    if (!env_.connection.trust && !env_.certificateFile.isEmpty()) {
        trust_ = {};
        trust_.Load(env_.certificateFile);  // none accepted yet: no file
    }
    Parallel p(*this);
    parallel_ = &p;
    const Step step = p.Walk();
    parallel_ = nullptr;
    return step;
}

}  // namespace sendrun
