// The SMTP reply parser: lines as a server may send them, gathered into
// replies as the client does.
#include <QByteArray>
#include <QList>
#include <cstdint>

#include "mail/Replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray text;
    for (const QByteArray& raw : input.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        const auto parsed = mail::ParseSmtpReplyLine(line);
        if (!parsed) {
            text.clear();
            continue;
        }
        if (parsed->code < 0 || parsed->code > 999) __builtin_trap();
        if (parsed->text.size() > line.size()) __builtin_trap();
        text += parsed->text;
        if (parsed->last) text.clear();
    }
    return 0;
}
