// The POP3 reply parser: status lines and the STAT count.
#include <QByteArray>
#include <QList>
#include <cstdint>

#include "mail/Replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& raw : input.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        const mail::Pop3Status status = mail::ParsePop3Status(line);
        const auto count = mail::ParsePop3Count(line);
        if (count && (status != mail::Pop3Status::Ok || *count < 0)) __builtin_trap();
    }
    return 0;
}
