/*
 * Serves the broker's side of the local socket. Only the owning user may connect. Each client
 * becomes a Peer whose Call and EventDone frames are queued under one shared arrival counter, and
 * Pump runs calls one at a time in that order across all peers. While a call runs, depth_ makes
 * Pump return at once, and Deliver reads its target's socket itself. Dead peers are released
 * before the next call runs. Finished is emitted when the last peer has gone, or when nobody
 * connects within idleExitMs.
 */
#include "glue/BrokerHost.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace glue {

BrokerHost::BrokerHost(HostOptions options, QObject* parent)
    : QObject(parent), options_(options), broker_(*this, options.broker) {
    // A negative ownerUid makes the broker serve the user it runs as, and OnConnection compares
    // every client's uid with it.
    if (options_.ownerUid < 0) options_.ownerUid = ::getuid();
}

BrokerHost::~BrokerHost() = default;

bool BrokerHost::Listen(const QString& socketPath, QString* error) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    if (!server_->listen(socketPath)) {
        if (error) *error = server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &BrokerHost::OnConnection);
    // This covers only a broker that no client ever reached. After a first connection, Pump
    // decides when the broker ends.
    QTimer::singleShot(options_.idleExitMs, this, [this] {
        if (!everConnected_ && peers_.empty()) emit Finished();
    });
    return true;
}

void BrokerHost::OnConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        struct ucred cred {};
        socklen_t len = sizeof cred;
        const int fd = int(s->socketDescriptor());
        // SO_PEERCRED gives the uid of the connecting process. A failed lookup is refused just
        // like a foreign uid, and the client gets one Fatal frame first.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            (long long)cred.uid != options_.ownerUid) {
            s->write(
                EncodeFatal(QStringLiteral("connection refused: the broker serves another user")));
            s->flush();
            s->disconnectFromServer();
            s->deleteLater();
            continue;
        }
        everConnected_ = true;
        auto peer = std::make_unique<Peer>();
        peer->id = nextPeer_++;
        peer->socket = s;
        Peer* p = peer.get();
        peers_[p->id] = std::move(peer);
        connect(s, &QLocalSocket::readyRead, this, &BrokerHost::Pump);
        // The lambda captures the id, not the pointer, so after ReapDead has erased the peer it
        // finds nothing.
        connect(s, &QLocalSocket::disconnected, this, [this, id = p->id] {
            const auto it = peers_.find(id);
            if (it == peers_.end()) return;  // already released
            it->second->dead = true;
            // This only marks the peer. The release happens in ReapDead from a queued Pump,
            // outside whatever emitted the signal.
            QTimer::singleShot(0, this, &BrokerHost::Pump);
        });
    }
    Pump();
}

// Each Call or EventDone frame gets the next arrival number. It returns false once the peer is
// dead, including when a bad, oversized or unexpected frame has just killed it.
bool BrokerHost::ReadInto(Peer& p) {
    if (p.dead) return false;
    p.buffer.append(p.socket->readAll());
    for (;;) {
        Frame f;
        QString why;
        switch (TakeFrame(p.buffer, f, &why)) {
            case TakeResult::NeedMore:
                return true;
            case TakeResult::Malformed:
            case TakeResult::Oversized:
                Kill(p, why);
                return false;
            case TakeResult::Frame:
                if (f.type != FrameType::Call && f.type != FrameType::EventDone) {
                    Kill(p, QStringLiteral("unexpected frame type"));
                    return false;
                }
                p.queue.emplace_back(++arrivals_, std::move(f));
                break;
        }
    }
}

// Dropping the queue means nothing more from this peer runs. ReapDead later releases its objects.
void BrokerHost::Kill(Peer& p, const QString& why) {
    if (p.dead) return;
    p.dead = true;
    p.queue.clear();
    p.buffer.clear();
    p.socket->write(EncodeFatal(QStringLiteral("malformed frame: ") + why));
    p.socket->flush();
    p.socket->disconnectFromServer();
}

bool BrokerHost::IsActiveEvent(std::uint32_t id) const {
    return std::find(activeEvents_.begin(), activeEvents_.end(), id) != activeEvents_.end();
}

// depth_ stays raised during the broker call so that a nested Pump can't start another call. If
// the peer died meanwhile, no reply is written.
void BrokerHost::Execute(Peer& p, const CallFrame& call) {
    ++depth_;
    const CallOutcome out = broker_.Call(p.id, call.object, call.method, call.args);
    --depth_;
    if (p.dead) return;
    ReplyFrame r;
    r.callId = call.callId;
    r.result = out.result;
    r.error = out.error;
    r.platformError = out.platformError;
    r.description = out.description;
    r.handles = out.handles;
    r.names = out.names;
    p.socket->write(EncodeReply(r, out.clientInfo));
    p.socket->flush();
}

// True when the program closed its end and nothing of what it sent is left unread.
static bool HungUp(QLocalSocket* s) {
    // The peek does not block. recv returns 0 only at end of stream, and -1 when there is simply
    // nothing yet.
    if (s->bytesAvailable() > 0) return false;
    char c;
    return ::recv(int(s->socketDescriptor()), &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void BrokerHost::Pump() {
    if (depth_ > 0) return;  // a call is running; its waits read the sockets
    for (;;) {
        for (auto& [id, p] : peers_) {
            if (p->dead) continue;
            if (p->socket->bytesAvailable() > 0) ReadInto(*p);
            // A program that ended before the next call is gone for that call already.
            if (p->queue.empty() && HungUp(p->socket)) p->dead = true;
        }
        // Releasing a program's objects sends events, during which more calls may arrive
        // unannounced: look again after it.
        if (ReapDead()) continue;
        // The frame that arrived first among all programs.
        Peer* first = nullptr;
        // Each queue is in arrival order, so comparing the fronts finds the oldest frame overall.
        // If peer A's front is 7 and peer B's is 5, B runs first.
        for (auto& [id, p] : peers_)
            if (!p->dead && !p->queue.empty() &&
                (!first || p->queue.front().first < first->queue.front().first))
                first = p.get();
        if (!first) break;
        Frame f = std::move(first->queue.front().second);
        first->queue.pop_front();
        if (f.type == FrameType::EventDone) {
            // An EventDone reaching Pump answers an event that timed out. The matching one clears
            // lateEvent so Deliver serves that peer again, and any other is dropped.
            if (f.eventDone == first->lateEvent) first->lateEvent = 0;
        } else {
            Execute(*first, f.call);
        }
    }
    if (everConnected_ && peers_.empty()) {
        server_->close();
        emit Finished();
    }
}

// It releases one dead peer per call, with depth_ raised because ReleasePeer can deliver events.
bool BrokerHost::ReapDead() {
    const auto dead =
        std::find_if(peers_.begin(), peers_.end(), [](const auto& p) { return p.second->dead; });
    if (dead == peers_.end()) return false;
    const std::uint32_t id = dead->first;
    QLocalSocket* s = dead->second->socket;
    ++depth_;
    broker_.ReleasePeer(id);
    --depth_;
    peers_.erase(id);
    s->disconnect(this);
    s->deleteLater();
    return true;
}

// Blocks until the owner answers the event, or until eventTimeoutMs passes with no nested call
// run. Only calls nested in this event run here, and other frames stay queued for Pump. It returns
// false on a timeout or while an earlier event is unanswered, and true when answered or when the
// peer is gone.
bool BrokerHost::Deliver(std::uint32_t object, std::int32_t handle, std::int32_t message,
                         const QVariant& data) {
    const auto it = peers_.find(broker_.PeerOf(object));
    if (it == peers_.end() || it->second->dead) return true;  // its objects go right after
    Peer& p = *it->second;
    if (p.lateEvent != 0) return false;  // still busy with an event that timed out
    const std::uint32_t id = nextEvent_++;
    p.socket->write(EncodeEvent(EventFrame{id, object, handle, message, data}));
    p.socket->flush();
    // activeEvents_ is a stack, because a nested call can deliver another event before this one
    // ends.
    activeEvents_.push_back(id);
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    while (!p.dead) {
        auto frame = std::find_if(p.queue.begin(), p.queue.end(), [id](const auto& q) {
            const Frame& f = q.second;
            return (f.type == FrameType::EventDone && f.eventDone == id) ||
                   (f.type == FrameType::Call && f.call.nestedIn == id);
        });
        if (frame != p.queue.end()) {
            Frame f = std::move(frame->second);
            p.queue.erase(frame);
            if (f.type == FrameType::EventDone) {
                answered = true;
                break;
            }
            Execute(p, f.call);
            clock.restart();  // the handler is working
            continue;
        }
        const qint64 left = options_.eventTimeoutMs - clock.elapsed();
        if (left <= 0) break;
        // A failed wait on a socket that is still connected counts as a timeout, and the clock is
        // checked again.
        if (p.socket->bytesAvailable() == 0 && !p.socket->waitForReadyRead(int(left))) {
            if (p.socket->state() != QLocalSocket::ConnectedState) p.dead = true;
            continue;
        }
        ReadInto(p);
    }
    activeEvents_.pop_back();
    if (p.dead) return true;
    if (!answered) p.lateEvent = id;
    return answered;
}

}  // namespace glue
