/*
 * Runs the shared state of all FlockShare objects: the object table (each object's owning
 * connection, mode, handle and verbosity), 1-based lists of server and client entries whose free
 * slots are reused, and the handle counters. Call is the single entry point: it checks that the
 * object belongs to the calling connection, reads typed arguments, runs one member, and turns the
 * LastError it collected into a CallOutcome with a number and text. Notifications go out through
 * Send to the EventSink, which waits for the receiving handler. That handler may make calls of its
 * own, so entries are looked up again after every send rather than held across it. ReleasePeer
 * undoes everything a departed connection owned.
 */
#include "glue/Broker.h"

#include <limits>

namespace glue {
namespace {

// A counter is reset to its start value only when its list has become empty and the counter has
// passed this value; a client counter at 2140000001 with no clients left returns to
// flSHHNoClientHandle.
constexpr std::int32_t kServerResetAbove = -2147390001;
constexpr std::int32_t kClientResetAbove = 2140000000;

// Wraps a name for the %msg% slot: abc becomes 'abc', and an empty name becomes ''.
QString Quoted(const QString& s) {
    return u'\'' + s + u'\'';
}

// Argument readers: false when the argument is missing or of the wrong type.
bool ArgString(const std::vector<QVariant>& a, size_t i, QString& out) {
    // Only a string variant qualifies; numbers are not converted, so they give a type mismatch.
    if (i >= a.size() || a[i].typeId() != QMetaType::QString) return false;
    out = a[i].toString();
    return true;
}

// Accepts Short, Int, and a LongLong that fits in 32 bits; a LongLong of 3000000000 or a Double,
// Bool or string fails.
bool ArgLong(const std::vector<QVariant>& a, size_t i, std::int32_t& out) {
    if (i >= a.size()) return false;
    switch (a[i].typeId()) {
        case QMetaType::Short:
        case QMetaType::Int:
            out = a[i].toInt();
            return true;
        case QMetaType::LongLong: {
            const qlonglong v = a[i].toLongLong();
            if (v < std::numeric_limits<std::int32_t>::min() ||
                v > std::numeric_limits<std::int32_t>::max())
                return false;
            out = std::int32_t(v);
            return true;
        }
        default:
            return false;
    }
}

// A Bool is taken as is; otherwise any integer ArgLong accepts counts, with nonzero meaning true,
// so Short -1 gives true.
bool ArgBool(const std::vector<QVariant>& a, size_t i, bool& out) {
    if (i >= a.size()) return false;
    if (a[i].typeId() == QMetaType::Bool) return out = a[i].toBool(), true;
    std::int32_t n = 0;
    if (!ArgLong(a, i, n)) return false;
    out = n != 0;
    return true;
}

bool IsObject(const QVariant& v) {
    return v.typeId() == qMetaTypeId<ObjectRef>();
}

}  // namespace

// Strips only U+0020 spaces at both ends, not tabs: "  ab  " gives "ab". Every name length check
// is made on the result.
QString TrimSpaces(const QString& name) {
    qsizetype b = 0, e = name.size();
    while (b < e && name[b] == u' ') ++b;
    while (e > b && name[e - 1] == u' ') --e;
    return name.mid(b, e - b);
}

// Numbers outside the broker's own errors give an empty template.
QString ErrorTemplate(std::int32_t number) {
    switch (number) {
        case flSHErrNoServerOrClientActive:
            return QStringLiteral("No server or client active");
        case flSHErrServerNotAvailable:
            return QStringLiteral("Server not available");
        case flSHErrInvalidServerName:
            return QStringLiteral("Invalid server name %msg%");
        case flSHErrInvalidClientName:
            return QStringLiteral("Invalid client name %msg%");
        case flSHErrNotValidHandle:
            return QStringLiteral("Not a valid handle");
        case flSHErrItemNotFound:
            return QStringLiteral("Item %msg% not found");
        case flSHErrInvalidItemName:
            return QStringLiteral("Invalid item name %msg%");
        case flSHErrItemIsReadOnly:
            return QStringLiteral("Item %msg% is read only");
        case flSHErrIndexOutofRange:
            return QStringLiteral("Index out of range");
        case flSHErrNotValidMessage:
            return QStringLiteral("Not a valid message");
        default:
            return {};
    }
}

// Any number not listed falls back to the generic "Automation error" text.
QString PlatformErrorText(std::int32_t number) {
    switch (number) {
        case kErrTypeMismatch:
            return QStringLiteral("Type mismatch");
        case kErrPermissionDenied:
            return QStringLiteral("Permission denied");
        case kErrInvalidPropertyValue:
            return QStringLiteral("Invalid property value");
        case kErrTimeout:
            return QStringLiteral("A program did not return from its event handler in time");
        case 91:
            return QStringLiteral("Object variable not set");
        default:
            return QStringLiteral("Automation error");
    }
}

Broker::Broker(EventSink& sink, BrokerOptions options)
    : sink_(sink), serverCounter_(options.serverCounter), clientCounter_(options.clientCounter) {}

Broker::~Broker() = default;

std::uint32_t Broker::PeerOf(std::uint32_t object) const {
    const auto it = objects_.find(object);
    return it == objects_.end() ? 0 : it->second.peer;
}

Broker::Share* Broker::ShareOf(std::uint32_t object) {
    const auto it = objects_.find(object);
    return it == objects_.end() ? nullptr : &it->second;
}

// Indices are 1-based; 0, anything past the end, and free slots give null. This lets a client's
// serverIndex of 0 stand for "attached to no server".
Broker::ServerEntry* Broker::LiveServer(int index) {
    if (index < 1 || index > int(servers_.size())) return nullptr;
    ServerEntry& e = servers_[size_t(index - 1)];
    return e.free ? nullptr : &e;
}

Broker::ClientEntry* Broker::LiveClient(int index) {
    if (index < 1 || index > int(clients_.size())) return nullptr;
    ClientEntry& e = clients_[size_t(index - 1)];
    return e.free ? nullptr : &e;
}

// Pre-increments, so a counter at flSHHNoServerHandle hands out -2147480000 first. The restart
// keeps every server handle below flSHHNoClientHandle, so IsClientHandle stays false for them.
std::int32_t Broker::NextServerHandle() {
    // Kept below the client range even when a test starts the counter near it.
    if (serverCounter_ + 1 >= flSHHNoClientHandle) serverCounter_ = flSHHNoServerHandle;
    return ++serverCounter_;
}

// After INT32_MAX the counter restarts, so the next handle is flSHHNoClientHandle + 1 and still
// counts as a client handle.
std::int32_t Broker::NextClientHandle() {
    if (clientCounter_ == std::numeric_limits<std::int32_t>::max())
        clientCounter_ = flSHHNoClientHandle;
    return ++clientCounter_;
}

// Only trailing free slots are removed, so live entries keep their indices, which shares and
// clients store.
void Broker::TrimServers() {
    while (!servers_.empty() && servers_.back().free) servers_.pop_back();
    if (servers_.empty() && serverCounter_ > kServerResetAbove)
        serverCounter_ = flSHHNoServerHandle;
}

void Broker::TrimClients() {
    while (!clients_.empty() && clients_.back().free) clients_.pop_back();
    if (clients_.empty() && clientCounter_ > kClientResetAbove)
        clientCounter_ = flSHHNoClientHandle;
}

// Skips a missing events object, which may be one a handler released during an earlier send. A
// delivery that did not finish in time records kErrTimeout in err, and the caller's remaining
// sends still go ahead.
void Broker::Send(LastError& err, std::uint32_t events, std::int32_t handle, std::int32_t message,
                  const QVariant& data) {
    if (events == 0 || !objects_.count(events)) return;
    if (!sink_.Deliver(events, handle, message, data)) err.SetPlatform(kErrTimeout);
}

// Gives an object reference without a connection the caller's peer number, so {peer 0, token 7}
// from peer 3 becomes {3, 7}. Nothing, already stamped references and plain data pass unchanged.
// ReleasePeer later finds references by this number.
QVariant Broker::Stamp(std::uint32_t peer, const QVariant& data) const {
    if (!IsObject(data)) return data;
    ObjectRef r = data.value<ObjectRef>();
    if (r.peer == 0 && !r.IsNothing()) r.peer = peer;
    return QVariant::fromValue(r);
}

// A server works on its own store; a client works on the store of the server it is attached to. A
// waiting client gets flSHErrServerNotAvailable and an idle share gets
// flSHErrNoServerOrClientActive, unless `quiet` suppresses the error.
FlockData* Broker::Target(Share& s, LastError& err, bool quiet) {
    if (s.mode == Mode::Server) {
        ServerEntry* e = LiveServer(s.entry);
        return e ? e->store.get() : nullptr;
    }
    if (s.mode == Mode::Client) {
        const ClientEntry* c = LiveClient(s.entry);
        if (c && c->serverIndex != 0)
            if (ServerEntry* e = LiveServer(c->serverIndex)) return e->store.get();
        if (!quiet) err.Set(flSHErrServerNotAvailable);
        return nullptr;
    }
    if (!quiet) err.Set(flSHErrNoServerOrClientActive);
    return nullptr;
}

std::int32_t Broker::StartServer(std::uint32_t object, const QString& serverName, LastError& err) {
    Share* s = ShareOf(object);
    // An object that is already a server or client gets 0 with no error.
    if (s->mode != Mode::None) return 0;
    const QString name = TrimSpaces(serverName);
    // The comma expression records the error and returns 0.
    if (name.size() < 3) return err.Set(flSHErrInvalidServerName, name), 0;
    // Demotes the current server of this name, so the newest server becomes current.
    for (ServerEntry& e : servers_)
        if (!e.free && e.current && e.name == name) e.current = false;
    int index = 1;
    while (index <= int(servers_.size()) && !servers_[size_t(index - 1)].free) ++index;
    if (index > int(servers_.size())) servers_.emplace_back();
    const std::int32_t handle = NextServerHandle();
    ServerEntry& e = servers_[size_t(index - 1)];
    // The share's own object number is the events target, so messages to this server reach its
    // FlockEvents.
    e = ServerEntry{false, name, handle, true, object, std::make_unique<FlockData>()};
    s->mode = Mode::Server;
    s->handle = handle;
    s->entry = index;
    // Copied because `s` points into objects_, and a handler's Release during a send could erase
    // it.
    const std::int32_t verbose = s->verbose;

    // A handler may stop this server during a send, freeing the slot or reusing it with another
    // handle. Both loops end as soon as the slot no longer holds this server.
    const auto stillMe = [&] {
        const ServerEntry* me = LiveServer(index);
        return me && me->handle == handle;
    };
    if (verbose != flSHVMinimum) {
        for (int i = 1; i <= int(servers_.size()) && stillMe(); ++i) {
            const ServerEntry* other = LiveServer(i);
            if (i == index || !other || other->name != name) continue;
            // Copied before sending because the entry pointer may not survive the handler.
            const std::int32_t otherHandle = other->handle;
            const QString otherName = other->name;
            // The other server hears ServerStarted from the new handle; the new server gets
            // ServerAcknowledge naming the other.
            Send(err, other->events, handle, flSHFMServerStarted, name);
            Send(err, object, otherHandle, flSHFMServerAcknowledge, otherName);
        }
    }
    for (int i = 1; i <= int(clients_.size()) && stillMe(); ++i) {
        ClientEntry* c = LiveClient(i);
        // Only waiting clients of this name are attached; clients already on another server of the
        // same name stay where they are.
        if (!c || c->serverName != name || c->serverHandle != flSHHNoServerHandle) continue;
        c->serverHandle = handle;
        c->serverIndex = index;
        const std::int32_t clientHandle = c->handle;
        const QString clientName = c->name;
        if (verbose != flSHVMinimum) Send(err, c->events, handle, flSHFMServerStarted, name);
        // Sent at every verbosity, so even a Minimum server learns of each client it picked up.
        Send(err, object, clientHandle, flSHFMClientAcknowledge, clientName);
    }
    return handle;
}

void Broker::StopServer(std::uint32_t object, LastError& err) {
    Share* s = ShareOf(object);
    if (!s || s->mode != Mode::Server) return;
    const int index = s->entry;
    // The ServerEntry reset below also destroys the store, so every item goes, including clients'
    // kept items.
    ServerEntry& e = servers_[size_t(index - 1)];
    const std::int32_t handle = e.handle;
    const QString name = e.name;
    const bool wasCurrent = e.current;
    const std::int32_t verbose = s->verbose;
    e = ServerEntry{};
    // Hands the current flag to the lowest-numbered remaining server of the same name, if there is
    // one.
    if (wasCurrent)
        for (ServerEntry& other : servers_)
            if (!other.free && other.name == name) {
                other.current = true;
                break;
            }
    s->mode = Mode::None;
    s->handle = flSHHNoServerHandle;
    s->entry = 0;
    TrimServers();

    // All detaching is done before any send, so handlers see consistent state. The detached
    // clients go back to waiting, and the next StartServer of this name attaches them.
    std::vector<int> detached;
    for (int i = 1; i <= int(clients_.size()); ++i) {
        ClientEntry* c = LiveClient(i);
        // Both index and handle must match, since the slot index alone could belong to a later
        // server.
        if (!c || c->serverIndex != index || c->serverHandle != handle) continue;
        c->serverHandle = flSHHNoServerHandle;
        c->serverIndex = 0;
        detached.push_back(i);
    }
    if (verbose == flSHVMinimum) return;
    for (const int i : detached) {
        // Looked up again each time because a handler may have disconnected the client.
        const ClientEntry* c = LiveClient(i);
        if (c) Send(err, c->events, handle, flSHFMServerUnloading, name);
    }
    // Other servers of the same name also get ServerUnloading.
    for (int i = 1; i <= int(servers_.size()); ++i) {
        const ServerEntry* other = LiveServer(i);
        if (other && other->name == name)
            Send(err, other->events, handle, flSHFMServerUnloading, name);
    }
}

std::int32_t Broker::ConnectClient(std::uint32_t object, const QString& serverName,
                                   const QString& clientName, LastError& err) {
    Share* s = ShareOf(object);
    // Like StartServer, an already active object gets 0 with no error. The server name is checked
    // before the client name.
    if (s->mode != Mode::None) return 0;
    const QString server = TrimSpaces(serverName);
    const QString name = TrimSpaces(clientName);
    if (server.size() < 3) return err.Set(flSHErrInvalidServerName, server), 0;
    if (name.size() < 3) return err.Set(flSHErrInvalidClientName, name), 0;
    int index = 1;
    while (index <= int(clients_.size()) && !clients_[size_t(index - 1)].free) ++index;
    if (index > int(clients_.size())) clients_.emplace_back();
    const std::int32_t handle = NextClientHandle();
    clients_[size_t(index - 1)] =
        ClientEntry{false, name, handle, flSHHNoServerHandle, server, 0, object};
    s->mode = Mode::Client;
    s->handle = handle;
    s->entry = index;
    const std::int32_t verbose = s->verbose;

    for (int i = 1; i <= int(servers_.size()); ++i) {
        const ServerEntry* e = LiveServer(i);
        // Only the current server of the name is joined. Medium or Full sends it ClientStarted;
        // Full also sends the client ServerAcknowledge.
        if (!e || e->name != server || !e->current) continue;
        ClientEntry& me = clients_[size_t(index - 1)];
        me.serverHandle = e->handle;
        me.serverIndex = i;
        const std::int32_t serverHandle = e->handle;
        const QString serverEntryName = e->name;
        if (verbose != flSHVMinimum) Send(err, e->events, handle, flSHFMClientStarted, name);
        if (verbose == flSHVFull)
            Send(err, object, serverHandle, flSHFMServerAcknowledge, serverEntryName);
        break;
    }
    // A handler may already have disconnected the new client; its handle is still returned.
    const ClientEntry* me = LiveClient(index);
    if (!me || me->handle != handle) return handle;
    const int group = me->serverIndex;
    for (int i = 1; i <= int(clients_.size()); ++i) {
        const ClientEntry* other = LiveClient(i);
        if (i == index || !other || other->serverIndex != group) continue;
        const std::int32_t otherHandle = other->handle;
        const QString otherName = other->name;
        // Full tells fellow clients of the same server about the newcomer; Medium and Full send
        // the newcomer ClientAcknowledge for each of them.
        if (verbose == flSHVFull) Send(err, other->events, handle, flSHFMClientStarted, name);
        if (verbose != flSHVMinimum)
            Send(err, object, otherHandle, flSHFMClientAcknowledge, otherName);
    }
    return handle;
}

void Broker::DisconnectClient(std::uint32_t object, LastError& err) {
    Share* s = ShareOf(object);
    if (!s || s->mode != Mode::Client) return;
    const int index = s->entry;
    ClientEntry& c = clients_[size_t(index - 1)];
    const std::int32_t handle = c.handle;
    const QString name = c.name;
    const int serverIndex = c.serverIndex;
    const std::int32_t verbose = s->verbose;
    c = ClientEntry{};
    // Removes the items this client owns. Items put with `keep` are owned by the server's handle,
    // so they stay.
    if (ServerEntry* e = LiveServer(serverIndex)) e->store->Clear(handle);
    s->mode = Mode::None;
    s->handle = flSHHNoServerHandle;
    s->entry = 0;
    TrimClients();
    if (verbose == flSHVFull)
        for (int i = 1; i <= int(clients_.size()); ++i) {
            const ClientEntry* other = LiveClient(i);
            if (other && other->serverIndex == serverIndex)
                Send(err, other->events, handle, flSHFMClientUnloading, name);
        }
    // Medium and Full tell the server the client left; Full also tells the remaining fellow
    // clients above.
    if (verbose != flSHVMinimum)
        if (const ServerEntry* e = LiveServer(serverIndex))
            Send(err, e->events, handle, flSHFMClientUnloading, name);
}

// Each step does nothing unless the mode matches, so at most one of them acts. The erase comes
// last so both steps still find the share.
void Broker::Release(std::uint32_t object, LastError& err) {
    StopServer(object, err);
    DisconnectClient(object, err);
    objects_.erase(object);
}

// A server replaces its store with an empty one; a client removes only its own items; an idle
// share does nothing and reports no error.
void Broker::Clear(Share& s) {
    if (s.mode == Mode::Server) {
        servers_[size_t(s.entry - 1)].store = std::make_unique<FlockData>();
    } else if (s.mode == Mode::Client) {
        const ClientEntry* c = LiveClient(s.entry);
        if (c && c->serverIndex != 0)
            if (ServerEntry* e = LiveServer(c->serverIndex)) e->store->Clear(s.handle);
    }
}

// A client putting with `keep` hands the item to its server's handle, so DisconnectClient's Clear
// leaves it.
std::int32_t Broker::OwnerFor(const Share& s, bool keep) const {
    if (s.mode == Mode::Client && keep) return clients_[size_t(s.entry - 1)].serverHandle;
    return s.handle;
}

// The store's server may change any item's flag; anyone else may change only the items it owns.
bool Broker::MayChangeFlag(const Share& s, const FlockData::Item& item) const {
    return s.mode == Mode::Server || item.owner == s.handle;
}

std::int32_t Broker::ServerHandleOf(const Share& s) const {
    if (s.mode == Mode::Server) return s.handle;
    if (s.mode == Mode::Client) return clients_[size_t(s.entry - 1)].serverHandle;
    return flSHHNoServerHandle;
}

void Broker::FireMessage(Share& s, std::int32_t to, std::int32_t message, const QVariant& data,
                         LastError& err) {
    // The message must be above flSHFMUser, so 400 itself is rejected.
    if (s.mode == Mode::None) return err.Set(flSHErrServerNotAvailable);
    if (message <= flSHFMUser) return err.Set(flSHErrNotValidMessage);
    std::uint32_t events = 0;
    // The handle's range decides which list is searched; an unknown handle gives
    // flSHErrNotValidHandle. The sender is named by its own handle.
    if (IsClientHandle(to)) {
        for (const ClientEntry& c : clients_)
            if (!c.free && c.handle == to) {
                events = c.events;
                break;
            }
    } else {
        for (const ServerEntry& e : servers_)
            if (!e.free && e.handle == to) {
                events = e.events;
                break;
            }
    }
    if (events == 0) return err.Set(flSHErrNotValidHandle);
    Send(err, events, s.handle, message, data);
}

void Broker::SetDefaultServer(Share& s, LastError& err) {
    // Target reports the error when there is no server. The server used is the caller's own or the
    // one its client is attached to.
    if (!Target(s, err)) return;
    const int index = s.mode == Mode::Server ? s.entry : clients_[size_t(s.entry - 1)].serverIndex;
    ServerEntry& target = servers_[size_t(index - 1)];
    if (target.current) return;
    for (ServerEntry& e : servers_)
        if (!e.free && e.current && e.name == target.name) {
            e.current = false;
            break;
        }
    target.current = true;
}

void Broker::ReleasePeer(std::uint32_t peer) {
    // Ids are collected first because Release erases from objects_, which would invalidate the
    // loop. Errors from these releases are dropped.
    std::vector<std::uint32_t> mine;
    for (const auto& [id, share] : objects_)
        if (share.peer == peer) mine.push_back(id);
    for (const std::uint32_t id : mine) {
        LastError ignored;
        Release(id, ignored);
    }
    // Any reference the departed connection stored is replaced by Nothing in every live store.
    for (ServerEntry& e : servers_)
        if (!e.free)
            e.store->ForEachData([peer](QVariant& v) {
                if (IsObject(v) && v.value<ObjectRef>().peer == peer)
                    v = QVariant::fromValue(ObjectRef{});
            });
}

CallOutcome Broker::Call(std::uint32_t peer, std::uint32_t object, Method method,
                         const std::vector<QVariant>& args) {
    CallOutcome out;
    LastError err;
    // Create and Version need no existing object. Create records the caller as owner and returns
    // the new number as an int32.
    if (method == Method::Create) {
        const std::uint32_t id = nextObject_++;
        objects_[id].peer = peer;
        out.result = QVariant(qint32(id));
        return out;
    }
    if (method == Method::Version) {
        out.result = QString::fromLatin1(kVersion);
        return out;
    }
    Share* s = ShareOf(object);
    // Unknown objects and objects of another connection both give platform error 91.
    if (!s || s->peer != peer) {
        out.error = 91;
        out.platformError = true;
        out.description = PlatformErrorText(91);
        return out;
    }
    QString name, other;
    std::int32_t n = 0, m = 0;
    bool flag = false;
    // Argument checks that fail set this false; after the switch it turns into error 13.
    bool typesOk = true;
    FlockData::Error e = 0;
    switch (method) {
        case Method::Create:
            break;
        case Method::Release:
            Release(object, err);
            break;
        case Method::GetVerbose:
            out.result = QVariant(qint32(s->verbose));
            break;
        case Method::SetVerbose:
            if (!(typesOk = ArgLong(args, 0, n))) break;
            // Levels 0 to 2 are accepted; anything else gives 380 and leaves the setting
            // unchanged.
            if (n < flSHVFull || n > flSHVMinimum)
                err.SetPlatform(kErrInvalidPropertyValue);
            else
                s->verbose = n;
            break;
        case Method::StartServer:
            if (!(typesOk = ArgString(args, 0, name))) break;
            out.result = QVariant(qint32(StartServer(object, name, err)));
            break;
        case Method::StopServer:
            StopServer(object, err);
            break;
        case Method::ConnectClient:
            if (!(typesOk = ArgString(args, 0, name) && ArgString(args, 1, other))) break;
            out.result = QVariant(qint32(ConnectClient(object, name, other, err)));
            break;
        case Method::DisconnectClient:
            DisconnectClient(object, err);
            break;
        case Method::Clear:
            Clear(*s);
            break;
        case Method::GetIndex: {
            if (!(typesOk = ArgString(args, 0, name))) break;
            // The quiet lookup means GetIndex never fails: a share with no store gives 0.
            const FlockData* d = Target(*s, err, true);
            out.result = QVariant(qint32(d ? d->GetIndex(TrimSpaces(name)) : 0));
            break;
        }
        // Data and object items share one path; the store does not tell them apart.
        case Method::GetData:
        case Method::GetObject: {
            if (!(typesOk = ArgString(args, 0, name))) break;
            const FlockData* d = Target(*s, err);
            if (!d) break;
            name = TrimSpaces(name);
            if (name.isEmpty())
                err.Set(flSHErrInvalidItemName, name);
            else if ((e = d->GetData(name, out.result)))
                err.Set(e, name);
            break;
        }
        case Method::GetDataByIndex:
        case Method::GetObjectByIndex: {
            if (!(typesOk = ArgLong(args, 0, n))) break;
            const FlockData* d = Target(*s, err);
            // Index errors carry no name, so a not-found message reads "Item '' not found".
            if (d && (e = d->GetDataByIndex(n, out.result))) err.Set(e, QString());
            break;
        }
        case Method::GetServerHandle:
            out.result = QVariant(qint32(ServerHandleOf(*s)));
            break;
        // Clients are matched by server handle, so a client caller also finds itself. The arrays
        // go on the wire only when at least one client is found.
        case Method::GetClientInfo: {
            out.result = QVariant(qint32(0));
            const std::int32_t server = ServerHandleOf(*s);
            if (server == flSHHNoServerHandle) break;
            for (const ClientEntry& c : clients_)
                if (!c.free && c.serverHandle == server) {
                    out.handles.push_back(c.handle);
                    out.names.append(c.name);
                }
            out.clientInfo = !out.handles.empty();
            out.result = QVariant(qint32(out.handles.size()));
            break;
        }
        case Method::PutData:
        case Method::PutObject: {
            bool keep = false;
            // Takes a name, the data and an optional third `keep` flag (a Bool or an integer).
            // PutObject also requires the data to be an ObjectRef.
            typesOk = ArgString(args, 0, name) && args.size() >= 2 && args.size() <= 3 &&
                      (args.size() < 3 || ArgBool(args, 2, keep)) &&
                      (method == Method::PutData || IsObject(args[1]));
            if (!typesOk) break;
            if (method == Method::PutObject) keep = false;
            // Preset so that every failure past the type check returns 0.
            out.result = QVariant(qint32(0));
            FlockData* d = Target(*s, err);
            if (!d) break;
            name = TrimSpaces(name);
            if (name.isEmpty()) {
                err.Set(flSHErrInvalidItemName, name);
                break;
            }
            const int i = d->PutData(name, Stamp(peer, args[1]), OwnerFor(*s, keep), e);
            if (e)
                err.Set(e, name);
            else
                out.result = QVariant(qint32(i));
            break;
        }
        case Method::PutDataByIndex:
        case Method::PutObjectByIndex: {
            typesOk = ArgLong(args, 0, n) && args.size() == 2 &&
                      (method == Method::PutDataByIndex || IsObject(args[1]));
            if (!typesOk) break;
            out.result = QVariant(qint32(0));
            FlockData* d = Target(*s, err);
            if (!d) break;
            const int i = d->PutDataByIndex(n, Stamp(peer, args[1]), s->handle, e);
            if (e)
                err.Set(e, QString());
            else
                out.result = QVariant(qint32(i));
            break;
        }
        case Method::SetReadOnly:
        case Method::SetReadOnlyByIndex: {
            const bool byIndex = method == Method::SetReadOnlyByIndex;
            typesOk = (byIndex ? ArgLong(args, 0, n) : ArgString(args, 0, name)) &&
                      ArgBool(args, 1, flag);
            if (!typesOk) break;
            // After an error the by-index form returns a short 0 and the by-name form an int 0;
            // the header promises this.
            out.result = byIndex ? QVariant::fromValue(short(0)) : QVariant(qint32(0));
            FlockData* d = Target(*s, err);
            if (!d) break;
            if (!byIndex) {
                name = TrimSpaces(name);
                if (name.isEmpty()) {
                    err.Set(flSHErrInvalidItemName, name);
                    break;
                }
                // The name is turned into an index so both forms share the permission check below.
                n = d->GetIndex(name);
                if (n == 0) {
                    err.Set(flSHErrItemNotFound, name);
                    break;
                }
            }
            const FlockData::Item* item = d->ItemAt(n);
            // Permission is only checked on live items; a free or out-of-range index is left for
            // the store to report.
            if (item && !item->free && !MayChangeFlag(*s, *item)) {
                err.SetPlatform(kErrPermissionDenied);
                break;
            }
            const int i = d->SetReadOnlyByIndex(n, flag, e);
            if (e)
                err.Set(e, QString());
            else
                out.result = QVariant(qint32(i));
            break;
        }
        case Method::FireDataMessage:
        case Method::FireObjectMessage:
            // Takes exactly three arguments: the target handle, the message, and the data, which
            // must be an ObjectRef for FireObjectMessage.
            typesOk = ArgLong(args, 0, n) && ArgLong(args, 1, m) && args.size() == 3 &&
                      (method == Method::FireDataMessage || IsObject(args[2]));
            if (typesOk) FireMessage(*s, n, m, Stamp(peer, args[2]), err);
            break;
        case Method::SetDefaultServer:
            SetDefaultServer(*s, err);
            break;
        case Method::Version:
            out.result = QString::fromLatin1(kVersion);
            break;
    }
    if (!typesOk) err.SetPlatform(kErrTypeMismatch);
    // Platform errors take fixed texts; the broker's own errors fill %msg% with the quoted name,
    // so flSHErrItemNotFound for abc reads "Item 'abc' not found".
    if (err.number != 0) {
        out.error = err.number;
        out.platformError = err.platform;
        if (err.platform) {
            out.description = PlatformErrorText(err.number);
        } else {
            out.description = ErrorTemplate(err.number);
            out.description.replace(QStringLiteral("%msg%"), Quoted(err.msg));
        }
    }
    return out;
}

}  // namespace glue
