// One message to the maker, built completely before it is sent so the user
// can read exactly what leaves the machine.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace support {

struct OutgoingAttachment {
    QString fileName;    // as the maker sees it ("ew.dat", "session.log")
    QByteArray content;  // already cleaned
};

struct OutgoingMessage {
    QString envelopeSender;
    QStringList recipients;  // envelope, in order
    QString to, from, subject;
    QString bodyText;
    QList<OutgoingAttachment> attachments;
    QByteArray bytes;  // the complete Internet message
};

// What the user is shown before sending: envelope, headers, the body text and
// the whole text of every attachment, each under its own heading.
QString DescribeOutgoing(const OutgoingMessage& m);

}  // namespace support
