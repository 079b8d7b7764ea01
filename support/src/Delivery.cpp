/*
 * Turns the settings into a server description, decides for a given host and port whether the
 * configured security and credentials may go to the SMTP client, runs the optional POP3 log-in and
 * then one SMTP transaction. ConfiguredServerFromSettings supplies the ConfiguredServer that
 * ConfigureClient and PopLogIn read. Deliver works on a client that ConfigureClient prepared and
 * that is already connected. The functions share nothing but the ConfiguredServer passed to them.
 */
#include "support/Delivery.h"

#include <QFile>

#include "core/AtomicFile.h"
#include "mail/SessionText.h"

namespace support {

namespace {

// The port as a number; empty is 25, anything unusable 0.
quint16 PortNumber(const QString& text) {
    // Examples: " 587 " gives 587, "" gives 25, while "abc", "0" and "70000" all give 0.
    const QString t = text.trimmed();
    if (t.isEmpty()) return 25;
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok && n > 0 && n < 65536 ? static_cast<quint16>(n) : 0;
}

}  // namespace

ConfiguredServer ConfiguredServerFromSettings(const settings::AppSettings& s) {
    ConfiguredServer c;
    c.host = s.SmtpServer.trimmed();
    c.port = s.SmtpPort.trimmed();
    c.implicitTls = s.ImplicitTls;
    c.allowPlainAuth = s.AllowPlainAuth;
    c.smtpAuth = s.SmtpAuthentication;
    c.user = s.SmtpUsername;
    c.password = s.SmtpPassword;
    c.domain = s.Domain.trimmed();
    c.pop3Auth = s.Pop3Authentication;
    c.pop3Host = s.Pop3Server.trimmed();
    c.pop3Port = s.Pop3Port.trimmed();
    c.pop3User = s.Pop3Username;
    c.pop3Password = s.Pop3Password;
    return c;
}

bool IsConfiguredServer(const QString& host, const QString& port, const ConfiguredServer& c) {
    // An empty configured host never matches, so while no SMTP server is set every server is
    // treated as a foreign one.
    if (c.host.isEmpty()) return false;
    // Example: host " MAIL.example.org " with port "" matches a configured "mail.example.org" on
    // "25", since both ports give 25; the test against 0 keeps two unusable ports from matching
    // each other.
    return host.trimmed().compare(c.host, Qt::CaseInsensitive) == 0 && PortNumber(port) != 0 &&
           PortNumber(port) == PortNumber(c.port);
}

bool ConfigureClient(mail::SmtpClient& client, const QString& host, const QString& port,
                     const ConfiguredServer& c) {
    const quint16 p = PortNumber(port);
    const bool configured = IsConfiguredServer(host, port, c);
    // Port 465 gets TLS from the start for any server, configured or not, but plain authentication
    // is allowed only towards the configured server.
    client.SetSecurity(p == 465 || (configured && c.implicitTls), configured && c.allowPlainAuth);
    client.SetConnection(host.trimmed(), p, 60,
                         c.domain.isEmpty() ? QStringLiteral("localhost") : c.domain);
    const bool credentials = configured && c.smtpAuth;
    // The else branch passes empty strings instead of skipping the call, so every call of
    // ConfigureClient sets the client's user name and password.
    if (credentials)
        client.SetAuthentication(c.user, c.password);
    else
        client.SetAuthentication(QString(), QString());
    return credentials;
}

QString PopLogIn(mail::Pop3Client& pop, const ConfiguredServer& c) {
    if (!c.pop3Auth) return QString();
    // The port has already been trimmed, so implicit TLS applies only when its text is exactly
    // "995".
    pop.SetSecurity(c.pop3Port == QLatin1String("995"), c.allowPlainAuth);
    const int rc = pop.Connect(c.pop3Host, c.pop3Port, c.pop3User, c.pop3Password, 60);
    QString message;
    if (rc != 0) {
        // Example: "Error 10 connecting to pop.example.org", then the explanatory words and the
        // client's detail, each on its own CR LF line when present.
        message = QStringLiteral("Error ") + QString::number(rc) +
                  QStringLiteral(" connecting to ") + c.pop3Host;
        const QString words = mail::ReturnPopError(rc);
        if (!words.isEmpty()) message += QStringLiteral("\r\n") + words;
        if (!pop.Detail().isEmpty()) message += QStringLiteral("\r\n") + pop.Detail();
    }
    if (!pop.StateFlag()) pop.Disconnect();
    // The client's error is cleared in both outcomes, so a failure reaches the caller only through
    // the returned text.
    pop.ClearError();
    return message;
}

Delivery Deliver(mail::SmtpClient& client, const OutgoingMessage& m, const QString& messageFile) {
    Delivery d;
    // A zero code falls back to the client's own error code, and the client's detail is copied in
    // either case.
    auto failed = [&](DeliveryStep step, int code) {
        d.step = step;
        d.errorCode = code != 0 ? code : client.ErrorCode();
        d.detail = client.Detail();
        return d;
    };
    // A refused RSET does not stop the delivery.
    if (client.Reset() != 0) client.ClearError();
    if (const int rc = client.MailFrom(m.envelopeSender); rc != 0)
        return failed(DeliveryStep::SenderRefused, rc);
    // The replies to RCPT are ignored and the error they may leave is cleared next, so only MAIL
    // FROM and the transfer can fail a delivery.
    for (const QString& r : m.recipients) client.Recipient(r);
    client.ClearError();

    // The message goes through a file of its own, readable by its owner only,
    // and the file never outlives the attempt.
    core::WriteFileAtomically(messageFile, m.bytes);
    const int status = client.SubmitMessage(m.bytes);
    // The file is removed before the status is examined, so it is gone after success and after
    // failure alike.
    QFile::remove(messageFile);
    if (status != 0) return failed(DeliveryStep::TransferFailed, client.ErrorCode());
    return d;
}

}  // namespace support
