/*
 * Implements the mailbox that RunBounceCheck drives, on top of a POP3 client. Open connects and
 * lists message sizes, Retrieve and Delete act on numbered messages, and Finish ends the session.
 * ErrorText turns each failure into one text. CheckBounceMailbox runs the check only after the
 * mailbox has opened.
 */
#include "bounces/Pop3Mailbox.h"

#include "mail/SessionText.h"

namespace bounces {

Pop3Mailbox::Pop3Mailbox(mail::ConnectionOptions options) : client_(std::move(options)) {}

QString Pop3Mailbox::ErrorText() const {
    QString text = mail::ReturnPopError(client_.ErrorCode());
    if (text.isEmpty()) text = QStringLiteral("POP3 error %1").arg(client_.ErrorCode());
    if (!client_.Detail().isEmpty()) text += QStringLiteral(" (") + client_.Detail() + u')';
    // The server's own reply is appended only when it is a POP3 -ERR line.
    if (!client_.LastReply().isEmpty() && client_.LastReply().startsWith(QLatin1String("-ERR")))
        text += QStringLiteral(": ") + client_.LastReply();
    return text;
}

bool Pop3Mailbox::Open(const MailboxAccount& account, QString* error) {
    sizes_.clear();
    if (account.host.trimmed().isEmpty()) {
        *error = QStringLiteral("No bounce mailbox is set up (server, user and password).");
        return false;
    }
    client_.SetSecurity(account.implicitTls, account.allowPlainLogin);
    // The size list is fetched here, so a failed LIST fails the whole open and the connection is
    // dropped.
    if (client_.Connect(account.host.trimmed(), account.port, account.user, account.password,
                        account.timeoutSeconds) != 0 ||
        client_.List(&sizes_) != 0) {
        *error = ErrorText();
        client_.Disconnect();
        return false;
    }
    return true;
}

bool Pop3Mailbox::Retrieve(int number, QByteArray* message, QString* error) {
    if (client_.Retrieve(number, maxBytes_, message) == 0) return true;
    *error = ErrorText();
    return false;
}

bool Pop3Mailbox::Delete(int number, QString* error) {
    if (client_.Delete(number) == 0) return true;
    *error = ErrorText();
    return false;
}

bool Pop3Mailbox::Finish(QString* error) {
    // With no session there is nothing to confirm.
    if (!client_.IsConnected()) return true;
    // In POP3, deletions take effect only after the server accepts QUIT.
    if (client_.Quit()) return true;
    *error = QStringLiteral(
        "The POP3 server did not confirm the end of the session; it keeps "
        "every message.");
    return false;
}

BounceRunResult CheckBounceMailbox(const MailboxAccount& account, const BounceRunOptions& options,
                                   mail::ConnectionOptions connection,
                                   mail::RejectedCertificate* rejected) {
    Pop3Mailbox mailbox(std::move(connection));
    BounceRunResult result;
    if (!mailbox.Open(account, &result.error)) {
        // When opening fails, the client's rejected certificate is passed back to the caller.
        if (rejected) *rejected = mailbox.Client().Rejected();
        return result;
    }
    return RunBounceCheck(mailbox, options);
}

}  // namespace bounces
