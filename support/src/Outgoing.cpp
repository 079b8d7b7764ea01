/*
 * Renders an OutgoingMessage as plain text for the user to read before sending, and reads the
 * maker's two addresses from the settings file. The text is built from the message's fields rather
 * than its encoded bytes, so attachments appear as their cleaned UTF-8 text, not in base64.
 */
#include "support/Outgoing.h"

#include "core/IniFile.h"
#include "support/MakerAddresses.h"

namespace support {

QString DescribeOutgoing(const OutgoingMessage& m) {
    QString t;
    t += QStringLiteral("Envelope sender: ") + m.envelopeSender + u'\n';
    t += QStringLiteral("Envelope recipients: ") + m.recipients.join(QStringLiteral(", ")) + u'\n';
    t += QStringLiteral("To: ") + m.to + u'\n';
    t += QStringLiteral("From: ") + m.from + u'\n';
    t += QStringLiteral("Subject: ") + m.subject + u'\n';
    t += QStringLiteral("Attachments: ");
    // With no attachments the line reads "Attachments: none"; otherwise it lists the file names
    // separated by ", ".
    if (m.attachments.isEmpty()) t += QStringLiteral("none");
    for (qsizetype i = 0; i < m.attachments.size(); ++i)
        t += (i ? QStringLiteral(", ") : QString()) + m.attachments[i].fileName;
    t += QStringLiteral("\n\n");
    QString body = m.bodyText;
    // CR LF becomes LF here and in each attachment, so the whole text uses a single kind of line
    // end.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t += body;
    for (const OutgoingAttachment& a : m.attachments) {
        QString content = QString::fromUtf8(a.content);
        content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t += QStringLiteral("\n\n========== Attachment: ") + a.fileName +
             QStringLiteral(" ==========\n") + content;
    }
    return t;
}

MakerAddresses ReadMakerAddresses(const QString& iniFile) {
    // The file is read once for both values.
    const core::IniDocument doc(iniFile);
    const QString section = QStringLiteral("Support");
    return {doc.Value(section, QStringLiteral("Support Address"),
                      QString::fromLatin1(kDefaultSupportAddress)),
            doc.Value(section, QStringLiteral("Subscriptions Address"),
                      QString::fromLatin1(kDefaultSubscriptionsAddress))};
}

}  // namespace support
