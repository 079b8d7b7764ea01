// Trying the mail server settings without sending anything: the optional
// POP3 log-in, the SMTP connection with its greeting, encryption and
// certificate, the extensions the server offers and the SMTP log-in, each
// reported as one line of plain words. The e-mail server dialog's "Test
// connection" and "flockpost-cli check-server" both run this routine.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "mail/MailConnection.h"
#include "mail/OutboundMessage.h"

namespace mail {

struct ServerCheckResult {
    bool connected = false;  // the SMTP server greeted with 220
    bool loginOk = false;    // every log-in that was asked for worked
    bool cancelled = false;  // stopped by the caller
    QStringList lines;       // the report, also handed to the line callback
    bool Ok() const { return connected && loginOk && !cancelled; }
};

// Connects as a send run would with the values in `s` (server, port,
// implicit TLS, plain-text permission, time-out, domain, SMTP and POP3
// authentication; blank port, time-out and domain take the send run's
// repairs), logs in where asked, and ends with QUIT: no MAIL command is ever
// sent. `options` gives the certificate trust, extra authorities and the pump
// that runs while a step waits; `stopRequested` is asked from that pump and
// ends the check at once ("cancelled"). Passwords never appear in the report.
ServerCheckResult CheckServer(const SendSettings& s, ConnectionOptions options,
                              const std::function<void(const QString&)>& line = {},
                              const std::function<bool()>& stopRequested = {});

}  // namespace mail
