/*
 * Builds the technical support request: body text from the request's fields, cleaned copies of the
 * settings file and session log as optional attachments, and the MIME structure around them.
 * BuildSupportMessage calls SupportBodyText, reads and scrubs each requested file, chooses the
 * body's character set and fills a MimePart, whose ToBytes gives the finished bytes.
 * CheckSupportSender and its RefusalText check the sender's details and stand apart from the
 * building.
 */
#include "support/SupportRequest.h"

#include "core/FixedNames.h"

#include <QFile>

#include "mail/Encoding.h"
#include "mail/MimeWriter.h"
#include "support/Scrub.h"

namespace support {

namespace {

const QString kEol = QStringLiteral("\r\n");

bool ReadFile(const QString& path, QByteArray& bytes) {
    // An empty path counts as a missing file, so the attachment is simply left out.
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    bytes = f.readAll();
    return true;
}

QByteArray Boundary(const QByteArray& seed) {
    // The boundary depends on the encoded body and the sender, so the same request gives the same
    // boundary.
    return "----=_FlockSupport_" + QByteArray::number(qHash(seed), 16);
}

void AddAttachment(mail::MimePart& root, const OutgoingAttachment& a) {
    mail::MimePart& part = root.AddPart();
    const QByteArray name = a.fileName.toUtf8();
    // Every attachment is labelled utf-8, which matches the scrubbers' toUtf8 output, and base64
    // carries its line ends and letters unchanged.
    part.SetHeader("Content-Type", "text/plain; charset=utf-8; name=\"" + name + '"');
    part.SetHeader("Content-Transfer-Encoding", "base64");
    part.SetHeader("Content-Disposition", "attachment; filename=\"" + name + '"');
    part.SetBody(mail::Base64Encode(a.content));
}

}  // namespace

QString SupportBodyText(const SupportRequest& r, const QString& version) {
    // Example with name "Ann" and version "2.1.0": "Sender Name: Ann", blank, 39 asterisks, blank,
    // "Corvane Flockpost", "Version: 2.1.0", blank, the QUESTION banner, blank, then the question
    // with no line end after it.
    QString t = QStringLiteral("Sender Name: ") + r.name + kEol + kEol + QString(39, u'*') + kEol +
                kEol + QString::fromLatin1(kProgramTitle) + kEol + QStringLiteral("Version: ") +
                version + kEol + kEol + QStringLiteral("********QUESTION********") + kEol + kEol +
                r.question;
    // The closing line of 24 asterisks has no CR LF after it.
    if (r.includeSystemInfo)
        t += kEol + kEol + QStringLiteral("********SYS INFO********") + kEol + r.systemInfo + kEol +
             kEol + QString(24, u'*');
    return t;
}

OutgoingMessage BuildSupportMessage(const SupportRequest& r, const SupportContext& ctx) {
    OutgoingMessage m;
    const QString address = r.address.trimmed();
    m.envelopeSender = address;
    m.recipients << ctx.supportAddress;
    // The copy is only a second envelope recipient; no header names it.
    if (r.copyToSender) m.recipients << address;
    m.to = ctx.supportAddress;
    m.from = address;
    m.subject = QString::fromLatin1(kSupportSubject);
    m.bodyText = SupportBodyText(r, ctx.version);

    QByteArray bytes;
    // The same buffer serves both reads. A file goes in only when it was asked for and could be
    // opened.
    if (r.includeSettings && ReadFile(ctx.settingsFile, bytes))
        m.attachments.append(
            {QLatin1String(core::kSettingsFile), ScrubSettingsFile(bytes, ctx.secrets)});
    if (r.includeSessionLog && ReadFile(ctx.sessionLog, bytes))
        m.attachments.append(
            {QLatin1String(core::kSessionLog), ScrubSessionLog(bytes, ctx.secrets)});

    QString charset = ctx.charset.trimmed();
    QByteArray body;
    // An empty character set, or one the conversion reports as failed, falls back to utf-8 with
    // the text's own UTF-8 bytes.
    if (charset.isEmpty() || !mail::ConvertToCharset(m.bodyText, charset, body)) {
        charset = QStringLiteral("utf-8");
        body = m.bodyText.toUtf8();
    }

    mail::MimePart root;
    if (ctx.dateString) root.SetHeader("Date", ctx.dateString());
    root.SetHeader("From", mail::HeaderSafe(m.from).toUtf8());
    root.SetHeader("To", mail::HeaderSafe(m.to).toUtf8());
    root.SetHeader("Subject", m.subject.toLatin1());
    if (ctx.messageId) root.SetHeader("Message-ID", ctx.messageId(address));
    root.SetHeader("MIME-Version", "1.0");
    // Without attachments the root itself carries the text; with them the root becomes
    // multipart/mixed, and the text is its first part, ahead of the attachments.
    mail::MimePart* text = &root;
    if (!m.attachments.isEmpty()) {
        const QByteArray boundary = Boundary(body + m.from.toUtf8());
        root.SetHeader("Content-Type", "multipart/mixed;\r\n\tboundary=\"" + boundary + '"');
        root.SetBoundary(boundary);
        root.SetPreamble("This is a multi-part message in MIME format.\r\n");
        text = &root.AddPart();
    }
    // The charset named here is the one the body was converted to, so the label always matches the
    // encoded bytes.
    text->SetHeader("Content-Type", "text/plain;\r\n\tcharset=" + charset.toLatin1());
    text->SetHeader("Content-Transfer-Encoding", "base64");
    text->SetBody(mail::Base64Encode(body));
    for (const OutgoingAttachment& a : m.attachments) AddAttachment(root, a);
    m.bytes = root.ToBytes();
    return m;
}

SenderRefusal CheckSupportSender(const QString& server, const QString& port, const QString& name,
                                 const QString& address) {
    // The first check that fails decides the message shown, so a missing address hides every other
    // problem.
    if (address.trimmed().isEmpty()) return SenderRefusal::NoAddress;
    if (server.trimmed().isEmpty()) return SenderRefusal::NoServer;
    if (port.trimmed().isEmpty()) return SenderRefusal::NoPort;
    if (name.trimmed().isEmpty()) return SenderRefusal::NoName;
    return SenderRefusal::None;
}

QString RefusalText(SenderRefusal r) {
    switch (r) {
        case SenderRefusal::NoAddress:
            return QStringLiteral("Please enter your Email Address first.");
        case SenderRefusal::NoServer:
            return QStringLiteral("Please Enter the Address of your Mail Server");
        case SenderRefusal::NoPort:
            return QStringLiteral(
                "Please Enter the Port of your Mail Server to Send through. The default is 25");
        case SenderRefusal::NoName:
            return QStringLiteral("Please Enter your Name.");
        // None has no message, and an empty text is returned.
        case SenderRefusal::None:
            break;
    }
    return QString();
}

}  // namespace support
