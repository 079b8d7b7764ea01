#include "glue/Wire.h"

#include <QStringDecoder>

#include <cstring>

namespace glue {
namespace {

// Value tags.
enum : std::uint8_t {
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
    void u8(std::uint8_t v) { bytes_.append(char(v)); }
    void u32(std::uint32_t v) { raw(&v, 4); }
    void i32(std::int32_t v) { raw(&v, 4); }
    void u64(std::uint64_t v) { raw(&v, 8); }
    void blob(const QByteArray& b) {
        u32(std::uint32_t(b.size()));
        bytes_.append(b);
    }
    void str(const QString& s) { blob(s.toUtf8()); }
    void value(const QVariant& v) {
        switch (v.typeId()) {
            case QMetaType::UnknownType:
                u8(kEmpty);
                return;
            case QMetaType::Short: {
                u8(kInteger);
                const std::int16_t s = std::int16_t(v.value<short>());
                raw(&s, 2);
                return;
            }
            case QMetaType::Int:
                u8(kLong);
                i32(v.toInt());
                return;
            case QMetaType::LongLong:
                u8(kInt64);
                u64(std::uint64_t(v.toLongLong()));
                return;
            case QMetaType::Double: {
                u8(kDouble);
                const double d = v.toDouble();
                raw(&d, 8);
                return;
            }
            case QMetaType::Bool:
                u8(kBoolean);
                u8(v.toBool() ? 1 : 0);
                return;
            case QMetaType::QByteArray:
                u8(kBytes);
                blob(v.toByteArray());
                return;
            case QMetaType::QString:
                u8(kString);
                str(v.toString());
                return;
            default:
                break;
        }
        if (v.canConvert<ObjectRef>() && v.typeId() == qMetaTypeId<ObjectRef>()) {
            const ObjectRef r = v.value<ObjectRef>();
            u8(kObject);
            u32(r.peer);
            u64(r.token);
            return;
        }
        // Anything else goes as its text form.
        u8(kString);
        str(v.toString());
    }
    // Prefixes the body with its length.
    QByteArray frame() const {
        QByteArray out;
        const std::uint32_t n = std::uint32_t(bytes_.size());
        out.append(reinterpret_cast<const char*>(&n), 4);
        out.append(bytes_);
        return out;
    }

  private:
    void raw(const void* p, int n) { bytes_.append(static_cast<const char*>(p), n); }
    QByteArray bytes_;
};

class Reader {
  public:
    Reader(const char* p, std::uint32_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == n_; }
    QString why() const { return why_; }
    std::uint8_t u8() {
        std::uint8_t v = 0;
        raw(&v, 1);
        return v;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        raw(&v, 4);
        return v;
    }
    std::int32_t i32() {
        std::int32_t v = 0;
        raw(&v, 4);
        return v;
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        raw(&v, 8);
        return v;
    }
    QByteArray blob() {
        const std::uint32_t len = u32();
        if (!ok_ || len > n_ - pos_) return fail("truncated"), QByteArray();
        QByteArray b(p_ + pos_, qsizetype(len));
        pos_ += len;
        return b;
    }
    QString str() {
        const QByteArray b = blob();
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString s = dec(b);
        if (dec.hasError()) return fail("text is not UTF-8"), QString();
        return s;
    }
    QVariant value() {
        switch (u8()) {
            case kEmpty:
                return {};
            case kInteger: {
                std::int16_t s = 0;
                raw(&s, 2);
                return QVariant::fromValue(short(s));
            }
            case kLong:
                return QVariant(i32());
            case kInt64:
                return QVariant(qlonglong(u64()));
            case kDouble: {
                double d = 0;
                raw(&d, 8);
                return QVariant(d);
            }
            case kBoolean: {
                const std::uint8_t b = u8();
                if (b > 1) fail("bad boolean");
                return QVariant(b == 1);
            }
            case kString:
                return QVariant(str());
            case kBytes:
                return QVariant(blob());
            case kObject: {
                ObjectRef r;
                r.peer = u32();
                r.token = u64();
                return QVariant::fromValue(r);
            }
            default:
                fail("unknown value type");
                return {};
        }
    }
    void fail(const char* why) {
        if (ok_) why_ = QString::fromLatin1(why);
        ok_ = false;
    }

  private:
    void raw(void* out, std::uint32_t n) {
        if (!ok_ || n > n_ - pos_) {
            fail("truncated");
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

QByteArray EncodeCall(const CallFrame& f) {
    Writer w;
    w.u8(std::uint8_t(FrameType::Call));
    w.u32(f.callId);
    w.u32(f.nestedIn);
    w.u32(f.object);
    w.u8(std::uint8_t(f.method));
    w.u8(std::uint8_t(f.args.size()));
    for (const QVariant& a : f.args) w.value(a);
    return w.frame();
}

QByteArray EncodeReply(const ReplyFrame& f, bool withClientInfo) {
    Writer w;
    w.u8(std::uint8_t(FrameType::Reply));
    w.u32(f.callId);
    w.value(f.result);
    w.i32(f.error);
    w.u8(f.platformError ? 1 : 0);
    w.str(f.description);
    w.u8(withClientInfo ? 1 : 0);
    if (withClientInfo) {
        w.u32(std::uint32_t(f.handles.size()));
        for (size_t i = 0; i < f.handles.size(); ++i) {
            w.i32(f.handles[i]);
            w.str(f.names.value(qsizetype(i)));
        }
    }
    return w.frame();
}

QByteArray EncodeEvent(const EventFrame& f) {
    Writer w;
    w.u8(std::uint8_t(FrameType::Event));
    w.u32(f.eventId);
    w.u32(f.object);
    w.i32(f.handle);
    w.i32(f.message);
    w.value(f.data);
    return w.frame();
}

QByteArray EncodeEventDone(std::uint32_t eventId) {
    Writer w;
    w.u8(std::uint8_t(FrameType::EventDone));
    w.u32(eventId);
    return w.frame();
}

QByteArray EncodeFatal(const QString& text) {
    Writer w;
    w.u8(std::uint8_t(FrameType::Fatal));
    w.str(text);
    return w.frame();
}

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

TakeResult TakeFrame(QByteArray& buffer, Frame& out, QString* why) {
    if (buffer.size() < 4) return TakeResult::NeedMore;
    std::uint32_t len = 0;
    std::memcpy(&len, buffer.constData(), 4);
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
    const std::uint8_t type = r.u8();
    out = Frame{};
    switch (type) {
        case std::uint8_t(FrameType::Call): {
            out.type = FrameType::Call;
            out.call.callId = r.u32();
            out.call.nestedIn = r.u32();
            out.call.object = r.u32();
            const std::uint8_t m = r.u8();
            if (m < std::uint8_t(Method::Create) || m > std::uint8_t(Method::Last))
                r.fail("unknown member");
            out.call.method = Method(m);
            const std::uint8_t n = r.u8();
            for (int i = 0; i < n && r.ok(); ++i) out.call.args.push_back(r.value());
            break;
        }
        case std::uint8_t(FrameType::Reply): {
            out.type = FrameType::Reply;
            out.reply.callId = r.u32();
            out.reply.result = r.value();
            out.reply.error = r.i32();
            out.reply.platformError = r.u8() != 0;
            out.reply.description = r.str();
            if (r.u8() != 0) {
                const std::uint32_t n = r.u32();
                for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
                    out.reply.handles.push_back(r.i32());
                    out.reply.names.append(r.str());
                }
            }
            break;
        }
        case std::uint8_t(FrameType::Event):
            out.type = FrameType::Event;
            out.event.eventId = r.u32();
            out.event.object = r.u32();
            out.event.handle = r.i32();
            out.event.message = r.i32();
            out.event.data = r.value();
            break;
        case std::uint8_t(FrameType::EventDone):
            out.type = FrameType::EventDone;
            out.eventDone = r.u32();
            break;
        case std::uint8_t(FrameType::Fatal):
            out.type = FrameType::Fatal;
            out.fatal = r.str();
            break;
        default:
            r.fail("unknown frame type");
            break;
    }
    if (r.ok() && !r.atEnd()) r.fail("bytes after the end of the frame");
    if (!r.ok()) {
        if (why) *why = r.why();
        return TakeResult::Malformed;
    }
    buffer.remove(0, qsizetype(len) + 4);
    return TakeResult::Frame;
}

}  // namespace glue
