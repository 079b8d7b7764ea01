// The C++ side of the glue: FlockShare objects live in the broker process; this class is
// a program's handle on one of them. Creating the first one connects to the user's broker
// (starting it when it is not running); releasing the last one lets the broker end.
//
// Failing members raise FlockEvents' Error first; unless the handler cancels, they then
// throw GlueError (number, source "fkSHare", description). Incoming messages reach
// FlockEvents' ReceiveMessage while a call waits for its answer, or from the event loop
// when the program is idle.
#pragma once

#include "glue/Constants.h"
#include "glue/Wire.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace glue {

// A glue member that failed.
class GlueError : public std::runtime_error {
  public:
    GlueError(std::int32_t number, const QString& description,
              const QString& source = QString::fromLatin1(kErrorSource))
        : std::runtime_error(description.toStdString()),
          number_(number),
          source_(source),
          description_(description) {}
    std::int32_t Number() const { return number_; }
    const QString& Source() const { return source_; }
    const QString& Description() const { return description_; }

  private:
    std::int32_t number_;
    QString source_;
    QString description_;
};

// The events of one FlockShare. Set the handlers the program wants; unset ones do nothing.
class FlockEvents {
  public:
    // A member of the FlockShare failed; set `cancel` to have it return its error result
    // (0 or empty) instead of throwing.
    std::function<void(std::int32_t nError, const QString& description, bool& cancel)> Error;
    // A message from the server or client with `handle`.
    std::function<void(std::int32_t handle, std::int32_t message, const QVariant& data)>
        ReceiveMessage;
};

class Connection;

class FlockShare {
  public:
    // Connects to the broker (starting it when needed) and creates the object there.
    // Throws GlueError (429) when the broker cannot be reached.
    FlockShare();
    // Stops the server or disconnects the client, with the messages these send.
    ~FlockShare();
    FlockShare(const FlockShare&) = delete;
    FlockShare& operator=(const FlockShare&) = delete;

    // flSHVFull, flSHVMedium or flSHVMinimum; anything else fails with 380.
    std::int32_t Verbose();
    void SetVerbose(std::int32_t level);

    // Becomes the current server of `serverName`; returns its handle (0 when already a
    // server or client).
    std::int32_t StartServer(const QString& serverName);
    void StopServer();
    // Becomes a client of the named server (waiting until one starts); returns its handle.
    std::int32_t ConnectClient(const QString& serverName, const QString& clientName);
    void DisconnectClient();
    // A server empties its store; a client removes the items it owns.
    void Clear();

    // Item numbers are 1-based; GetIndex gives 0 for an unknown name and never fails.
    std::int32_t GetIndex(const QString& itemName);
    QVariant GetData(const QString& itemName);
    QVariant GetDataByIndex(std::int32_t itemIndex);
    QVariant GetObject(const QString& itemName);
    QVariant GetObjectByIndex(std::int32_t itemIndex);
    // `keep`: a client's item outlives its connection (it belongs to the server then).
    std::int32_t PutData(const QString& itemName, const QVariant& data, bool keep = false);
    std::int32_t PutDataByIndex(std::int32_t itemIndex, const QVariant& data);
    std::int32_t PutObject(const QString& itemName, const ObjectRef& data);
    std::int32_t PutObjectByIndex(std::int32_t itemIndex, const ObjectRef& data);
    // Only the item's owner or the store's server may change the flag.
    std::int32_t SetReadOnly(const QString& itemName, bool flag);
    // The index as a Long (int), or after an error an Integer (short) 0.
    QVariant SetReadOnlyByIndex(std::int32_t itemIndex, bool flag);

    // A server's own handle, an attached client's server, else flSHHNoServerHandle.
    std::int32_t GetServerHandle();
    // The clients attached to the server: both lists are replaced when there is at least
    // one; returns their count.
    std::int32_t GetClientInfo(QList<std::int32_t>& handles, QStringList& names);

    // Sends message (> flSHFMUser) to a server or client; its handler has run on return.
    void FireDataMessage(std::int32_t toHandle, std::int32_t message, const QVariant& data);
    void FireObjectMessage(std::int32_t toHandle, std::int32_t message, const ObjectRef& data);
    // Makes the attached server the current one of its name.
    void SetDefaultServer();

    glue::FlockEvents& FlockEvents() { return *events_; }
    QString Version();

    // This object's number in the broker (diagnostics).
    std::uint32_t ObjectId() const { return id_; }

  private:
    QVariant Invoke(Method method, std::vector<QVariant> args, ReplyFrame* reply = nullptr);

    std::shared_ptr<Connection> conn_;
    std::uint32_t id_ = 0;
    std::unique_ptr<glue::FlockEvents> events_;
};

}  // namespace glue
