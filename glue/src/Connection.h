// One program's connection to the broker, shared by all its FlockShare objects.
#pragma once

#include "glue/FlockShare.h"
#include "glue/Wire.h"

#include <QLocalSocket>
#include <QObject>

#include <map>
#include <memory>
#include <vector>

namespace glue {

class Connection : public QObject {
    Q_OBJECT
  public:
    // The program's connection, made (and the broker started) when there is none.
    // Throws GlueError (429) when the broker cannot be reached.
    static std::shared_ptr<Connection> Get();
    ~Connection() override;

    // Sends one call and waits for its reply, running event handlers meanwhile.
    ReplyFrame Call(std::uint32_t object, Method method, std::vector<QVariant> args);

    void Register(std::uint32_t object, FlockEvents* events) { events_[object] = events; }
    void Unregister(std::uint32_t object) { events_.erase(object); }

  private:
    Connection() = default;
    bool Open(QString* why);
    bool Handshake();
    void OnReadyRead();
    void RunEvent(const EventFrame& e);
    // Reads what has arrived; false when the connection is gone.
    bool Fill(int waitMs);

    QLocalSocket socket_;
    QByteArray buffer_;
    std::uint32_t nextCall_ = 1;
    std::vector<std::uint32_t> runningEvents_;
    std::map<std::uint32_t, FlockEvents*> events_;
    int waiting_ = 0;
    QString fatal_;
};

}  // namespace glue
