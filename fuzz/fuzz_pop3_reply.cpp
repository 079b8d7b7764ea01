// The POP3 reply parser: status lines and the STAT count.
#include <QByteArray>
#include <QList>
#include <cstdint>

#include "sending/Replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& raw : input.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        const sending::Pop3Status status = sending::ParsePop3Status(line);
        const auto count = sending::ParsePop3Count(line);
        if (count && (status != sending::Pop3Status::Ok || *count < 0)) __builtin_trap();
    }
    return 0;
}
