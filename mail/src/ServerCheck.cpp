/*
 * Tests mail settings without sending anything. When POP3 authentication is on, it first logs in
 * to POP3; then it connects to SMTP and, if asked, logs in there, writing each finding as a line.
 * Every line passes through Report, which masks the passwords, appends the line to the result and
 * hands it to the caller's sink. The caller's pump is wrapped so that each pump also polls
 * stopRequested and cancels whichever connection is active. After each connect, the cancelled
 * lambda ends the check with a "Cancelled." line.
 */
#include "mail/ServerCheck.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSslCertificate>

#include "mail/Pop3Client.h"
#include "mail/SessionText.h"
#include "mail/SmtpClient.h"

namespace mail {

namespace {

QString Names(const QSslCertificate& c, bool issuer) {
    const QString name = issuer ? c.issuerDisplayName() : c.subjectDisplayName();
    return name.isEmpty() ? QStringLiteral("(none)") : name;
}

// Holds references to the result and to the caller's sink, so it must not outlive CheckServer's
// arguments.
class Report {
  public:
    Report(ServerCheckResult& r, const std::function<void(const QString&)>& sink,
           QStringList secrets)
        : r_(r), sink_(sink), secrets_(std::move(secrets)) {}
    void operator()(const QString& line) {
        // A server may echo what it was sent; the passwords never get shown.
        QString text = line;
        // Passwords shorter than three characters are not masked, since replacing them would hide
        // ordinary text. Each occurrence of a longer one becomes eight asterisks.
        for (const QString& secret : secrets_)
            if (secret.size() >= 3) text.replace(secret, QStringLiteral("********"));
        r_.lines << text;
        if (sink_) sink_(text);
    }

    // The encryption and certificate lines of a connection.
    void Tls(const MailConnection& c, const QString& what) {
        const TlsDetails& t = c.Tls();
        if (!t.protocol.isEmpty()) (*this)(what + QStringLiteral(" encryption: ") + t.protocol);
        // Without certificate details, only the protocol line, if any, is written.
        if (t.IsNull()) return;
        (*this)(QStringLiteral("Certificate subject: ") + Names(t.certificate, false));
        (*this)(QStringLiteral("Certificate issuer: ") + Names(t.certificate, true));
        (*this)(QStringLiteral("Certificate expires: ") +
                t.certificate.expiryDate().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                QStringLiteral(" UTC"));
        (*this)(QStringLiteral("Certificate SHA-256: ") +
                QString::fromLatin1(t.certificate.digest(QCryptographicHash::Sha256).toHex()));
        // The verdict has three cases: verified; not verified but already among the user's trusted
        // certificates; or not verified, with the reason taken from t.problem.
        if (t.verified)
            (*this)(QStringLiteral("Certificate verified: yes"));
        else if (t.acceptedByUser)
            (*this)(QStringLiteral("Certificate verified: no (") + t.problem +
                    QStringLiteral("), but it is among your trusted certificates for this server"));
        else
            (*this)(QStringLiteral("Certificate verified: no (") + t.problem + QLatin1Char(')'));
    }

  private:
    ServerCheckResult& r_;
    const std::function<void(const QString&)>& sink_;
    QStringList secrets_;
};

QString Offered(bool on) {
    return on ? QStringLiteral("offered") : QStringLiteral("not offered");
}

}  // namespace

ServerCheckResult CheckServer(const SendSettings& settings, ConnectionOptions options,
                              const std::function<void(const QString&)>& line,
                              const std::function<bool()>& stopRequested) {
    ServerCheckResult r;
    // The secrets come from the settings as given, before RepairSendSettings changes a copy.
    Report out(r, line, {settings.SmtpPassword, settings.Pop3Password});
    SendSettings s = settings;
    RepairSendSettings(s);
    const QString host = s.SmtpServer.trimmed();
    // A missing, non-numeric or non-positive timeout falls back to 30 seconds; for example "abc"
    // parses to 0 and gives 30.
    const int timeout = s.Timeout.trimmed().toInt() > 0 ? s.Timeout.trimmed().toInt() : 30;

    MailConnection* active = nullptr;
    bool stopped = false;
    const std::function<void()> pump = options.pump;
    // The wrapper captures stopped and active by reference. stopped makes Cancel happen at most
    // once, and active is non-null only while a Connect call runs, so Cancel reaches a client that
    // still exists.
    options.pump = [&] {
        if (pump) pump();
        if (!stopped && stopRequested && stopRequested()) {
            stopped = true;
            if (active) active->Cancel();
        }
    };
    // Writes "Cancelled." and marks the result when a stop was seen; every caller returns right
    // after a true result.
    auto cancelled = [&] {
        if (stopped) {
            r.cancelled = true;
            out(QStringLiteral("Cancelled."));
        }
        return stopped;
    };

    if (host.isEmpty()) {
        out(QStringLiteral("No SMTP mail server is given."));
        return r;
    }
    bool portOk = false;
    const int port = s.SmtpPort.trimmed().toInt(&portOk);
    // The port must be 1 to 65535, so "0", "70000" or "smtp" each stop the check before any
    // connection.
    if (!portOk || port <= 0 || port > 65535) {
        out(QStringLiteral("The SMTP port \"") + s.SmtpPort +
            QStringLiteral("\" is not a number from 1 to 65535."));
        return r;
    }

    bool loginOk = true;
    if (s.Pop3Authentication) {
        Pop3Client pop(options);
        active = &pop;
        // An empty POP3 port means 110, and only port 995 turns on TLS from the start for POP3.
        const QString popPort = s.Pop3Port.trimmed().isEmpty() ? QStringLiteral("110") : s.Pop3Port;
        pop.SetSecurity(popPort.trimmed() == QLatin1String("995"), s.AllowPlainAuth);
        out(QStringLiteral("POP3: connecting to ") + s.Pop3Server.trimmed() +
            QStringLiteral(" port ") + popPort.trimmed());
        const int rc = pop.Connect(s.Pop3Server, popPort, s.Pop3Username, s.Pop3Password, timeout);
        // Cleared before pop goes out of scope, so the pump never cancels a destroyed client.
        active = nullptr;
        if (cancelled()) return r;
        out.Tls(pop, QStringLiteral("POP3"));
        if (rc == 0) {
            out(QStringLiteral("POP3 log-in: worked (") + QString::number(pop.MessageCount()) +
                QStringLiteral(" messages waiting)"));
            pop.Disconnect();
        } else {
            loginOk = false;
            // ReturnPopError gives empty text for unlisted codes, so those show as "error N".
            QString why = ReturnPopError(rc);
            if (why.isEmpty()) why = QStringLiteral("error ") + QString::number(rc);
            out(QStringLiteral("POP3 log-in: failed: ") + why);
            // The server's own words are shown only when its last reply is an -ERR line.
            if (pop.LastReply().startsWith(QLatin1String("-ERR")))
                out(QStringLiteral("POP3 server said: ") + pop.LastReply());
            if (!pop.Detail().isEmpty()) out(pop.Detail());
        }
    }

    SmtpClient smtp(options);
    active = &smtp;
    // Port 465 forces TLS from the start even when the setting is off.
    const bool implicitTls = s.ImplicitTls || port == 465;
    smtp.SetSecurity(implicitTls, s.AllowPlainAuth);
    smtp.SetConnection(host, static_cast<quint16>(port), timeout, s.Domain.trimmed());
    if (s.SmtpAuthentication) smtp.SetAuthentication(s.SmtpUsername, s.SmtpPassword);
    out(QStringLiteral("SMTP: connecting to ") + host + QStringLiteral(" port ") +
        QString::number(port) +
        (implicitTls ? QStringLiteral(" (TLS from the start)")
                     : QStringLiteral(" (STARTTLS when offered)")));
    const int rc = smtp.Connect();
    active = nullptr;
    if (cancelled()) return r;

    // A greeting code of 0 means no greeting was read, so no line is written; only 220 counts as
    // connected.
    if (smtp.GreetingCode() != 0)
        out(QStringLiteral("Greeting: ") + QString::number(smtp.GreetingCode()) + QLatin1Char(' ') +
            smtp.GreetingText());
    r.connected = smtp.GreetingCode() == 220;
    out.Tls(smtp, QStringLiteral("SMTP"));
    // Connected without a protocol: no TLS details at all means plain text, while TLS details
    // without a protocol mean the encryption attempt failed.
    if (r.connected && smtp.Tls().protocol.isEmpty())
        out(smtp.Tls().IsNull()
                ? QStringLiteral("SMTP encryption: none")
                : QStringLiteral("SMTP encryption: failed, the connection was stopped"));
    // Capabilities are listed only when EHLO was answered, the connection worked or a log-in was
    // tried; otherwise every entry would just read as not offered.
    if (!smtp.Extensions().isEmpty() || rc == 0 || smtp.AuthAttempted()) {
        const QStringList mechs = smtp.AuthMechanisms();
        out(QStringLiteral("AUTH mechanisms: ") +
            (mechs.isEmpty() ? QStringLiteral("none offered") : mechs.join(QLatin1Char(' '))));
        out(QStringLiteral("PIPELINING: ") + Offered(smtp.ServerOffers("PIPELINING")));
        out(QStringLiteral("8BITMIME: ") + Offered(smtp.ServerOffers("8BITMIME")));
        out(QStringLiteral("DSN: ") + Offered(smtp.ServerOffers("DSN")));
        // A SIZE limit parsed from EHLO is shown in bytes; SIZE without a usable number shows as
        // offered.
        out(QStringLiteral("SIZE: ") +
            (smtp.MaxSize() > 0 ? QString::number(smtp.MaxSize()) + QStringLiteral(" bytes at most")
                                : Offered(smtp.ServerOffers("SIZE"))));
    }

    if (rc == 0) {
        if (s.SmtpAuthentication)
            out(QStringLiteral("SMTP log-in: worked"));
        else
            out(QStringLiteral("SMTP log-in: not asked for (SMTP authentication is off)"));
    } else {
        // Separates a refused log-in, shown with the server's code and text, from one never
        // reached because the session failed earlier.
        if (s.SmtpAuthentication && smtp.AuthAttempted()) {
            out(QStringLiteral("SMTP log-in: failed: ") + QString::number(smtp.ReplyCode()) +
                QLatin1Char(' ') + smtp.ReplyText());
        } else if (r.connected && s.SmtpAuthentication) {
            out(QStringLiteral("SMTP log-in: not tried"));
        }
        out(QStringLiteral("Error: ") + SmtpErrorText(rc));
        if (!smtp.Detail().isEmpty()) out(smtp.Detail());
    }
    // QUIT is sent only after success; after a failure, the SmtpClient destructor closes the
    // connection.
    if (rc == 0) smtp.Disconnect();
    // The overall log-in result needs both POP3 (when used) and SMTP to have worked.
    r.loginOk = loginOk && rc == 0;
    // Checked once more, so that a stop requested during the last steps ends with "Cancelled."
    // instead of a result line.
    if (cancelled()) return r;
    out(r.Ok() ? QStringLiteral("Result: the server is ready for sending. No message was sent.")
               : QStringLiteral("Result: the settings do not work yet. No message was sent."));
    return r;
}

}  // namespace mail
