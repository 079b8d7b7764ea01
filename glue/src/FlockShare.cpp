/*
 * Gives each FlockShare its own object in the broker, reached through the program's shared
 * Connection. The constructor creates the object and registers its event handlers. Each method
 * then sends one call with its arguments packed as variants. Invoke turns a nonzero error in the
 * reply into a GlueError unless the Error handler cancels it, and the destructor releases the
 * object.
 */
#include "glue/FlockShare.h"

#include "Connection.h"

namespace glue {

FlockShare::FlockShare()
    : conn_(Connection::Get()), events_(std::make_unique<glue::FlockEvents>()) {
    // Create goes to object 0, and the reply's result is the new id. From then on, events for that
    // id reach events_.
    id_ = std::uint32_t(conn_->Call(0, Method::Create, {}).result.toInt());
    conn_->Register(id_, events_.get());
}

FlockShare::~FlockShare() {
    try {
        // If the broker is gone, Call throws and the error is swallowed, so the destructor does
        // not throw. Unregister runs in both cases, so no event reaches freed handlers.
        conn_->Call(id_, Method::Release, {});
    } catch (const GlueError&) {
        // The broker is gone; so is the object.
    }
    conn_->Unregister(id_);
}

// When reply is given, the whole reply is moved into it after the result is copied out. If the
// Error handler sets cancel, the broker's result comes back in place of a thrown GlueError.
QVariant FlockShare::Invoke(Method method, std::vector<QVariant> args, ReplyFrame* reply) {
    ReplyFrame r = conn_->Call(id_, method, std::move(args));
    if (r.error != 0) {
        bool cancel = false;
        if (events_->Error) events_->Error(r.error, r.description, cancel);
        if (!cancel) throw GlueError(r.error, r.description);
    }
    QVariant result = r.result;
    if (reply) *reply = std::move(r);
    return result;
}

std::int32_t FlockShare::Verbose() {
    return Invoke(Method::GetVerbose, {}).toInt();
}
void FlockShare::SetVerbose(std::int32_t level) {
    Invoke(Method::SetVerbose, {QVariant(level)});
}

std::int32_t FlockShare::StartServer(const QString& serverName) {
    return Invoke(Method::StartServer, {serverName}).toInt();
}
void FlockShare::StopServer() {
    Invoke(Method::StopServer, {});
}
std::int32_t FlockShare::ConnectClient(const QString& serverName, const QString& clientName) {
    return Invoke(Method::ConnectClient, {serverName, clientName}).toInt();
}
void FlockShare::DisconnectClient() {
    Invoke(Method::DisconnectClient, {});
}
void FlockShare::Clear() {
    Invoke(Method::Clear, {});
}

std::int32_t FlockShare::GetIndex(const QString& itemName) {
    return Invoke(Method::GetIndex, {itemName}).toInt();
}
QVariant FlockShare::GetData(const QString& itemName) {
    return Invoke(Method::GetData, {itemName});
}
QVariant FlockShare::GetDataByIndex(std::int32_t itemIndex) {
    return Invoke(Method::GetDataByIndex, {QVariant(itemIndex)});
}
QVariant FlockShare::GetObject(const QString& itemName) {
    return Invoke(Method::GetObject, {itemName});
}
QVariant FlockShare::GetObjectByIndex(std::int32_t itemIndex) {
    return Invoke(Method::GetObjectByIndex, {QVariant(itemIndex)});
}
// keep travels as the third argument, and the broker decides what it does.
std::int32_t FlockShare::PutData(const QString& itemName, const QVariant& data, bool keep) {
    return Invoke(Method::PutData, {itemName, data, QVariant(keep)}).toInt();
}
std::int32_t FlockShare::PutDataByIndex(std::int32_t itemIndex, const QVariant& data) {
    return Invoke(Method::PutDataByIndex, {QVariant(itemIndex), data}).toInt();
}
std::int32_t FlockShare::PutObject(const QString& itemName, const ObjectRef& data) {
    return Invoke(Method::PutObject, {itemName, QVariant::fromValue(data)}).toInt();
}
std::int32_t FlockShare::PutObjectByIndex(std::int32_t itemIndex, const ObjectRef& data) {
    return Invoke(Method::PutObjectByIndex, {QVariant(itemIndex), QVariant::fromValue(data)})
        .toInt();
}
std::int32_t FlockShare::SetReadOnly(const QString& itemName, bool flag) {
    return Invoke(Method::SetReadOnly, {itemName, QVariant(flag)}).toInt();
}
// This returns the raw variant, whereas SetReadOnly converts its result to an integer.
QVariant FlockShare::SetReadOnlyByIndex(std::int32_t itemIndex, bool flag) {
    return Invoke(Method::SetReadOnlyByIndex, {QVariant(itemIndex), QVariant(flag)});
}

std::int32_t FlockShare::GetServerHandle() {
    return Invoke(Method::GetServerHandle, {}).toInt();
}

std::int32_t FlockShare::GetClientInfo(QList<std::int32_t>& handles, QStringList& names) {
    ReplyFrame r;
    const std::int32_t n = Invoke(Method::GetClientInfo, {}, &r).toInt();
    // The lists are filled only for a positive count. Otherwise they keep what the caller passed
    // in.
    if (n > 0) {
        handles = QList<std::int32_t>(r.handles.begin(), r.handles.end());
        names = r.names;
    }
    return n;
}

void FlockShare::FireDataMessage(std::int32_t toHandle, std::int32_t message,
                                 const QVariant& data) {
    Invoke(Method::FireDataMessage, {QVariant(toHandle), QVariant(message), data});
}
void FlockShare::FireObjectMessage(std::int32_t toHandle, std::int32_t message,
                                   const ObjectRef& data) {
    Invoke(Method::FireObjectMessage,
           {QVariant(toHandle), QVariant(message), QVariant::fromValue(data)});
}
void FlockShare::SetDefaultServer() {
    Invoke(Method::SetDefaultServer, {});
}
QString FlockShare::Version() {
    return Invoke(Method::Version, {}).toString();
}

}  // namespace glue
