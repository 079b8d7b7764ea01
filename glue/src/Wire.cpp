/*
 * Encodes and decodes the length-prefixed binary frames exchanged over the socket. Writer appends
 * fields to a body by copying host memory, so integers and doubles go out in host byte order;
 * Frame then puts a 4-byte body length in front. Reader walks one body with a sticky error: the
 * first failure is recorded, and every later read returns zeros. TakeFrame takes one complete
 * frame off the front of a receive buffer and removes bytes only when parsing succeeds. Each value
 * is a one-byte tag followed by a payload that depends on the tag.
 */
#include "glue/Wire.h"

#include <QStringDecoder>

#include <cstring>

namespace glue {
namespace {

// Value tags.
enum : std::uint8_t {
    // These tag numbers appear on the wire; any byte not listed here is rejected by Reader::Value
    // as an unknown value type.
    kEmpty = 0,
    kInteger = 2,
    kLong = 3,
    kDouble = 5,
    kString = 8,
    kObject = 9,
    kBoolean = 11,
    kBytes = 17,
    kInt64 = 20,
};

class Writer {
  public:
    void U8(std::uint8_t v) { bytes_.append(char(v)); }
    // Raw copies the variable's bytes as they are, so all multi-byte fields use host byte order.
    void U32(std::uint32_t v) { Raw(&v, 4); }
    void I32(std::int32_t v) { Raw(&v, 4); }
    void U64(std::uint64_t v) { Raw(&v, 8); }
    // Writes a 4-byte length and then the raw bytes; Reader::Blob reads back the same layout.
    void Blob(const QByteArray& b) {
        U32(std::uint32_t(b.size()));
        bytes_.append(b);
    }
    void Str(const QString& s) { Blob(s.toUtf8()); }
    // The tag follows the Qt type: Short goes as kInteger with 2 bytes, Int as kLong with 4,
    // LongLong as kInt64 with 8, and Double as 8 raw bytes.
    void Value(const QVariant& v) {
        switch (v.typeId()) {
            case QMetaType::UnknownType:
                U8(kEmpty);
                return;
            case QMetaType::Short: {
                U8(kInteger);
                const std::int16_t s = std::int16_t(v.value<short>());
                Raw(&s, 2);
                return;
            }
            case QMetaType::Int:
                U8(kLong);
                I32(v.toInt());
                return;
            case QMetaType::LongLong:
                U8(kInt64);
                U64(std::uint64_t(v.toLongLong()));
                return;
            case QMetaType::Double: {
                U8(kDouble);
                const double d = v.toDouble();
                Raw(&d, 8);
                return;
            }
            case QMetaType::Bool:
                U8(kBoolean);
                U8(v.toBool() ? 1 : 0);
                return;
            case QMetaType::QByteArray:
                U8(kBytes);
                Blob(v.toByteArray());
                return;
            case QMetaType::QString:
                U8(kString);
                Str(v.toString());
                return;
            default:
                break;
        }
        // An ObjectRef is 13 bytes: the tag, a 4-byte peer and an 8-byte token.
        if (v.canConvert<ObjectRef>() && v.typeId() == qMetaTypeId<ObjectRef>()) {
            const ObjectRef r = v.value<ObjectRef>();
            U8(kObject);
            U32(r.peer);
            U64(r.token);
            return;
        }
        // Anything else goes as its text form.
        U8(kString);
        // This fallback decodes as a QString, so the receiver gets text, not the sender's type;
        // IsWireValue tells callers which types keep their type.
        Str(v.toString());
    }
    // Prefixes the body with its length.
    QByteArray Frame() const {
        QByteArray out;
        // The body size is cast to 32 bits; a 5-byte body gives a 9-byte frame.
        const std::uint32_t n = std::uint32_t(bytes_.size());
        out.append(reinterpret_cast<const char*>(&n), 4);
        out.append(bytes_);
        return out;
    }

  private:
    void Raw(const void* p, int n) { bytes_.append(static_cast<const char*>(p), n); }
    QByteArray bytes_;
};

class Reader {
  public:
    // Reader only points at the bytes, so the caller's buffer must outlive it.
    Reader(const char* p, std::uint32_t n) : p_(p), n_(n) {}
    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ == n_; }
    QString Why() const { return why_; }
    std::uint8_t U8() {
        std::uint8_t v = 0;
        Raw(&v, 1);
        return v;
    }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        Raw(&v, 4);
        return v;
    }
    std::int32_t I32() {
        std::int32_t v = 0;
        Raw(&v, 4);
        return v;
    }
    std::uint64_t U64() {
        std::uint64_t v = 0;
        Raw(&v, 8);
        return v;
    }
    QByteArray Blob() {
        const std::uint32_t len = U32();
        // Comparing len with n_ - pos_ cannot wrap, because pos_ never passes n_; pos_ + len could
        // overflow.
        if (!ok_ || len > n_ - pos_) return Fail("truncated"), QByteArray();
        QByteArray b(p_ + pos_, qsizetype(len));
        pos_ += len;
        return b;
    }
    QString Str() {
        const QByteArray b = Blob();
        // Stateless decoding makes any invalid sequence set hasError, and the whole string is then
        // rejected, not repaired.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString s = dec(b);
        if (dec.hasError()) return Fail("text is not UTF-8"), QString();
        return s;
    }
    QVariant Value() {
        switch (U8()) {
            case kEmpty:
                return {};
            case kInteger: {
                std::int16_t s = 0;
                Raw(&s, 2);
                return QVariant::fromValue(short(s));
            }
            case kLong:
                return QVariant(I32());
            case kInt64:
                return QVariant(qlonglong(U64()));
            case kDouble: {
                double d = 0;
                Raw(&d, 8);
                return QVariant(d);
            }
            case kBoolean: {
                const std::uint8_t b = U8();
                // A byte above 1 marks the frame as failed, but a value is still returned so that
                // parsing can go on until the final Ok check.
                if (b > 1) Fail("bad boolean");
                return QVariant(b == 1);
            }
            case kString:
                return QVariant(Str());
            case kBytes:
                return QVariant(Blob());
            case kObject: {
                ObjectRef r;
                r.peer = U32();
                r.token = U64();
                return QVariant::fromValue(r);
            }
            default:
                Fail("unknown value type");
                return {};
        }
    }
    // Only the first reason is kept, so Why() reports the first thing that went wrong.
    void Fail(const char* why) {
        if (ok_) why_ = QString::fromLatin1(why);
        ok_ = false;
    }

  private:
    // On failure the output is zero-filled, so callers can keep reading without checking after
    // each field; they check Ok once at the end.
    void Raw(void* out, std::uint32_t n) {
        if (!ok_ || n > n_ - pos_) {
            Fail("truncated");
            std::memset(out, 0, n);
            return;
        }
        std::memcpy(out, p_ + pos_, n);
        pos_ += n;
    }
    const char* p_;
    std::uint32_t n_;
    std::uint32_t pos_ = 0;
    bool ok_ = true;
    QString why_;
};

}  // namespace

// Layout: frame type, callId, nestedIn, object, method byte, argument count as one byte, then each
// tagged value.
QByteArray EncodeCall(const CallFrame& f) {
    Writer w;
    w.U8(std::uint8_t(FrameType::Call));
    w.U32(f.callId);
    w.U32(f.nestedIn);
    w.U32(f.object);
    w.U8(std::uint8_t(f.method));
    w.U8(std::uint8_t(f.args.size()));
    for (const QVariant& a : f.args) w.Value(a);
    return w.Frame();
}

// Handles and names are written only when withClientInfo is set; a missing name at index i is
// written as an empty string because value() supplies a default.
QByteArray EncodeReply(const ReplyFrame& f, bool withClientInfo) {
    Writer w;
    w.U8(std::uint8_t(FrameType::Reply));
    w.U32(f.callId);
    w.Value(f.result);
    w.I32(f.error);
    w.U8(f.platformError ? 1 : 0);
    w.Str(f.description);
    w.U8(withClientInfo ? 1 : 0);
    if (withClientInfo) {
        w.U32(std::uint32_t(f.handles.size()));
        for (size_t i = 0; i < f.handles.size(); ++i) {
            w.I32(f.handles[i]);
            w.Str(f.names.value(qsizetype(i)));
        }
    }
    return w.Frame();
}

QByteArray EncodeEvent(const EventFrame& f) {
    Writer w;
    w.U8(std::uint8_t(FrameType::Event));
    w.U32(f.eventId);
    w.U32(f.object);
    w.I32(f.handle);
    w.I32(f.message);
    w.Value(f.data);
    return w.Frame();
}

QByteArray EncodeEventDone(std::uint32_t eventId) {
    Writer w;
    w.U8(std::uint8_t(FrameType::EventDone));
    w.U32(eventId);
    return w.Frame();
}

QByteArray EncodeFatal(const QString& text) {
    Writer w;
    w.U8(std::uint8_t(FrameType::Fatal));
    w.Str(text);
    return w.Frame();
}

// Returns true for the types that Writer::Value encodes under their own tag; every other type
// would be sent as text.
bool IsWireValue(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
        case QMetaType::QByteArray:
        case QMetaType::QString:
            return true;
        default:
            return v.typeId() == qMetaTypeId<ObjectRef>();
    }
}

// For example, a 4-byte header that says 10 followed by only 8 body bytes gives NeedMore and
// leaves the buffer intact. With 14 bytes present, the frame is parsed and all 14 are removed. On
// Oversized or Malformed nothing is removed, so the caller must drop the connection instead of
// calling again.
TakeResult TakeFrame(QByteArray& buffer, Frame& out, QString* why) {
    if (buffer.size() < 4) return TakeResult::NeedMore;
    std::uint32_t len = 0;
    std::memcpy(&len, buffer.constData(), 4);
    // The length is checked before waiting for the body, so a huge prefix fails at once instead of
    // being buffered.
    if (len > kMaxFrameBody) {
        if (why)
            *why =
                QStringLiteral("frame of %1 bytes is larger than %2").arg(len).arg(kMaxFrameBody);
        return TakeResult::Oversized;
    }
    if (len == 0) {
        if (why) *why = QStringLiteral("empty frame");
        return TakeResult::Malformed;
    }
    if (std::uint32_t(buffer.size() - 4) < len) return TakeResult::NeedMore;
    Reader r(buffer.constData() + 4, len);
    const std::uint8_t type = r.U8();
    // Resetting out stops fields left from an earlier frame from surviving into this one.
    out = Frame{};
    switch (type) {
        case std::uint8_t(FrameType::Call): {
            out.type = FrameType::Call;
            out.call.callId = r.U32();
            out.call.nestedIn = r.U32();
            out.call.object = r.U32();
            const std::uint8_t m = r.U8();
            // Method values outside Create..Last fail the frame; the cast below still runs but its
            // result is discarded as Malformed.
            if (m < std::uint8_t(Method::Create) || m > std::uint8_t(Method::Last))
                r.Fail("unknown member");
            out.call.method = Method(m);
            const std::uint8_t n = r.U8();
            // The loop stops at the first failed value instead of reading the remaining arguments.
            for (int i = 0; i < n && r.Ok(); ++i) out.call.args.push_back(r.Value());
            break;
        }
        case std::uint8_t(FrameType::Reply): {
            out.type = FrameType::Reply;
            out.reply.callId = r.U32();
            out.reply.result = r.Value();
            out.reply.error = r.I32();
            out.reply.platformError = r.U8() != 0;
            out.reply.description = r.Str();
            if (r.U8() != 0) {
                const std::uint32_t n = r.U32();
                // The count comes from the wire; because the loop also checks Ok, a large count
                // with too few bytes ends at the first truncated read.
                for (std::uint32_t i = 0; i < n && r.Ok(); ++i) {
                    out.reply.handles.push_back(r.I32());
                    out.reply.names.append(r.Str());
                }
            }
            break;
        }
        case std::uint8_t(FrameType::Event):
            out.type = FrameType::Event;
            out.event.eventId = r.U32();
            out.event.object = r.U32();
            out.event.handle = r.I32();
            out.event.message = r.I32();
            out.event.data = r.Value();
            break;
        case std::uint8_t(FrameType::EventDone):
            out.type = FrameType::EventDone;
            out.eventDone = r.U32();
            break;
        case std::uint8_t(FrameType::Fatal):
            out.type = FrameType::Fatal;
            out.fatal = r.Str();
            break;
        default:
            r.Fail("unknown frame type");
            break;
    }
    // A body must be consumed exactly; leftover bytes make the frame malformed.
    if (r.Ok() && !r.AtEnd()) r.Fail("bytes after the end of the frame");
    if (!r.Ok()) {
        if (why) *why = r.Why();
        return TakeResult::Malformed;
    }
    // Removing the 4 header bytes plus the body leaves any following frame at the front for the
    // next call.
    buffer.remove(0, qsizetype(len) + 4);
    return TakeResult::Frame;
}

}  // namespace glue
