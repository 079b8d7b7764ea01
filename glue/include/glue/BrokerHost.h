// The broker process's transport: a local socket server in the user's runtime folder,
// one connection per program, calls executed one at a time in arrival order, events
// written to the receiving program and waited for before the causing call returns.
#pragma once

#include "glue/Broker.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <deque>
#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace glue {

struct HostOptions {
    BrokerOptions broker;
    int eventTimeoutMs = 10000;  // how long an event handler may take
    int idleExitMs = 10000;      // end when no program connected within this time
    // The user allowed to connect; -1 = the user running the broker.
    long long ownerUid = -1;
};

class BrokerHost : public QObject, private EventSink {
    Q_OBJECT
  public:
    explicit BrokerHost(HostOptions options, QObject* parent = nullptr);
    ~BrokerHost() override;

    // Listens on `socketPath` (a stale socket file is replaced). False with `error` set
    // when listening fails.
    bool Listen(const QString& socketPath, QString* error);

  signals:
    // The last program went away: the process should end.
    void Finished();

  private:
    struct Peer {
        std::uint32_t id = 0;
        QLocalSocket* socket = nullptr;
        QByteArray buffer;
        std::deque<std::pair<std::uint64_t, Frame>> queue;  // arrival number, frame
        bool dead = false;
        std::uint32_t lateEvent = 0;  // an event whose handler timed out
    };

    void OnConnection();
    void Pump();
    bool ReadInto(Peer& p);
    void Kill(Peer& p, const QString& why);
    void Execute(Peer& p, const CallFrame& call);
    // Releases the objects of one program that went away; false when there is none.
    bool ReapDead();
    bool Deliver(std::uint32_t object, std::int32_t handle, std::int32_t message,
                 const QVariant& data) override;
    bool IsActiveEvent(std::uint32_t id) const;

    HostOptions options_;
    Broker broker_;
    QLocalServer* server_ = nullptr;
    std::map<std::uint32_t, std::unique_ptr<Peer>> peers_;
    std::uint32_t nextPeer_ = 1;
    std::uint64_t arrivals_ = 0;
    std::uint32_t nextEvent_ = 1;
    std::vector<std::uint32_t> activeEvents_;
    int depth_ = 0;  // > 0 while a call is being executed
    bool everConnected_ = false;
};

}  // namespace glue
