// The wire format shared by the broker and its client libraries: length-prefixed frames
// holding typed values. glue/PROTOCOL.md describes the same bytes for other languages.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

namespace glue {

// A reference to an object that lives in some program. The broker keeps it as it is and
// hands it on; `peer` is filled in by the broker (the connection that stored it), `token`
// is the owning program's own number for the object. A null reference is "Nothing".
struct ObjectRef {
    std::uint32_t peer = 0;
    std::uint64_t token = 0;
    bool IsNothing() const { return token == 0; }
    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// Largest frame body either side accepts; a longer one closes the connection.
inline constexpr std::uint32_t kMaxFrameBody = 16u * 1024u * 1024u;

// Frame types (first byte of a frame body).
enum class FrameType : std::uint8_t {
    Call = 1,       // program -> broker
    Reply = 2,      // broker -> program
    Event = 3,      // broker -> program: ReceiveMessage
    EventDone = 4,  // program -> broker: the handler returned
    Fatal = 5,      // broker -> program, then the connection closes
};

// Members of FlockShare as numbered on the wire, plus the object's creation and release.
enum class Method : std::uint8_t {
    Create = 1,
    Release,
    GetVerbose,
    SetVerbose,
    StartServer,
    StopServer,
    ConnectClient,
    DisconnectClient,
    Clear,
    GetIndex,
    GetData,
    GetDataByIndex,
    GetObject,
    GetObjectByIndex,
    GetServerHandle,
    GetClientInfo,
    PutData,
    PutDataByIndex,
    PutObject,
    PutObjectByIndex,
    SetReadOnly,
    SetReadOnlyByIndex,
    FireDataMessage,
    FireObjectMessage,
    SetDefaultServer,
    Version,
    Last = Version,
};

struct CallFrame {
    std::uint32_t callId = 0;
    std::uint32_t nestedIn = 0;  // the event whose handler makes this call, 0 for none
    std::uint32_t object = 0;
    Method method = Method::Create;
    std::vector<QVariant> args;
};

struct ReplyFrame {
    std::uint32_t callId = 0;
    QVariant result;
    std::int32_t error = 0;  // 0: none
    bool platformError = false;
    QString description;
    // GetClientInfo's arrays; sent only for that member.
    std::vector<std::int32_t> handles;
    QStringList names;
};

struct EventFrame {
    std::uint32_t eventId = 0;
    std::uint32_t object = 0;  // the FlockShare whose events receive it
    std::int32_t handle = 0;
    std::int32_t message = 0;
    QVariant data;
};

// One decoded frame.
struct Frame {
    FrameType type = FrameType::Call;
    CallFrame call;
    ReplyFrame reply;
    EventFrame event;
    std::uint32_t eventDone = 0;
    QString fatal;
};

// Whole frames including the 4-byte length.
QByteArray EncodeCall(const CallFrame& f);
QByteArray EncodeReply(const ReplyFrame& f, bool withClientInfo);
QByteArray EncodeEvent(const EventFrame& f);
QByteArray EncodeEventDone(std::uint32_t eventId);
QByteArray EncodeFatal(const QString& text);

// Result of taking one frame off the front of a buffer.
enum class TakeResult { Frame, NeedMore, Malformed, Oversized };

// Takes the first whole frame off `buffer` into `out`. NeedMore leaves the buffer as it is;
// Malformed and Oversized describe the fault in `why` (the connection must close then).
TakeResult TakeFrame(QByteArray& buffer, Frame& out, QString* why);

// True when the value is of a type the wire can carry.
bool IsWireValue(const QVariant& v);

}  // namespace glue

Q_DECLARE_METATYPE(glue::ObjectRef)
