/*
 * Keeps one socket per program to the broker, starting the broker when none answers. Call sends a
 * frame and blocks for its reply, running incoming events inline so their handlers can make nested
 * calls tagged with the running event. waiting_ leaves the socket to a waiting call instead of
 * OnReadyRead. Once a Fatal frame or a broken stream has been seen, every later call throws.
 */
#include "Connection.h"

#include "glue/Runtime.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace glue {
namespace {

constexpr std::int32_t kCannotCreate = 429;
constexpr std::int32_t kBrokerGone = -2147023174;  // the platform's "RPC server unavailable"

// The connection is held weakly, so it lives only while some caller holds it, and the next Get
// after that makes a new one.
std::weak_ptr<Connection>& Current() {
    static std::weak_ptr<Connection> current;
    return current;
}

}  // namespace

std::shared_ptr<Connection> Connection::Get() {
    if (auto c = Current().lock()) return c;
    std::shared_ptr<Connection> c(new Connection);
    QObject::connect(&c->socket_, &QLocalSocket::readyRead, c.get(), &Connection::OnReadyRead);
    QString why;
    if (!c->Open(&why))
        throw GlueError(kCannotCreate, QStringLiteral("Cannot reach the glue broker: ") + why);
    // It is published only after Open succeeds, so a failed attempt leaves no connection behind.
    Current() = c;
    return c;
}

Connection::~Connection() {
    socket_.abort();
}

bool Connection::Open(QString* why) {
    const QString folder = RuntimeFolder(why);
    if (folder.isEmpty()) return false;
    const QString path = SocketPath(folder);
    // Each attempt drops the old socket and leftover bytes, so frames from a refused or ending
    // broker can't reach the next handshake.
    const auto tryConnect = [&] {
        socket_.abort();
        buffer_.clear();
        socket_.connectToServer(path);
        return socket_.waitForConnected(1000) && Handshake();
    };
    if (tryConnect()) return true;
    // The broker is started at most twice, and after each start the socket is polled every 10 ms
    // for up to 5 s.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString program = BrokerProgram();
        if (program.isEmpty()) return *why = QStringLiteral("FlockGlue was not found"), false;
        if (!QProcess::startDetached(program, {}))
            return *why = QStringLiteral("FlockGlue could not be started"), false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            if (tryConnect()) return true;
            QThread::msleep(10);
        }
    }
    *why = QStringLiteral("FlockGlue did not answer");
    return false;
}

// A broker that is ending closes the connection at once; only an answer proves it serves.
bool Connection::Handshake() {
    CallFrame f;
    f.callId = nextCall_++;
    f.method = Method::Version;
    socket_.write(EncodeCall(f));
    socket_.flush();
    // Raising waiting_ keeps OnReadyRead off the reply. Leave lowers it again on every return.
    ++waiting_;
    struct Leave {
        int& n;
        ~Leave() { --n; }
    } leave{waiting_};
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        Frame frame;
        if (TakeFrame(buffer_, frame, nullptr) == TakeResult::Frame)
            return frame.type == FrameType::Reply;
        if (!Fill(100)) return false;
    }
    return false;
}

// A timed-out wait on a connected socket returns true, so callers keep their own clocks. False
// means the socket is closed and nothing is left to read.
bool Connection::Fill(int waitMs) {
    if (socket_.state() != QLocalSocket::ConnectedState && socket_.bytesAvailable() == 0)
        return false;
    if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(waitMs))
        return socket_.state() == QLocalSocket::ConnectedState;
    buffer_.append(socket_.readAll());
    return true;
}

void Connection::RunEvent(const EventFrame& e) {
    // Calls made by the handler carry this id as nestedIn, so the broker runs them while it waits
    // for this event.
    runningEvents_.push_back(e.eventId);
    const auto it = events_.find(e.object);
    if (it != events_.end() && it->second->ReceiveMessage) {
        try {
            it->second->ReceiveMessage(e.handle, e.message, e.data);
        } catch (...) {
            // A failing handler still returns to the broker.
        }
    }
    runningEvents_.pop_back();
    // The EventDone ends the broker's wait for this event.
    if (socket_.state() == QLocalSocket::ConnectedState) {
        socket_.write(EncodeEventDone(e.eventId));
        socket_.flush();
    }
}

ReplyFrame Connection::Call(std::uint32_t object, Method method, std::vector<QVariant> args) {
    if (!fatal_.isEmpty() || socket_.state() != QLocalSocket::ConnectedState)
        throw GlueError(kBrokerGone,
                        QStringLiteral("The glue broker is gone") +
                            (fatal_.isEmpty() ? QString() : QStringLiteral(": ") + fatal_));
    CallFrame f;
    f.callId = nextCall_++;
    // The call is tagged with the innermost running event, or 0 outside any handler.
    f.nestedIn = runningEvents_.empty() ? 0 : runningEvents_.back();
    f.object = object;
    f.method = method;
    f.args = std::move(args);
    socket_.write(EncodeCall(f));
    socket_.flush();
    ++waiting_;
    struct Leave {
        int& n;
        ~Leave() { --n; }
    } leave{waiting_};
    for (;;) {
        Frame frame;
        QString why;
        const TakeResult r = TakeFrame(buffer_, frame, &why);
        if (r == TakeResult::Frame) {
            if (frame.type == FrameType::Reply && frame.reply.callId == f.callId) {
                // Events that came in behind the reply run from the event loop.
                if (!buffer_.isEmpty())
                    QMetaObject::invokeMethod(this, &Connection::OnReadyRead, Qt::QueuedConnection);
                return frame.reply;
            }
            // Events arriving before the reply run here and may re-enter Call. Replies with
            // another callId are discarded.
            if (frame.type == FrameType::Event) RunEvent(frame.event);
            if (frame.type == FrameType::Fatal) fatal_ = frame.fatal;
            continue;
        }
        // A malformed stream becomes fatal. While the socket stays connected, the wait has no
        // limit.
        if (r != TakeResult::NeedMore) fatal_ = why;
        if (!fatal_.isEmpty() || !Fill(1000)) {
            socket_.abort();
            throw GlueError(kBrokerGone,
                            QStringLiteral("The glue broker is gone") +
                                (fatal_.isEmpty() ? QString() : QStringLiteral(": ") + fatal_));
        }
    }
}

void Connection::OnReadyRead() {
    if (waiting_ > 0) return;  // the waiting call reads
    buffer_.append(socket_.readAll());
    for (;;) {
        Frame frame;
        // Parsing stops at the first incomplete frame, and its bytes stay in buffer_.
        if (TakeFrame(buffer_, frame, nullptr) != TakeResult::Frame) return;
        if (frame.type == FrameType::Event) RunEvent(frame.event);
        if (frame.type == FrameType::Fatal) fatal_ = frame.fatal;
    }
}

}  // namespace glue
