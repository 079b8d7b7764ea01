/*
 * Runs one SMTP connection for an outbound message: connecting, with an optional POP check first,
 * then DSN, the envelope, the message data and the disconnect, logging each step to the session
 * output as "C>", "S>" and "E>" lines. client_ holds the live SmtpClient. Release moves a client
 * that is still busy into retired_ instead of destroying it during its own call, and ConnectNow
 * frees retired clients once they are idle. ConnectNow must succeed before the envelope methods
 * run, because they use client_ without checking it.
 */
#include "sending/SmtpSession.h"

#include "sending/Encoding.h"

namespace sending {

SmtpSession::SmtpSession(OutboundMessage& message, SessionOutput& out, ConnectionOptions options)
    : m_(message), out_(out), options_(std::move(options)) {}

SmtpSession::~SmtpSession() = default;

// Logs the client's last reply, e.g. code 250 with text "OK" gives "S> 250 OK".
void SmtpSession::ReplyLine() {
    Line(QStringLiteral("S> ") + QString::number(client_->ReplyCode()) + QLatin1Char(' ') +
         client_->ReplyText());
}

void SmtpSession::Release() {
    if (!client_) return;
    if (client_->IsBusy()) {
        // Still inside a blocking call further up the stack: end it, free later.
        client_->Cancel();
        retired_.push_back(std::move(client_));
    } else {
        client_.reset();
    }
}

bool SmtpSession::ConnectNow() {
    // A retired client is freed only after its blocking call has returned.
    std::erase_if(retired_, [](const auto& c) { return !c->IsBusy(); });
    Release();
    client_ = std::make_unique<SmtpClient>(options_);
    out_.ElapsedTimer(false);
    // While connecting_ is set, StopSending may cancel the client blocked in Connect.
    connecting_ = true;
    out_.BusyPointer(true);
    out_.Status(QStringLiteral("Connecting to ") + m_.ServerHost);

    // The POP check runs on its own client and finishes before the SMTP connection is attempted.
    if (m_.PopBeforeSmtpOn) {
        Line(QStringLiteral("Checking Mail on ") + m_.PopServer +
             QStringLiteral("   - For Authentication Purposes only"));
        CheckPOP3Mail();
        Line(QString());
    }

    bool connected = false;
    // When Stop() is true, for example after a stop during the POP check, no connection is tried
    // and the failure path below runs.
    if (!Stop()) {
        bool portOk = false;
        const int port = m_.ServerPort.trimmed().toInt(&portOk);
        // " 587 " gives 587; "0", "70000" or "abc" give 0, which is passed on to SetConnection
        // unchanged.
        const quint16 p = portOk && port > 0 && port < 65536 ? static_cast<quint16>(port) : 0;
        // Port 465 always means implicit TLS, even when ImplicitTls is off.
        client_->SetSecurity(m_.ImplicitTls || p == 465, m_.AllowPlainAuth);
        client_->SetConnection(m_.ServerHost, p, m_.TimeoutSeconds, m_.HeloDomain);
        // The body is 8-bit when text encoding is off, or when an HTML file is given with HTML
        // encoding off.
        client_->SetBody8Bit(!m_.TextEncodingOn || (!m_.HtmlFile.isEmpty() && !m_.HtmlEncodingOn));
        client_->ClearError();
        if (m_.SmtpAuthOn) {
            client_->SetAuthentication(m_.AuthUser, m_.AuthPassword);
            Line(QStringLiteral("Applying SMTP Authenitcation details"));
        }
        Line(QStringLiteral("Connecting to ") + m_.ServerHost);
        connected = client_->Connect() == 0;
    }

    if (connected) {
        // A reply code of 0 means no server reply was read, so no "S>" line is written.
        if (client_->ReplyCode() != 0) ReplyLine();
        EnableDSN();
        connecting_ = false;
        out_.ElapsedTimer(true);
        // A stop that arrives during the connect still ends in the failure path, although the
        // connection is up.
        if (!Stop()) {
            client_->ClearError();
            out_.BusyPointer(false);
            return true;
        }
    }

    // This path serves both a failed connect and a stop after connecting, and it reports the
    // client's error code.
    if (client_->ReplyCode() != 0) ReplyLine();
    Line(QStringLiteral("E> Unable to Connect to: ") + m_.ServerHost);
    const int code = client_->ErrorCode();
    Line(QStringLiteral("E> Reason: ") + ReturnErrorMessage(code, out_));
    if (!client_->Detail().isEmpty()) Line(QStringLiteral("E> ") + client_->Detail());
    out_.WriteLError(QString::number(code));
    out_.ElapsedTimer(false);
    connecting_ = false;
    out_.BusyPointer(false);
    if (!client_->StateFlag()) client_->Disconnect();
    client_->ClearError();
    return false;
}

void SmtpSession::CheckPOP3Mail() {
    // pop_ is a member only so that StopSending can cancel it while Connect blocks. It is reset
    // before this method returns.
    pop_ = std::make_unique<Pop3Client>(options_);
    // TLS is used only when the trimmed port text is exactly "995".
    pop_->SetSecurity(m_.PopPort.trimmed() == QLatin1String("995"), m_.AllowPlainAuth);
    const int rc = pop_->Connect(m_.PopServer, m_.PopPort, m_.PopUser, m_.PopPassword, 60);
    if (rc != 0) {
        Line(QStringLiteral("POP Authentication Error: ") + QString::number(rc) +
             QStringLiteral(" - ") + ReturnPopError(rc));
        if (!pop_->Detail().isEmpty()) Line(pop_->Detail());
    } else if (pop_->MessageCount() == 1) {
        Line(QStringLiteral("There is 1 message on ") + m_.PopServer);
    } else {
        Line(QStringLiteral("There are ") + QString::number(pop_->MessageCount()) +
             QStringLiteral(" messages on ") + m_.PopServer);
    }
    if (!pop_->StateFlag()) pop_->Disconnect();
    pop_->ClearError();
    pop_.reset();
}

void SmtpSession::EnableDSN() {
    if (!m_.DsnOn || !client_) return;
    client_->ClearError();
    client_->EnableDsn(true);
    // An error code of zero or below counts as DSN accepted.
    if (client_->ErrorCode() <= 0) {
        Line(QStringLiteral("Delivery Status Notification Enabled"));
    } else {
        Line(QStringLiteral("Delivery Status Notification is Not supported by your Mail Server"));
        client_->ClearError();
        // Clearing DsnOn means later checks of m_ treat DSN as off.
        m_.DsnOn = false;
    }
}

void SmtpSession::StartTransaction() {
    out_.Status(QStringLiteral("Initiating Mail Transaction"));
    Line(QStringLiteral("Initiating Mail Transaction"));
    // A failed Reset is only logged; the transaction goes on.
    if (client_->Reset() != 0) {
        Line(QStringLiteral("E> ") + ReturnErrorMessage(client_->ErrorCode(), out_));
        client_->ClearError();
    } else {
        ReplyLine();
    }
}

void SmtpSession::AddressError() {
    // A positive reply code means the server answered, so its reply is shown; otherwise the
    // client's error code explains the failure.
    if (client_->ReplyCode() >= 1)
        Line(QStringLiteral("E> Address Error: ") + QString::number(client_->ReplyCode()) +
             QStringLiteral(" - ") + client_->ReplyText());
    else
        Line(QStringLiteral("E> Address Error: ") + ReturnErrorMessage(client_->ErrorCode(), out_));
}

bool SmtpSession::GiveSender(bool bulkContinuation) {
    const QString shown = HeaderSafe(m_.FromAddress);
    // A bulk continuation uses a different label and writes no reply line.
    Line((bulkContinuation ? QStringLiteral("Message From: <") : QStringLiteral("C> FROM: <")) +
         shown + QLatin1Char('>'));
    if (client_->MailFrom(m_.FromAddress) != 0) {
        AddressError();
        return false;
    }
    if (!bulkContinuation) ReplyLine();
    return true;
}

RecipientResult SmtpSession::GiveRecipient(const QString& address) {
    out_.Status(QStringLiteral("Identifying Recipient"));
    Line(QStringLiteral("C> RCPT TO: <") + HeaderSafe(address) + QLatin1Char('>'));
    const int code = client_->Recipient(address);
    // The error code is read before ClearError wipes it.
    const int err = client_->ErrorCode();
    client_->ClearError();
    if (code == 0) {
        // Never sent: an address outside mailbox syntax, or a lost connection.
        Line(QStringLiteral("E> ") + ReturnErrorMessage(err ? err : 27124, out_));
        return {false, 0};
    }
    ReplyLine();
    // The code is returned either way: 250 counts as accepted, while 450 or 550 count as refused.
    return {code < 400, code};
}

EnvelopeResult SmtpSession::PersonalEnvelope(const QString& address) {
    // Without pipelining, each envelope step waits for its own reply.
    if (!client_->Pipelining()) {
        StartTransaction();
        if (!GiveSender(false)) return EnvelopeResult::SenderRefused;
        return GiveRecipient(address).accepted ? EnvelopeResult::Accepted : EnvelopeResult::Refused;
    }
    // Slot 0 holds the reply that starts the transaction, slot 1 the sender's and slot 2 the
    // recipient's. rc is the client's overall result.
    int codes[3];
    QString texts[3];
    const int rc = client_->PipelineEnvelope(m_.FromAddress, address, codes, texts);
    out_.Status(QStringLiteral("Initiating Mail Transaction"));
    Line(QStringLiteral("Initiating Mail Transaction"));
    // A reply other than 250 here is logged but does not end the envelope.
    if (codes[0] == 250) {
        Line(QStringLiteral("S> ") + QString::number(codes[0]) + QLatin1Char(' ') + texts[0]);
    } else {
        // A received code is mapped to an error number from its reply text; with no reply, rc is
        // reported.
        const int err = codes[0] ? SmtpCodeForReply(codes[0], texts[0].toUtf8()) : rc;
        Line(QStringLiteral("E> ") + ReturnErrorMessage(err, out_));
    }
    Line(QStringLiteral("C> FROM: <") + HeaderSafe(m_.FromAddress) + QLatin1Char('>'));
    // Any sender reply other than 250, including none (0), refuses the envelope.
    if (codes[1] != 250) {
        if (codes[1] >= 1)
            Line(QStringLiteral("E> Address Error: ") + QString::number(codes[1]) +
                 QStringLiteral(" - ") + texts[1]);
        else
            Line(QStringLiteral("E> Address Error: ") + ReturnErrorMessage(rc ? rc : 27120, out_));
        client_->ClearError();
        return EnvelopeResult::SenderRefused;
    }
    Line(QStringLiteral("S> ") + QString::number(codes[1]) + QLatin1Char(' ') + texts[1]);
    out_.Status(QStringLiteral("Identifying Recipient"));
    Line(QStringLiteral("C> RCPT TO: <") + HeaderSafe(address) + QLatin1Char('>'));
    client_->ClearError();
    // A 0 in slot 2 means no reply came to the recipient.
    if (codes[2] == 0) {
        Line(QStringLiteral("E> ") + ReturnErrorMessage(rc ? rc : 27124, out_));
        return EnvelopeResult::Refused;
    }
    Line(QStringLiteral("S> ") + QString::number(codes[2]) + QLatin1Char(' ') + texts[2]);
    // Even with a recipient reply, a nonzero rc refuses the envelope.
    if (rc != 0) {
        // The answer to DATA never came: the connection is gone.
        Line(QStringLiteral("E> ") + ReturnErrorMessage(rc, out_));
        return EnvelopeResult::Refused;
    }
    return codes[2] < 400 ? EnvelopeResult::Accepted : EnvelopeResult::Refused;
}

bool SmtpSession::TransferMessage(MessageBuilder& builder, const RecipientSource* recipient) {
    if (!client_) return false;
    // The builder writes the message through client_; a failure leaves the transaction open, which
    // is why AbandonData follows.
    const bool sent = builder.SendToServer(recipient, *client_);
    // A message that could not be built must not be completed by anything
    // sent later: drop a connection that is waiting for its data.
    if (!sent) client_->AbandonData();
    return sent;
}

void SmtpSession::EndConnection(EndVariant variant) {
    // The bulk variant logs before disconnecting and sets no final status. The others log
    // afterwards, and only Normal sets "Disconnected from Server".
    if (variant == EndVariant::AfterBulkBatch) {
        out_.Status(QStringLiteral("Disconnecting from Server"));
        Line(QStringLiteral("Disconnected from Server"));
        if (client_) client_->Disconnect();
        Release();
        return;
    }
    out_.Status(QStringLiteral("Disconnecting from Server"));
    if (client_) client_->Disconnect();
    Release();
    Line(QStringLiteral("Disconnected"));
    if (variant == EndVariant::Normal) out_.Status(QStringLiteral("Disconnected from Server"));
}

void SmtpSession::AbortConnection() {
    // There is nothing to abort without a connected client.
    if (!client_ || !client_->IsConnected()) return;
    // A call still blocking on this client is cancelled before Reset and Disconnect are issued on
    // it.
    if (client_->IsBusy()) client_->Cancel();
    client_->Reset();
    out_.Status(QStringLiteral("Disconnecting from Server"));
    client_->Disconnect();
    client_->ClearError();
    Release();
    Line(QStringLiteral("Disconnected"));
    out_.Status(QStringLiteral("Disconnected from Server"));
}

// Outside ConnectNow, a busy SMTP client is not cancelled here; only the POP check and the connect
// can be cut short.
void SmtpSession::StopSending() {
    if (pop_ && pop_->IsBusy()) pop_->Cancel();
    if (connecting_ && client_ && client_->IsBusy()) client_->Cancel();
}

}  // namespace sending
