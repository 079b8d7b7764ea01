// The broker's tables and the members of FlockShare, independent of how programs reach
// it. One thread calls it; events go out through an EventSink, which returns only after
// the receiving handler has returned (calls the handler makes come back in meanwhile).
#pragma once

#include "glue/Constants.h"
#include "glue/FlockData.h"
#include "glue/Wire.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace glue {

// Delivers ReceiveMessage to the program holding the events of `object`.
class EventSink {
  public:
    virtual ~EventSink() = default;
    // Returns after the handler returned: true; false when it did not return in time or
    // its program is gone (the causing call then reports a time-out).
    virtual bool Deliver(std::uint32_t object, std::int32_t handle, std::int32_t message,
                         const QVariant& data) = 0;
};

// Where the handle counters start (a test can start them near their limits).
struct BrokerOptions {
    std::int32_t serverCounter = flSHHNoServerHandle;
    std::int32_t clientCounter = flSHHNoClientHandle;
};

// The outcome of one member call, as the reply frame carries it.
struct CallOutcome {
    QVariant result;
    std::int32_t error = 0;
    bool platformError = false;
    QString description;
    bool clientInfo = false;
    std::vector<std::int32_t> handles;
    QStringList names;
};

class Broker {
  public:
    explicit Broker(EventSink& sink, BrokerOptions options = {});
    ~Broker();

    // Runs one member of `object` on behalf of program `peer`. A peer may only use its own
    // objects. Method::Create makes a new object (the object number is ignored) and
    // returns its number as a Long.
    CallOutcome Call(std::uint32_t peer, std::uint32_t object, Method method,
                     const std::vector<QVariant>& args);

    // Releases every object of a program that went away, as if each were released, and
    // turns the references to its objects held in items into Nothing.
    void ReleasePeer(std::uint32_t peer);

    // Live objects of all programs.
    size_t ObjectCount() const { return objects_.size(); }
    // The peer that holds `object`, 0 when there is none.
    std::uint32_t PeerOf(std::uint32_t object) const;

  private:
    enum class Mode { None, Server, Client };
    struct Share {
        std::uint32_t peer = 0;
        std::int32_t verbose = flSHVFull;
        Mode mode = Mode::None;
        std::int32_t handle = flSHHNoServerHandle;
        int entry = 0;  // 1-based entry in the server or client table
    };
    struct ServerEntry {
        bool free = true;
        QString name;
        std::int32_t handle = flSHHNoServerHandle;
        bool current = false;
        std::uint32_t events = 0;
        std::unique_ptr<FlockData> store;
    };
    struct ClientEntry {
        bool free = true;
        QString name;
        std::int32_t handle = flSHHNoClientHandle;
        std::int32_t serverHandle = flSHHNoServerHandle;
        QString serverName;
        int serverIndex = 0;
        std::uint32_t events = 0;
    };
    // The error of the call being executed (calls nest while events are out).
    struct LastError {
        std::int32_t number = 0;
        bool platform = false;
        QString msg;  // replaces %msg% (without apostrophes)
        void Set(std::int32_t n, const QString& m = {}) {
            if (number == 0) number = n, platform = false, msg = m;
        }
        void SetPlatform(std::int32_t n) {
            if (number == 0) number = n, platform = true;
        }
    };

    Share* ShareOf(std::uint32_t object);
    void Send(LastError& err, std::uint32_t events, std::int32_t handle, std::int32_t message,
              const QVariant& data);
    FlockData* Target(Share& s, LastError& err, bool quiet = false);
    ServerEntry* LiveServer(int index);
    ClientEntry* LiveClient(int index);
    std::int32_t NextServerHandle();
    std::int32_t NextClientHandle();
    void TrimServers();
    void TrimClients();
    QVariant Stamp(std::uint32_t peer, const QVariant& data) const;

    std::int32_t StartServer(std::uint32_t object, const QString& name, LastError& err);
    void StopServer(std::uint32_t object, LastError& err);
    std::int32_t ConnectClient(std::uint32_t object, const QString& serverName,
                               const QString& clientName, LastError& err);
    void DisconnectClient(std::uint32_t object, LastError& err);
    void Release(std::uint32_t object, LastError& err);
    void Clear(Share& s);
    std::int32_t OwnerFor(const Share& s, bool keep) const;
    bool MayChangeFlag(const Share& s, const FlockData::Item& item) const;
    std::int32_t ServerHandleOf(const Share& s) const;
    void FireMessage(Share& s, std::int32_t to, std::int32_t message, const QVariant& data,
                     LastError& err);
    void SetDefaultServer(Share& s, LastError& err);

    EventSink& sink_;
    std::map<std::uint32_t, Share> objects_;
    std::uint32_t nextObject_ = 1;
    std::vector<ServerEntry> servers_;
    std::vector<ClientEntry> clients_;
    std::int32_t serverCounter_;
    std::int32_t clientCounter_;
};

// A name as the broker keeps it: spaces removed at both ends.
QString TrimSpaces(const QString& name);

}  // namespace glue
