// The one-message exchange both senders to the maker use: which server gets
// which credentials, the POP3 log-in before SMTP, and the transfer itself over
// the program's SMTP client.
#pragma once

#include <QString>

#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "settings/AppSettings.h"
#include "support/Outgoing.h"

namespace support {

// The mail server as the settings name it, with what may be sent to it.
struct ConfiguredServer {
    QString host, port;
    bool implicitTls = false, allowPlainAuth = false;
    bool smtpAuth = false;
    QString user, password;
    QString domain;
    bool pop3Auth = false;
    QString pop3Host, pop3Port, pop3User, pop3Password;
};

ConfiguredServer ConfiguredServerFromSettings(const settings::AppSettings& s);

// True when host (trimmed, any letter case) and port (as a number; empty =
// 25) are those of the configured server.
bool IsConfiguredServer(const QString& host, const QString& port, const ConfiguredServer& c);

// Prepares the client for host and port: a time-out of 60 seconds, the
// announced domain (the trimmed AppSettings::Domain, "localhost" when blank),
// TLS from the first byte on port 465 (or as configured). The configured
// security and credentials are applied only when host and port are those of
// the configured server; any other server gets no user name and no
// password. Returns whether credentials were handed over.
bool ConfigureClient(mail::SmtpClient& client, const QString& host, const QString& port,
                     const ConfiguredServer& c);

// The POP3 log-in when the settings ask for it (nothing otherwise). Returns
// the message to show for a failure, empty when it worked or did not run.
QString PopLogIn(mail::Pop3Client& pop, const ConfiguredServer& c);

enum class DeliveryStep { Sent, SenderRefused, TransferFailed };

struct Delivery {
    DeliveryStep step = DeliveryStep::Sent;
    int errorCode = 0;
    QString detail;  // the client's plain words (certificate, encryption), may be empty
    bool Ok() const { return step == DeliveryStep::Sent; }
};

// On a connected client: RSET (a failure only clears the error), MAIL FROM,
// RCPT for every recipient (their replies are not examined), the message
// written to `messageFile` (owner-only) and handed over, the file deleted
// again whatever the outcome.
Delivery Deliver(mail::SmtpClient& client, const OutgoingMessage& m, const QString& messageFile);

}  // namespace support
