// The message document reader: any bytes as an ".fkx" document, its fields,
// its date and its attachment list.
#include <QByteArray>
#include <cstdint>

#include "messages/Document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const messages::ParsedMessage p = messages::ParseDocument(bytes);
    if (p.dateText) (void)messages::ParseDocumentDate(*p.dateText);
    if (p.attachments) {
        const QString joined = messages::JoinAttachments(*p.attachments);
        (void)messages::SplitAttachments(joined);
    }
    return 0;
}
