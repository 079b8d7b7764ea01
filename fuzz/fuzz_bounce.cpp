// The bounce parser: any bytes give a verdict, never a crash, and a verdict's
// recipients are non-empty lower-case addresses.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "bounces/BounceParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const bounces::MessageVerdict v = bounces::ClassifyMessage(
        input, QStringLiteral("mailto:leave+!*EMAIL_ADDRESS*!@example.com"));
    for (const bounces::FailedRecipient& r : v.recipients) {
        if (r.address.isEmpty() || r.address != r.address.toLower() || r.reason.size() > 300)
            __builtin_trap();
    }
    if ((v.kind == bounces::MessageKind::Bounce || v.kind == bounces::MessageKind::Unsubscribe) &&
        v.recipients.isEmpty())
        __builtin_trap();
    return 0;
}
