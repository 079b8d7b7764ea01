#include "Engine.h"

#include <QThread>

#include "RunCursor.h"
#include "core/Helpers.h"
#include "recbox/RecBox.h"

namespace sendrun {

namespace {
// The fields a message can use: the merge tokens and the personal
// attachments.
const QLatin1StringView kMessageFields[RecordFields::kCount] = {
    QLatin1StringView("EmailAddress"), QLatin1StringView("Title"),
    QLatin1StringView("FirstName"),    QLatin1StringView("Initial"),
    QLatin1StringView("LastName"),     QLatin1StringView("Address1"),
    QLatin1StringView("Address2"),     QLatin1StringView("City"),
    QLatin1StringView("State"),        QLatin1StringView("Zip"),
    QLatin1StringView("Country"),      QLatin1StringView("Company"),
    QLatin1StringView("JobTitle"),     QLatin1StringView("WEB"),
    QLatin1StringView("Telephone"),    QLatin1StringView("FAX"),
    QLatin1StringView("Field1"),       QLatin1StringView("Field2"),
    QLatin1StringView("Field3"),       QLatin1StringView("Field4")};
}  // namespace

void RecordFields::CopyFrom(const mail::RecipientSource& source) {
    for (int i = 0; i < kCount; ++i) values_[size_t(i)] = source.Field(kMessageFields[i]).trimmed();
}

QString RecordFields::Field(const QString& name) const {
    for (int i = 0; i < kCount; ++i)
        if (name.compare(kMessageFields[i], Qt::CaseInsensitive) == 0) return values_[size_t(i)];
    return QString();
}

void Job::Detach() {
    if (!live) return;
    fields.CopyFrom(*live);
    live = nullptr;
}

// --- the queue ----------------------------------------------------------------------

bool JobQueue::TryPush(Job& job, int ms) {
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

std::optional<Job> JobQueue::Take(const std::function<bool()>& halt,
                                  const std::function<void()>& beforeWait) {
    bool waited = false;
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
        if (!waited && beforeWait) {
            // Outside the lock: it may write to the network.
            waited = true;
            lock.unlock();
            beforeWait();
            lock.lock();
            continue;
        }
        ++idle_;
        jobsCv_.wait_for(lock, std::chrono::milliseconds(50));
        --idle_;
    }
}

void JobQueue::PutBack(Job job) {
    const std::lock_guard lock(mu_);
    jobs_.push_front(std::move(job));
    jobsCv_.notify_one();
}

void JobQueue::Close() {
    const std::lock_guard lock(mu_);
    closed_ = true;
    jobsCv_.notify_all();
}

void JobQueue::WakeAll() {
    jobsCv_.notify_all();
    roomCv_.notify_all();
}

// --- one connection -------------------------------------------------------------------

class SendRun::Engine::Worker : private mail::SessionOutput {
  public:
    Worker(Engine& e, int index);
    ~Worker() override;
    // Connects for the first GroupLet (and begins the first bulk transaction).
    Step Start();
    // Sends recipients until none is left or the run halts; the reply still
    // outstanding is read and recorded before it returns.
    Step Work();
    // Ends the connection: in order after a completed walk, else aborted.
    void End(Step how);
    void SendHeldData() {
        if (transport_) transport_->SendHeldData();
    }
    void StopSending() {
        if (transport_) transport_->StopSending();
    }

  private:
    // A message whose data went or goes out, waiting for its reply.
    struct Flight {
        std::vector<Job> jobs;  // personal: one
        QString messageId;
        bool marked = false;  // listed in the in-flight list
    };

    // mail::SessionOutput
    void SessionLine(const QString& line) override { e_.Line(index_, line); }
    void ListLine(const QString& line) override { e_.ListLine(index_, line); }
    void Status(const QString& text) override { e_.State(index_, text); }
    void WriteLError(const QString& text) override { run_.WriteLError(text); }
    void ElapsedTimer(bool running) override { e_.ElapsedTimer(running); }
    void BusyPointer(bool busy) override { e_.BusyPointer(busy); }

    bool Pool() const { return e_.Pool().Size() >= 2; }
    mail::SmtpReply Reply() {
        mail::SmtpReply r = transport_->LastReply();
        if (r.code >= 400) lastRefusal_ = r;
        return r;
    }
    bool Connected() const { return transport_ && transport_->IsConnected(); }
    Step Halted() const { return e_.Halt() ? Step::StopUser : Step::StopError; }
    Step Failed() const { return run_.errorRaised_ ? Step::StopError : Halted(); }

    bool Connect();
    bool ConnectTo(int server);
    // Before a recipient: a connection ended after its GroupLet pauses, then
    // connects again; a lost one connects again. In bulk mode a transaction
    // is begun and given the recipients a lost one had accepted.
    Step EnsureConnected();
    Step StartBulk(bool continuation);
    Step SendPersonal(Job& job);
    Step SendBulk(Job& job);
    // Sends the bulk batch. `movedOn` turns true when a pool's server refused
    // it for now: its recipients are back in line.
    Step SendBatch(bool& movedOn);
    // Reads and records the reply to the message still outstanding.
    Step Settle();
    // Records one message's outcome. A pool's server that refused it for now
    // after its data (4xx to DATA or to the end) rests and the recipient
    // goes through another server (`failover_`).
    bool Record(Flight& f, bool sent, const mail::SmtpReply& reply);
    // The connection's GroupLet is full, or its server at its hourly limit.
    Step EndGroupLetIfFull();
    void PauseSending();
    // A pool's server refused the GroupLet for now (421 at any point, 4xx
    // before it took anything): it rests, the recipients go back first in
    // line, and the connection moves on to another server.
    bool RefusedForNow(const mail::SmtpReply& r) const;
    Step Failover(Job* job, int code);
    // Messages refused for now after their data go back, first in line.
    void ReturnFailovers() {
        for (auto it = failover_.rbegin(); it != failover_.rend(); ++it) e_.PutBack(std::move(*it));
        failover_.clear();
    }
    void RestServer(int code);
    bool Spent(quint64 refusedBy) const { return Pool() && e_.Pool().RefusedByAll(refusedBy); }
    quint64 ServerBit() const { return server_ < 64 ? quint64(1) << server_ : 0; }
    int Limit() const { return e_.Pool().PerConnection(server_, m_.GroupLetLimit); }
    void RecordHeld();
    void GiveUp();
    void DataWritten();
    Step LostForGood(const Job& job);

    Engine& e_;
    SendRun& run_;
    int index_;
    // The connection's own copy: the session switches delivery status
    // notification off in it, and the pool names its server in it.
    mail::OutboundMessage m_;
    std::unique_ptr<RunTransport> transport_;
    std::unique_ptr<mail::MessageBuilder> builder_;
    QString messageId_;  // of the message built last
    int sinceConnect_ = 0;
    int server_ = 0;
    bool tookOne_ = false;       // the server accepted something since the connect
    bool pauseDue_ = false;      // the GroupLet ended: pause before the next connect
    bool continuation_ = false;  // bulk: the next transaction follows a sent batch
    std::vector<Job> batch_;
    std::optional<Flight> flight_;  // the message whose data goes out
    bool pending_ = false;          // its reply is outstanding (one round trip)
    std::vector<Job> failover_;     // refused for now after the data: for another server
    std::optional<Job> held_;       // personal over a pool: refused for now after a message
    mail::SmtpReply heldReply_;
    mail::SmtpReply lastRefusal_;
};

SendRun::Engine::Worker::Worker(Engine& e, int index)
    : e_(e), run_(e.Run_()), index_(index), m_(e.Run_().m_) {}

SendRun::Engine::Worker::~Worker() = default;

void SendRun::Engine::Worker::DataWritten() {
    if (!flight_ || flight_->marked) return;
    flight_->marked = true;
    QStringList addresses;
    QList<qint64> records;
    for (const Job& j : flight_->jobs) {
        addresses << j.address;
        records << j.record;
    }
    run_.recorder_.DataOut(addresses, records);
}

bool SendRun::Engine::Worker::ConnectTo(int server) {
    if (Pool()) {
        // This connection's copy of the message names the chosen server.
        const mail::RelayServer& s = e_.Pool().Server(server);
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
        const std::lock_guard lock(run_.recorder_.Mutex());
        if (run_.rejected_.IsNull()) run_.rejected_ = transport_->LastRejectedCertificate();
        return false;
    }
    return true;
}

// Connects for a new GroupLet: to the one server, or to the pool's choice,
// passing over servers that refuse to connect while others are left.
bool SendRun::Engine::Worker::Connect() {
    // A held recipient belongs to the connection it was refused on.
    RecordHeld();
    if (!Pool()) return ConnectTo(0);
    RelayPool& pool = e_.Pool();
    while (!e_.Halt()) {
        const int server = pool.Choose();
        if (server < 0) {
            const qint64 wait = pool.WaitMs();
            if (wait < 0) {
                GiveUp();
                return false;
            }
            Status(QStringLiteral("Waiting for a server: ") +
                   core::FormatDuration(int((wait + 999) / 1000)));
            e_.Pump();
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

// The pool gave up: every server refused to connect or refused the mail,
// round after round, with no message accepted in between. The recipients
// not yet mailed stay out of sent.log, so a resume mails just them.
void SendRun::Engine::Worker::GiveUp() {
    // The reason first: "LError" keeps the start of a long text.
    QString why = QStringLiteral(
                      "No server of the pool takes the mail: each refused %1 times in a row, "
                      "none accepted")
                      .arg(RelayPool::kRoundsWithoutProgress);
    const int code = lastRefusal_.code;
    if (code >= 400)
        why += QStringLiteral(" (last reply: ") + QString::number(code) + QLatin1Char(' ') +
               lastRefusal_.text + QLatin1Char(')');
    why += QStringLiteral("; the recipients not in sent.log were not mailed");
    run_.RaiseError(why, code >= 400 ? code : 0);
}

void SendRun::Engine::Worker::RecordHeld() {
    if (!held_) return;
    run_.recorder_.Failed(held_->address, held_->record, heldReply_, QString());
    held_.reset();
}

void SendRun::Engine::Worker::RestServer(int code) {
    e_.Pool().Rest(server_, false);
    SessionLine(QStringLiteral("Server ") + m_.ServerHost + QLatin1Char(':') + m_.ServerPort +
                QStringLiteral(" refused the GroupLet for now (") + QString::number(code) +
                QStringLiteral("): it rests; its recipients go to another server"));
}

bool SendRun::Engine::Worker::RefusedForNow(const mail::SmtpReply& r) const {
    if (!Pool()) return false;
    if (r.code == 421) return true;
    if (r.Transient()) return !tookOne_;
    // Gone before it answered anything of this GroupLet.
    return r.connectionLost && !tookOne_ && r.code == 0;
}

SendRun::Step SendRun::Engine::Worker::StartBulk(bool continuation) {
    for (;;) {
        transport_->StartTransaction();
        if (transport_->GiveSender(continuation)) return Step::Next;
        // A pool's server that refuses the sender for now rests, as in
        // personal mode; the transaction starts on another server.
        const mail::SmtpReply r = Reply();
        if (!RefusedForNow(r)) return Step::StopError;
        RestServer(r.code);
        transport_->AbortConnection();
        if (!Connect()) return Failed();
        continuation = false;
    }
}

SendRun::Step SendRun::Engine::Worker::Failover(Job* job, int code) {
    RestServer(code);
    // The recipients it had not taken go back, the current one first.
    for (auto it = batch_.rbegin(); it != batch_.rend(); ++it) e_.PutBack(std::move(*it));
    batch_.clear();
    if (job) e_.PutBack(std::move(*job));
    // A held recipient goes first, ahead of the one refused after it.
    if (held_) {
        e_.PutBack(std::move(*held_));
        held_.reset();
    }
    // A message settled as the connection ends may be refused for now too.
    transport_->AbortConnection();
    ReturnFailovers();
    pauseDue_ = false;
    continuation_ = false;
    return Step::Next;  // the next recipient connects to another server
}

SendRun::Step SendRun::Engine::Worker::EnsureConnected() {
    if (Connected()) return Step::Next;
    if (pauseDue_) {
        // The GroupLet ended: flush the logs, pause, then connect again.
        pauseDue_ = false;
        run_.recorder_.Sync();
        PauseSending();
        if (e_.Halt()) return Step::StopUser;
        Status(QStringLiteral("Re-connecting To Server"));
    }
    if (!Connect()) return Failed();
    e_.Pump();
    if (e_.Halt()) return Step::StopUser;
    if (!m_.BulkMode) return Step::Next;
    const Step s = StartBulk(std::exchange(continuation_, false));
    if (s != Step::Next) return s;
    // The recipients the lost transaction had accepted, again.
    std::vector<Job> pending = std::exchange(batch_, {});
    for (Job& j : pending) {
        if (transport_->GiveRecipient(j.address).accepted) {
            tookOne_ = true;
            batch_.push_back(std::move(j));
        } else {
            run_.recorder_.Failed(j.address, j.record, Reply(), QString());
        }
    }
    e_.Publish();
    return Step::Next;
}

SendRun::Step SendRun::Engine::Worker::LostForGood(const Job& job) {
    const Step s = Failed();
    // Given up without an answer: the journal says so.
    if (s == Step::StopError)
        run_.recorder_.Journal(job.address, job.record, Outcome::ConnectionLost);
    return s;
}

SendRun::Step SendRun::Engine::Worker::Start() {
    mail::SessionOutput& out = *this;
    if (run_.env_.makeTransport) {
        transport_ = run_.env_.makeTransport(m_, out);
    } else {
        mail::ConnectionOptions options = run_.env_.connection;
        if (!options.trust && !run_.env_.certificateFile.isEmpty()) options.trust = &run_.trust_;
        auto outer = options.pump;
        options.pump = [this, outer] {
            if (outer) outer();
            e_.PumpDuringWait();
            if (e_.Halt() && transport_) transport_->StopSending();
        };
        transport_ =
            std::make_unique<SmtpTransport>(m_, out, options, [this] { return e_.Halt(); });
    }
    // Personal messages are recorded when their reply arrives, which may be
    // together with the replies to the next envelope; the in-flight list
    // learns of each message before its data goes onto the wire.
    if (!m_.BulkMode) transport_->SetSettle([this] { Settle(); });
    transport_->SetDataWritten([this] { DataWritten(); });
    mail::BuildEnvironment build = run_.env_.build;
    if (auto makeId = run_.makeMessageId_) {
        build.messageId = [this, makeId](const QString& sender) {
            const QByteArray id = makeId(sender);
            messageId_ = QString::fromLatin1(id);
            return id;
        };
    }
    builder_ = std::make_unique<mail::MessageBuilder>(m_, out, build);
    builder_->ResetCacheVars();
    if (!Connect()) return Failed();
    if (m_.BulkMode) return StartBulk(false);
    return Step::Next;
}

SendRun::Step SendRun::Engine::Worker::Work() {
    Step step = Step::Next;
    try {
        for (bool more = true; more;) {
            more = false;
            while (step == Step::Next) {
                std::optional<Job> job = e_.Take(*this);
                if (!job) break;
                step = EnsureConnected();
                if (step != Step::Next) {
                    step = step == Step::StopError ? LostForGood(*job) : step;
                    break;
                }
                step = m_.BulkMode ? SendBulk(*job) : SendPersonal(*job);
            }
            if (step == Step::Next && e_.Halt()) step = Step::StopUser;
            if (step == Step::Next) step = Settle();
            // The walk is done: the last bulk batch goes out. When a server
            // refused it for now, its recipients are back in line (the other
            // connections may have ended): take them again.
            if (step == Step::Next && m_.BulkMode && !batch_.empty()) {
                step = EnsureConnected();
                if (step == Step::Next) step = SendBatch(more);
            }
            // Personal: messages refused for now after their data, back in
            // line for another server.
            if (step == Step::Next && !failover_.empty()) {
                ReturnFailovers();
                Failover(nullptr, lastRefusal_.code);
                more = true;
            }
        }
    } catch (const mail::RecipientReadError& e) {
        run_.RaiseError(QString::fromStdString(e.what()), e.number);
        step = Step::StopError;
    } catch (const recbox::RecBoxError& e) {
        run_.RaiseError(QString::fromStdString(e.Description()), e.Number());
        step = Step::StopError;
    } catch (const std::exception& e) {
        run_.RaiseError(QString::fromLocal8Bit(e.what()), 51);
        step = Step::StopError;
    }
    return step;
}

void SendRun::Engine::Worker::End(Step how) {
    // Every end first records the message still waiting for its reply.
    if (transport_) Settle();
    if (run_.errorRaised_) how = Step::StopError;
    // The connection takes no more recipients: one held is its own failure.
    RecordHeld();
    if (how == Step::Next || how == Step::Complete) {
        if (Connected())
            transport_->EndConnection(e_.Threaded() ? EndVariant::AfterGroupLet
                                                    : EndVariant::Normal);
        if (e_.Threaded()) Status(QStringLiteral("Done"));
    } else {
        if (transport_) {
            const std::lock_guard lock(run_.recorder_.Mutex());
            if (run_.rejected_.IsNull()) run_.rejected_ = transport_->LastRejectedCertificate();
        }
        // Recipients accepted into a bulk transaction that never went out.
        if (how == Step::StopError)
            for (const Job& j : batch_)
                run_.recorder_.Journal(j.address, j.record, Outcome::ConnectionLost);
        batch_.clear();
        if (transport_) transport_->AbortConnection();
        if (e_.Threaded())
            Status(how == Step::StopUser ? QStringLiteral("Stopped")
                                         : QStringLiteral("Stopped by error"));
    }
    transport_.reset();
    builder_.reset();
}

SendRun::Step SendRun::Engine::Worker::Settle() {
    if (!pending_ || !flight_) return Step::Next;
    pending_ = false;
    // The flight stays until the reply is read: held data written now is
    // listed as in flight before it goes out.
    const bool sent = transport_->EndPending() && transport_->SettleEnd();
    Flight f = std::move(*flight_);
    flight_.reset();
    const mail::SmtpReply reply = Reply();
    if (!Record(f, sent, reply)) return Step::StopError;
    e_.Publish();
    return Step::Next;
}

bool SendRun::Engine::Worker::Record(Flight& f, bool sent, const mail::SmtpReply& reply) {
    Recorder& rec = run_.recorder_;
    if (sent) {
        for (const Job& j : f.jobs) {
            if (!rec.Sent(j.address, j.record, reply, f.messageId)) {
                run_.RaiseError(rec.WriteError(), rec.WriteErrorNumber());
                return false;
            }
            e_.Pool().Sent(server_);
        }
        if (!m_.BulkMode) ++sinceConnect_;
        tookOne_ = true;
        return true;
    }
    // 421 / 4xx to DATA or to the end of the data: the server took no
    // message; it goes through another server, unless every server refused
    // it for now already (then it fails here).
    const bool refusedForNow = Pool() && reply.Transient() && !reply.connectionLost;
    for (Job& j : f.jobs) {
        if (refusedForNow && !Spent(j.refusedBy)) {
            j.refusedBy |= ServerBit();
            failover_.push_back(std::move(j));
        } else {
            rec.Failed(j.address, j.record, reply, f.messageId);
        }
    }
    if (!failover_.empty()) lastRefusal_ = reply;
    return true;
}

SendRun::Step SendRun::Engine::Worker::SendPersonal(Job& job) {
    // The previous message is settled in here, before this envelope's
    // replies are looked at.
    EnvelopeResult r = transport_->PersonalEnvelope(job.address);
    if (run_.errorRaised_) return Step::StopError;  // its record could not be written
    if (!failover_.empty()) {
        // The message before this one was refused for now after its data:
        // the server rests and both go to another server, that one first.
        e_.PutBack(std::move(job));
        ReturnFailovers();
        return Failover(nullptr, lastRefusal_.code);
    }
    mail::SmtpReply reply = Reply();
    if (r != EnvelopeResult::Accepted && !Connected()) {
        // The connection went away before the server answered: connect again
        // (another server of a pool when this one had taken nothing) and
        // give this recipient once more.
        if (!Connect()) return LostForGood(job);
        e_.Pump();
        if (e_.Halt()) return Step::StopUser;
        r = transport_->PersonalEnvelope(job.address);
        reply = Reply();
    }
    // A 4xx to the RCPT of one every server refused for now already: its own
    // failure, and the server does not rest for it.
    const bool spent = r == EnvelopeResult::Refused && reply.Transient() && Spent(job.refusedBy);
    if (r != EnvelopeResult::Accepted && RefusedForNow(reply) && !spent) {
        // Marked only when the recipient itself was refused, not the sender
        // nor a connection gone before any answer.
        if (r == EnvelopeResult::Refused && reply.code != 0) job.refusedBy |= ServerBit();
        return Failover(&job, reply.code);
    }
    if (r == EnvelopeResult::SenderRefused) return Step::StopError;
    if (r == EnvelopeResult::Refused && reply.Transient() && !spent && Pool()) {
        // Refused for now after the server took a message of this GroupLet:
        // held until the next recipient shows whether it refuses the rest.
        job.refusedBy |= ServerBit();
        if (held_) return Failover(&job, reply.code);
        job.Detach();
        held_ = std::move(job);
        heldReply_ = reply;
        return Step::Next;
    }
    // The held recipient was refused alone; a spent one refused after it
    // tells nothing about the server, so it waits for the next.
    if (!spent) RecordHeld();
    if (r == EnvelopeResult::Accepted) {
        Status(QStringLiteral("Sending Mail Message"));
        // A job that may go to another server must outlive the table's position.
        if (Pool()) job.Detach();
        if (pending_ && Settle() != Step::Next) return Step::StopError;
        flight_ = Flight{};
        const QString address = job.address;
        flight_->jobs.push_back(std::move(job));
        const mail::RecipientSource* source = flight_->jobs.back().Source();
        const bool ok = transport_->Transfer(*builder_, source, {address});
        flight_->messageId = messageId_;
        if (ok && transport_->EndPending()) {
            pending_ = true;  // recorded by Settle() when the reply arrives
        } else {
            Flight f = std::move(*flight_);
            flight_.reset();
            if (!Record(f, ok, Reply())) return Step::StopError;
            if (!failover_.empty()) {
                ReturnFailovers();
                return Failover(nullptr, lastRefusal_.code);
            }
        }
    } else {
        run_.recorder_.Failed(job.address, job.record, reply, QString());
    }
    e_.Publish();
    e_.Pump();
    return EndGroupLetIfFull();
}

SendRun::Step SendRun::Engine::Worker::EndGroupLetIfFull() {
    const int limit = Limit();
    RelayPool& pool = e_.Pool();
    // The GroupLet ends with its last accepted message: whether that is the
    // one still unanswered decides, and so does a server's hourly limit.
    if (pending_ && ((limit > 0 && sinceConnect_ + 1 >= limit) || pool.HourlyLimit(server_) > 0)) {
        if (Settle() != Step::Next) return Step::StopError;
        if (!failover_.empty()) {
            ReturnFailovers();
            return Failover(nullptr, lastRefusal_.code);
        }
    }
    const bool full = limit > 0 && sinceConnect_ >= limit;
    const bool atLimit = !pool.UnderLimit(server_);
    if (!full && !atLimit) return Step::Next;
    transport_->EndConnection(EndVariant::AfterGroupLet);
    // A server at its hourly limit hands over to another without a pause.
    pauseDue_ = full;
    return Step::Next;
}

SendRun::Step SendRun::Engine::Worker::SendBulk(Job& job) {
    RecipientResult r = transport_->GiveRecipient(job.address);
    mail::SmtpReply reply = Reply();
    if (!r.accepted && r.replyCode == 0 && !Connected()) {
        const Step s = EnsureConnected();
        if (s != Step::Next) return s == Step::StopError ? LostForGood(job) : s;
        r = transport_->GiveRecipient(job.address);
        reply = Reply();
    }
    if (r.accepted) {
        batch_.push_back(std::move(job));
        tookOne_ = true;
    } else if (RefusedForNow(reply) && (reply.code == 421 || batch_.empty())) {
        if (reply.code == 0) return Failover(&job, 0);
        // A recipient every server refused for now already fails here; a
        // 421 still moves the open transaction on.
        if (!Spent(job.refusedBy)) {
            job.refusedBy |= ServerBit();
            return Failover(&job, reply.code);
        }
        run_.recorder_.Failed(job.address, job.record, reply, QString());
        if (reply.code == 421 && !batch_.empty()) return Failover(nullptr, reply.code);
    } else {
        run_.recorder_.Failed(job.address, job.record, reply, QString());
    }
    e_.Publish();
    if (Limit() > 0 && qsizetype(batch_.size()) == Limit()) {
        bool movedOn = false;
        const Step s = SendBatch(movedOn);
        if (s != Step::Next || movedOn) return s;
        transport_->EndConnection(EndVariant::AfterBulkBatch);
        pauseDue_ = true;
        continuation_ = true;
    }
    e_.Pump();
    return Step::Next;
}

SendRun::Step SendRun::Engine::Worker::SendBatch(bool& movedOn) {
    Status(QStringLiteral("Sending Mail Message"));
    QStringList envelope;
    for (const Job& j : batch_) envelope << j.address;
    flight_ = Flight{};
    flight_->jobs = std::exchange(batch_, {});
    const bool ok = transport_->Transfer(*builder_, nullptr, envelope);
    flight_->messageId = messageId_;
    Flight f = std::move(*flight_);
    flight_.reset();
    const mail::SmtpReply reply = Reply();
    if (!Record(f, ok, reply)) return Step::StopError;
    e_.Publish();
    if (!failover_.empty()) {
        // The server took nothing of the batch; the same recipients go
        // through another server (those every server refused for now
        // already failed above).
        batch_ = std::exchange(failover_, {});
        movedOn = true;
        return Failover(nullptr, reply.code);
    }
    return Step::Next;
}

void SendRun::Engine::Worker::PauseSending() {
    const int index = m_.GroupLetPauseIndex;
    const QString line = PauseLine(index);
    if (line.isEmpty()) return;
    SessionLine(line);
    const qint64 total = run_.env_.pauseMilliseconds(index);
    QElapsedTimer clock;  // monotonic: a pause past midnight lasts its time
    clock.start();
    while (!e_.Halt()) {
        const qint64 left = total - clock.elapsed();
        if (left <= 0) break;
        const int seconds = int((left + 999) / 1000);
        Status(QStringLiteral("Paused: Will Resume in ") + core::FormatDuration(seconds));
        e_.Countdown(index_, seconds);
        e_.Pump();
        QThread::msleep(ulong(std::min<qint64>(left, 100)));
    }
    e_.Countdown(index_, -1);
}

// --- the engine -------------------------------------------------------------------

SendRun::Engine::Engine(SendRun& run)
    : run_(run),
      n_(std::clamp(run.m_.Connections, 1, 16)),
      threaded_(n_ > 1),
      queue_(size_t(n_) * 16) {
    clock_.start();
    QElapsedTimer* clock = &clock_;
    pool_ = std::make_unique<RelayPool>(
        run.m_, [clock] { return clock->elapsed(); }, run.env_.relayRestMs);
}

SendRun::Engine::~Engine() = default;

void SendRun::Engine::EndBy(Step how) {
    int none = 0;
    ending_.compare_exchange_strong(none, how == Step::StopUser ? 1 : 2);
    queue_.WakeAll();
}

void SendRun::Engine::Line(int connection, const QString& line) {
    if (!threaded_) {
        run_.recorder_.Session(line);
        run_.obs_.SessionLine(line);
        return;
    }
    const QString tagged = connection > 0 ? QLatin1Char('[') + QString::number(connection) +
                                                QStringLiteral("] ") + line
                                          : line;
    // Logged and queued for the window in one step, so both show the lines
    // of all connections in the same order.
    const std::lock_guard lock(run_.recorder_.Mutex());
    run_.recorder_.Session(tagged);
    Post({Report::Session, connection, tagged});
}

void SendRun::Engine::ListLine(int connection, const QString& line) {
    if (!threaded_) {
        run_.obs_.ListLine(line);
        return;
    }
    Post({Report::List, connection,
          QLatin1Char('[') + QString::number(connection) + QStringLiteral("] ") + line});
}

void SendRun::Engine::State(int connection, const QString& text) {
    if (!threaded_) {
        run_.obs_.Status(text);
        return;
    }
    // Only the latest counts: the window gets it at its next delivery.
    const std::lock_guard lock(reportsMu_);
    if (size_t(connection) >= states_.size()) states_.resize(size_t(connection) + 1);
    states_[size_t(connection)] = {text, true};
}

void SendRun::Engine::Countdown(int connection, int secondsLeft) {
    (void)connection;
    if (!threaded_) run_.obs_.PauseCountdown(secondsLeft);
}

void SendRun::Engine::Pump() {
    if (!threaded_) run_.obs_.Pump();
}

void SendRun::Engine::PumpDuringWait() {
    if (!threaded_) run_.obs_.Pump();
}

void SendRun::Engine::Publish() {
    if (!threaded_) run_.Publish();
}

void SendRun::Engine::ElapsedTimer(bool running) {
    if (!threaded_) run_.obs_.ElapsedTimer(running);
}

void SendRun::Engine::BusyPointer(bool busy) {
    if (!threaded_) run_.obs_.BusyPointer(busy);
}

void SendRun::Engine::Post(Report r) {
    const std::lock_guard lock(reportsMu_);
    reports_.push_back(std::move(r));
}

void SendRun::Engine::SendHeldData() {
    if (!threaded_ && !workers_.empty()) workers_.front()->SendHeldData();
}

void SendRun::Engine::StopSending() {
    if (!threaded_ && !workers_.empty()) workers_.front()->StopSending();
}

void SendRun::Engine::PutBack(Job job) {
    job.Detach();
    if (threaded_)
        queue_.PutBack(std::move(job));
    else
        putBack_.push_front(std::move(job));
}

std::optional<Job> SendRun::Engine::Take(Worker& w) {
    if (threaded_) return queue_.Take([this] { return Halt(); }, [&w] { w.SendHeldData(); });
    if (!putBack_.empty()) {
        Job j = std::move(putBack_.front());
        putBack_.pop_front();
        return j;
    }
    Job j;
    if (!Walk(j)) return std::nullopt;
    return j;
}

bool SendRun::Engine::Walk(Job& job) {
    Cursor& cursor = *run_.cursor_;
    for (;;) {
        if (walkEnded_) return false;
        if (!positioned_) {
            positioned_ = true;
            if (cursor.Count() == 0 ||
                (run_.m_.PartialSend && run_.m_.PartialStart > cursor.Count())) {
                walkEnded_ = true;
                return false;
            }
            if (run_.m_.PartialSend)
                cursor.Place(std::max<int32_t>(1, run_.m_.PartialStart) - 1);
            else
                cursor.MoveFirst();
        } else {
            // The tail of the record before.
            Pump();
            if (Halt()) return false;
            if (cursor.AtEnd()) {
                walkEnded_ = true;
                return false;
            }
            if (run_.m_.PartialSend && cursor.box.Record() >= run_.m_.PartialEnd - 1) {
                walkEnded_ = partialEnded_ = true;
                return false;
            }
            cursor.MoveNext();
        }
        Pump();
        if (Halt()) return false;
        run_.recorder_.Advance();
        run_.Publish();
        const QString address =
            cursor.Deleted()
                ? QString()
                : QString::fromStdString(cursor.box.Field("EmailAddress").ToText()).trimmed();
        if (run_.Screen(address, address.toLower())) {
            job = Job();
            job.address = address;
            job.record = qint64(cursor.box.Record()) + 1;
            if (!run_.m_.BulkMode) {
                job.live = live_.get();
                if (threaded_) job.Detach();
            }
            Pump();
            return true;
        }
    }
}

void SendRun::Engine::PartialComplete() {
    if (!partialEnded_) return;
    partialEnded_ = false;
    run_.SessionLine(QStringLiteral("** Partial Send Complete at Recipient # ") +
                     QString::number(run_.m_.PartialEnd));
}

SendRun::Step SendRun::Engine::Run() {
    run_.obs_.ModeLabel(run_.m_.BulkMode ? QStringLiteral("Bulk Send Mode")
                                         : QStringLiteral("Personal Send Mode"));
    if (!run_.m_.BulkMode) live_ = std::make_unique<RecBoxRecipient>(run_.cursor_->box);
    return threaded_ ? Threads() : Inline();
}

// One connection: the worker on this thread, each recipient taken straight
// from the walk.
SendRun::Step SendRun::Engine::Inline() {
    workers_.push_back(std::make_unique<Worker>(*this, 1));
    Worker& w = *workers_.front();
    Step step = w.Start();
    if (step == Step::Next && run_.m_.PartialSend && run_.cursor_->Count() > 0 &&
        run_.m_.PartialStart <= run_.cursor_->Count())
        run_.PartialStarted();
    if (step == Step::Next) step = w.Work();
    if (step == Step::Next && run_.errorRaised_) step = Step::StopError;
    // The last message's reply comes before the closing line.
    if (step == Step::Next) PartialComplete();
    w.End(step);
    if (run_.errorRaised_) return Step::StopError;
    return step == Step::Next ? Step::Complete : step;
}

// Several connections: each a thread; this thread walks the group, feeds the
// queue and passes the reports on.
SendRun::Step SendRun::Engine::Threads() {
    SendRun& r = run_;
    r.obs_.Status(QStringLiteral("Connecting to ") + r.m_.ServerHost);
    if (r.m_.PartialSend && r.cursor_->Count() > 0 && r.m_.PartialStart <= r.cursor_->Count())
        r.PartialStarted();
    std::vector<std::thread> threads;
    for (int i = 1; i <= n_; ++i) {
        workers_.push_back(std::make_unique<Worker>(*this, i));
        threads.emplace_back([this, w = workers_.back().get()] {
            Step step = w->Start();
            if (step == Step::Next) step = w->Work();
            if (step != Step::Next)
                EndBy(step == Step::StopUser ? Step::StopUser : Step::StopError);
            w->End(step);
            ConnectionEnded();
        });
    }
    r.obs_.ElapsedTimer(true);

    Step step = Step::Next;
    try {
        QElapsedTimer sinceDelivery;
        sinceDelivery.start();
        Job job;
        while (!Halt()) {
            if (sinceDelivery.elapsed() >= 50) {
                Deliver();
                sinceDelivery.restart();
            }
            if (!Walk(job)) break;
            if (!Feed(job)) break;
        }
        PartialComplete();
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
        r.obs_.Status(QStringLiteral("Sending over ") + QString::number(n_) +
                      QStringLiteral(" connections"));
    // Wait for the connections, passing their reports on; the last one to
    // end wakes this thread at once.
    for (bool ended = false; !ended;) {
        Deliver();
        ended = WaitForEnd(n_, 20);
    }
    for (std::thread& t : threads) t.join();
    Deliver();
    r.obs_.ElapsedTimer(false);
    const int ending = ending_.load();
    if (ending == 2 || r.errorRaised_) return Step::StopError;
    if (ending == 1 || r.Stop()) return Step::StopUser;
    return Step::Complete;
}

void SendRun::Engine::ConnectionEnded() {
    const std::lock_guard lock(endedMu_);
    ++ended_;
    endedCv_.notify_all();
}

bool SendRun::Engine::WaitForEnd(int n, int ms) {
    std::unique_lock lock(endedMu_);
    return endedCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ended_ >= n; });
}

void SendRun::Engine::Deliver() {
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
    run_.obs_.Pump();
    if (run_.Stop()) queue_.WakeAll();
}

bool SendRun::Engine::Feed(Job& job) {
    while (!queue_.TryPush(job, 25)) {
        run_.obs_.Status(QStringLiteral("Sending over ") + QString::number(n_) +
                         QStringLiteral(" connections"));
        Deliver();
        if (Halt()) return false;
    }
    return true;
}

}  // namespace sendrun
