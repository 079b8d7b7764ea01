// Accepting a server certificate that failed verification: only ever on the
// user's word (a Yes in the sending window, --trust-certificate on the command
// line), for one server, kept in the data folder's "certificates.dat" so the
// next run connects.
#pragma once

#include <QByteArray>
#include <QString>

#include "mail/MailConnection.h"

namespace sendrun {

// A SHA-256 fingerprint as the user may type it: 64 hex digits, in either
// case, optionally in pairs separated by ':' or spaces. Returns the 64 lower
// case digits, or an empty array when `text` is not one.
QByteArray ParseFingerprint(const QString& text);

// Adds `sha256Hex` for the server `host` to the accepted certificates in
// `file` (created when missing) and saves it. False with `error` set when
// the file cannot be read or written, or the fingerprint or host is not
// usable.
bool AcceptCertificate(const QString& file, const QString& host, const QByteArray& sha256Hex,
                       QString* error = nullptr);

// The Yes/No question of the sending window: the server, the verification
// problem, the fingerprint, and whether to trust it for that server.
QString TrustCertificateQuestion(const mail::RejectedCertificate& c);

}  // namespace sendrun
