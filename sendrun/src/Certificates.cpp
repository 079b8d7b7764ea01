/*
 * Turns a certificate fingerprint typed by the user into canonical form, records an accepted
 * server certificate in a mail::FingerprintStore file, and words the question put to the user
 * about a rejected certificate. AcceptCertificate runs the fingerprint through ParseFingerprint,
 * loads the existing store so earlier entries survive, adds the one server, and saves the whole
 * store back.
 */
#include "sendrun/Certificates.h"

#include <QFileInfo>

namespace sendrun {

// Colons and spaces are dropped, and any other non-hex character gives an empty result. So do more
// or fewer than 64 digits. For example, 32 pairs like "AB:CD:…" become 64 lower-case hex digits.
QByteArray ParseFingerprint(const QString& text) {
    QByteArray hex;
    for (const QChar ch : text.trimmed()) {
        if (ch == QLatin1Char(':') || ch == QLatin1Char(' ')) continue;
        const char c = ch.toLatin1();
        const bool digit =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return {};
        hex.append(c);
    }
    if (hex.size() != 64) return {};
    return hex.toLower();
}

bool AcceptCertificate(const QString& file, const QString& host, const QByteArray& sha256Hex,
                       QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Parsing again accepts the fingerprint in either case or with separators, and always stores
    // it lower-cased.
    const QByteArray fp = ParseFingerprint(QString::fromLatin1(sha256Hex));
    if (fp.isEmpty())
        return fail(QStringLiteral("\"") + QString::fromLatin1(sha256Hex) +
                    QStringLiteral("\" is not a SHA-256 fingerprint (64 hex digits)."));
    const QString server = host.trimmed();
    // An empty host or one containing a space is refused before the file is touched.
    if (server.isEmpty() || server.contains(QLatin1Char(' ')))
        return fail(QStringLiteral("No mail server to accept the certificate for."));
    mail::FingerprintStore store;
    // Keep what was accepted before; a file that is there but cannot be read
    // must not be replaced by this one entry.
    if (!store.Load(file) && QFileInfo::exists(file))
        return fail(QStringLiteral("Unable to read ") + file);
    // The fingerprint is accepted for this one server name only.
    store.Accept(server, fp);
    if (!store.Save(file)) return fail(QStringLiteral("Unable to write ") + file);
    return true;
}

QString TrustCertificateQuestion(const mail::RejectedCertificate& c) {
    return QStringLiteral("The certificate of the mail server ") + c.host +
           QStringLiteral(" could not be verified:\r\n") + c.problem +
           QStringLiteral("\r\n\r\nSHA-256 fingerprint:\r\n") + QString::fromLatin1(c.sha256Hex) +
           QStringLiteral(
               "\r\n\r\nTrust it only if you know this is the server's own "
               "certificate (its administrator can tell you the fingerprint).\r\n"
               "Do you wish to trust this certificate for ") +
           c.host + QStringLiteral(" from now on?");
}

}  // namespace sendrun
