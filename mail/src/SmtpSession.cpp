/*
 * Drives one SMTP conversation for an outbound message. ConnectNow builds a fresh SmtpClient, with
 * an optional POP3 check first. StartTransaction, GiveSender and GiveRecipient, or the pipelined
 * PersonalEnvelope, then send the envelope, TransferMessage streams the built message, and
 * EndConnection or AbortConnection close the link. Each step writes a transcript through Line and
 * ReplyLine and records the last server reply in last_ through Note. When the client defers the
 * end-of-data reply, the next step reads it first through SettleFirst, so each reply stays paired
 * with its own command.
 */
#include "mail/SmtpSession.h"

#include "mail/Encoding.h"

namespace mail {

SmtpSession::SmtpSession(OutboundMessage& message, SessionOutput& out, ConnectionOptions options)
    : m_(message), out_(out), options_(std::move(options)) {}

SmtpSession::~SmtpSession() = default;

void SmtpSession::ReplyLine(const SmtpReply& r) {
    // Example: code 250 with text "OK" gives "S> 250 OK".
    Line(QStringLiteral("S> ") + QString::number(r.code) + QLatin1Char(' ') + r.text);
}

// Takes the client's current code, text and connection state under `stage`; with no client it
// records code 0, empty text and not connected. `error` is set afterwards, so it is kept in both
// cases.
void SmtpSession::Note(SmtpStage stage, int error) {
    const SmtpClient* c = client_.get();
    last_ = c ? ServerReply(stage, c->ReplyCode(), c->ReplyText(), c->IsConnected())
              : ServerReply(stage, 0, QString(), false);
    last_.error = error;
}

// Returns at once unless an end-of-data reply is outstanding. The settle callback gets the first
// chance to read and record that reply.
void SmtpSession::SettleFirst() {
    if (!EndPending()) return;
    if (settle) settle();
    // Nobody recorded it: the reply is read all the same, so that the next
    // reply is not taken for it.
    if (EndPending()) SettleEnd();
}

// Reads the outstanding end-of-data reply through FinishData and returns true only when it reports
// success; it returns false when there is no client or nothing is pending.
bool SmtpSession::SettleEnd() {
    SmtpClient* c = client_.get();
    if (!c || !c->EndPending()) return false;
    const int status = c->FinishData();
    Note(SmtpStage::EndOfData, status);
    if (status != 0) {
        // The lines a transfer writes when its end of data fails.
        const int code = c->ErrorCode() > 0 ? c->ErrorCode() : status;
        out_.WriteLError(QStringLiteral("x-Send: ") + QString::number(code) +
                         QStringLiteral(" XE:7"));
        Line(QStringLiteral("E> ") + ReturnErrorMessage(code, out_) + QStringLiteral(" XE:7"));
        c->ClearError();
        // The server's reply is still shown on failure, provided a code arrived.
        if (last_.code > 0) ReplyLine(last_);
        return false;
    }
    if (last_.code > 0) ReplyLine(last_);
    return true;
}

// Settles first so a pending end-of-data reply is not lost with the client. A busy client cannot
// be destroyed under its own blocking call, so it is parked in retired_ instead.
void SmtpSession::Release() {
    SettleFirst();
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
    // Frees parked clients whose blocking calls have since returned; those still busy stay parked.
    std::erase_if(retired_, [](const auto& c) { return !c->IsBusy(); });
    Release();
    client_ = std::make_unique<SmtpClient>(options_);
    // dataWritten is looked up at each write, so a callback set after connecting is still used.
    client_->SetDataWriteHook([this] {
        if (dataWritten) dataWritten();
    });
    // The window may drop the client while a call waits (Stop Sending): the
    // steps keep their own pointer, which stays valid until the next connect.
    SmtpClient* c = client_.get();
    out_.ElapsedTimer(false);
    connecting_ = true;
    out_.BusyPointer(true);
    out_.Status(QStringLiteral("Connecting to ") + m_.ServerHost);

    // POP-before-SMTP: a POP3 login is run before the SMTP connect.
    if (m_.PopBeforeSmtpOn) {
        Line(QStringLiteral("Checking Mail on ") + m_.PopServer +
             QStringLiteral("   - For Authentication Purposes only"));
        CheckPOP3Mail();
        Line(QString());
    }

    bool connected = false;
    // A stop requested during the POP check skips the connect, and the failure path below runs
    // with connected false.
    if (!Stop()) {
        bool portOk = false;
        const int port = m_.ServerPort.trimmed().toInt(&portOk);
        // Port text that is not a number in 1..65535 becomes 0. Example: " 587 " gives 587, and
        // "70000" gives 0.
        const quint16 p = portOk && port > 0 && port < 65536 ? static_cast<quint16>(port) : 0;
        // Implicit TLS when asked for, or when the port is 465.
        c->SetSecurity(m_.ImplicitTls || p == 465, m_.AllowPlainAuth);
        c->SetConnection(m_.ServerHost, p, m_.TimeoutSeconds, m_.HeloDomain);
        // The body is sent as 8-bit when text encoding is off, or when an HTML file is used
        // without HTML encoding.
        c->SetBody8Bit(!m_.TextEncodingOn || (!m_.HtmlFile.isEmpty() && !m_.HtmlEncodingOn));
        c->ClearError();
        if (m_.SmtpAuthOn) {
            c->SetAuthentication(m_.AuthUser, m_.AuthPassword);
            Line(QStringLiteral("Applying SMTP Authenitcation details"));
        }
        Line(QStringLiteral("Connecting to ") + m_.ServerHost);
        connected = c->Connect() == 0;
    }

    Note(SmtpStage::Connect, connected ? 0 : c->ErrorCode());
    if (connected) {
        if (last_.code != 0) ReplyLine(last_);
        EnableDSN();
        connecting_ = false;
        out_.ElapsedTimer(true);
        // A stop requested during the connect sends even a successful connection down the failure
        // path, which disconnects it.
        if (!Stop()) {
            c->ClearError();
            out_.BusyPointer(false);
            return true;
        }
    }

    if (last_.code != 0) ReplyLine(last_);
    Line(QStringLiteral("E> Unable to Connect to: ") + m_.ServerHost);
    const int code = c->ErrorCode();
    Line(QStringLiteral("E> Reason: ") + ReturnErrorMessage(code, out_));
    if (!c->Detail().isEmpty()) Line(QStringLiteral("E> ") + c->Detail());
    out_.WriteLError(QString::number(code));
    out_.ElapsedTimer(false);
    connecting_ = false;
    out_.BusyPointer(false);
    if (!c->StateFlag()) c->Disconnect();
    c->ClearError();
    return false;
}

void SmtpSession::CheckPOP3Mail() {
    // The client lives in pop_ only for this call, so StopSending can cancel it while it waits.
    pop_ = std::make_unique<Pop3Client>(options_);
    // Implicit TLS for POP3 only when the port text is exactly "995" after trimming.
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

// Only acts when the message asks for DSN and a client exists.
void SmtpSession::EnableDSN() {
    SmtpClient* c = client_.get();
    if (!m_.DsnOn || !c) return;
    c->ClearError();
    c->EnableDsn(true);
    if (c->ErrorCode() <= 0) {
        Line(QStringLiteral("Delivery Status Notification Enabled"));
    } else {
        Line(QStringLiteral("Delivery Status Notification is Not supported by your Mail Server"));
        c->ClearError();
        // m_ refers to the caller's message, so DSN stays off there for the rest of the run.
        m_.DsnOn = false;
    }
}

// Starts a new transaction with the client's Reset. Without a client, code 27117 is recorded and
// shown.
void SmtpSession::StartTransaction() {
    SettleFirst();
    SmtpClient* c = client_.get();
    out_.Status(QStringLiteral("Initiating Mail Transaction"));
    Line(QStringLiteral("Initiating Mail Transaction"));
    if (!c) {
        Note(SmtpStage::Reset, 27117);
        Line(QStringLiteral("E> ") + ReturnErrorMessage(27117, out_));
        return;
    }
    if (c->Reset() != 0) {
        Note(SmtpStage::Reset, c->ErrorCode());
        Line(QStringLiteral("E> ") + ReturnErrorMessage(c->ErrorCode(), out_));
        c->ClearError();
    } else {
        Note(SmtpStage::Reset, 0);
        ReplyLine(last_);
    }
}

// Prefers the server's own code and text; with no reply (code 0) it shows the message for
// last_.error.
void SmtpSession::AddressError() {
    if (last_.code >= 1)
        Line(QStringLiteral("E> Address Error: ") + QString::number(last_.code) +
             QStringLiteral(" - ") + last_.text);
    else
        Line(QStringLiteral("E> Address Error: ") + ReturnErrorMessage(last_.error, out_));
}

// bulkContinuation changes the transcript prefix and leaves out the server reply line.
bool SmtpSession::GiveSender(bool bulkContinuation) {
    SettleFirst();
    const QString shown = HeaderSafe(m_.FromAddress);
    Line((bulkContinuation ? QStringLiteral("Message From: <") : QStringLiteral("C> FROM: <")) +
         shown + QLatin1Char('>'));
    SmtpClient* c = client_.get();
    if (!c) {
        Note(SmtpStage::Sender, 27117);
        Line(QStringLiteral("E> Address Error: ") + ReturnErrorMessage(27117, out_));
        return false;
    }
    if (const int rc = c->MailFrom(m_.FromAddress); rc != 0) {
        Note(SmtpStage::Sender, rc);
        AddressError();
        return false;
    }
    Note(SmtpStage::Sender, 0);
    if (!bulkContinuation) ReplyLine(last_);
    return true;
}

RecipientResult SmtpSession::GiveRecipient(const QString& address) {
    SettleFirst();
    out_.Status(QStringLiteral("Identifying Recipient"));
    Line(QStringLiteral("C> RCPT TO: <") + HeaderSafe(address) + QLatin1Char('>'));
    SmtpClient* c = client_.get();
    if (!c) {
        Note(SmtpStage::Recipient, 27117);
        Line(QStringLiteral("E> ") + ReturnErrorMessage(27117, out_));
        return {false, 0};
    }
    // Recipient returns 0 when the command was never sent. In that case, with no client error,
    // code 27124 is recorded instead.
    const int code = c->Recipient(address);
    const int err = c->ErrorCode();
    Note(SmtpStage::Recipient, code == 0 && err == 0 ? 27124 : err);
    // Never sent: an address outside mailbox syntax, refused here for good.
    last_.local = code == 0 && last_.error == 27124 && !last_.connectionLost;
    c->ClearError();
    if (code == 0) {
        // Never sent: an address outside mailbox syntax, or a lost connection.
        Line(QStringLiteral("E> ") + ReturnErrorMessage(err ? err : 27124, out_));
        return {false, 0};
    }
    ReplyLine(last_);
    // Accepted only below 400. Example: 250 is accepted, while 550 gives {false, 550}.
    return {code < 400, code};
}

// Without pipelining this falls back to the three separate steps. Otherwise codes[0..2] hold the
// reset, sender and recipient replies, in that order.
EnvelopeResult SmtpSession::PersonalEnvelope(const QString& address) {
    SmtpClient* c = client_.get();
    if (!c || !c->Pipelining()) {
        StartTransaction();
        if (!GiveSender(false)) return EnvelopeResult::SenderRefused;
        return GiveRecipient(address).accepted ? EnvelopeResult::Accepted : EnvelopeResult::Refused;
    }
    // The envelope goes out first; the reply to the previous message's end
    // of data, when outstanding, arrives before the envelope's replies.
    int codes[3] = {0, 0, 0};
    QString texts[3];
    const int written = c->WriteEnvelope(m_.FromAddress, address);
    // Settled after writing but before reading, because the previous end-of-data reply comes ahead
    // of the envelope replies.
    SettleFirst();
    // A failed write skips reading, so every code stays 0.
    const int rc = written != 0 ? written : c->ReadEnvelope(codes, texts);
    out_.Status(QStringLiteral("Initiating Mail Transaction"));
    Line(QStringLiteral("Initiating Mail Transaction"));
    if (codes[0] == 250) {
        Line(QStringLiteral("S> ") + QString::number(codes[0]) + QLatin1Char(' ') + texts[0]);
    } else {
        // A reset reply other than 250 is shown as an error, but the envelope is still judged by
        // the sender and recipient replies.
        const int err = codes[0] ? SmtpCodeForReply(codes[0], texts[0].toUtf8()) : rc;
        Line(QStringLiteral("E> ") + ReturnErrorMessage(err, out_));
    }
    Line(QStringLiteral("C> FROM: <") + HeaderSafe(m_.FromAddress) + QLatin1Char('>'));
    const bool up = c->IsConnected();
    last_ = ServerReply(SmtpStage::Sender, codes[1], texts[1], up);
    if (codes[1] != 250) {
        // Error order: the mapped reply code, then the read or write status, then 27120.
        last_.error = codes[1] >= 1 ? SmtpCodeForReply(codes[1], texts[1].toUtf8())
                      : rc          ? rc
                                    : 27120;
        AddressError();
        c->ClearError();
        return EnvelopeResult::SenderRefused;
    }
    ReplyLine(last_);
    out_.Status(QStringLiteral("Identifying Recipient"));
    Line(QStringLiteral("C> RCPT TO: <") + HeaderSafe(address) + QLatin1Char('>'));
    c->ClearError();
    last_ = ServerReply(SmtpStage::Recipient, codes[2], texts[2], up);
    if (codes[2] == 0) {
        // Not written (outside mailbox syntax: refused here for good), or
        // the connection went away first.
        last_.error = rc ? rc : 27124;
        // Refused here for good only when nothing failed and the connection is up.
        last_.local = rc == 0 && up;
        Line(QStringLiteral("E> ") + ReturnErrorMessage(rc ? rc : 27124, out_));
        return EnvelopeResult::Refused;
    }
    if (codes[2] >= 400) last_.error = SmtpCodeForReply(codes[2], texts[2].toUtf8());
    ReplyLine(last_);
    // Even an accepted recipient is refused when reading reported a failure, and last_ is marked
    // as a lost connection.
    if (rc != 0) {
        last_.error = rc;
        last_.connectionLost = true;
        // The answer to DATA never came: the connection is gone.
        Line(QStringLiteral("E> ") + ReturnErrorMessage(rc, out_));
        return EnvelopeResult::Refused;
    }
    return codes[2] < 400 ? EnvelopeResult::Accepted : EnvelopeResult::Refused;
}

// Returns false without a client. The message is limited to 7-bit when the server does not offer
// 8BITMIME.
bool SmtpSession::TransferMessage(MessageBuilder& builder, const RecipientSource* recipient) {
    SmtpClient* c = client_.get();
    if (!c) return false;
    SettleFirst();
    builder.SetSevenBitOnly(!c->Offers8BitMime());
    // The end-of-data reply is deferred only for a personal message with a settle callback, so a
    // later SettleFirst reads it.
    c->SetDeferEnd(recipient != nullptr && static_cast<bool>(settle));
    c->AnnounceData();
    c->ClearCompletion();
    const bool sent = builder.SendToServer(recipient, *c);
    if (!sent) {
        // -1: the message was never handed over (it could not be built).
        const int status = c->CompletionStatus();
        // The stage depends on whether any data reached the server; a status of zero or less is
        // recorded as 0.
        Note(c->DataSent() ? SmtpStage::EndOfData : SmtpStage::Data, status > 0 ? status : 0);
    } else if (!c->EndPending()) {
        Note(SmtpStage::EndOfData, 0);
    } else {
        // While the end reply is pending, last_ holds an empty reply (code 0) tagged EndOfData
        // until it is settled.
        last_ = SmtpReply();
        last_.stage = SmtpStage::EndOfData;
    }
    // A message that could not be built must not be completed by anything
    // sent later: drop a connection that is waiting for its data.
    if (!sent) c->AbandonData();
    return sent;
}

// AfterBulkBatch writes its transcript line before disconnecting; the other variants write
// "Disconnected" after. Only Normal sets the final status.
void SmtpSession::EndConnection(EndVariant variant) {
    SettleFirst();
    SmtpClient* c = client_.get();
    if (variant == EndVariant::AfterBulkBatch) {
        out_.Status(QStringLiteral("Disconnecting from Server"));
        Line(QStringLiteral("Disconnected from Server"));
        if (c) c->Disconnect();
        Release();
        return;
    }
    out_.Status(QStringLiteral("Disconnecting from Server"));
    if (c) c->Disconnect();
    Release();
    Line(QStringLiteral("Disconnected"));
    if (variant == EndVariant::Normal) out_.Status(QStringLiteral("Disconnected from Server"));
}

// Does nothing without a connected client. A blocking call is cancelled first so Reset and
// Disconnect can run.
void SmtpSession::AbortConnection() {
    SettleFirst();
    SmtpClient* c = client_.get();
    if (!c || !c->IsConnected()) return;
    if (c->IsBusy()) c->Cancel();
    c->Reset();
    out_.Status(QStringLiteral("Disconnecting from Server"));
    c->Disconnect();
    c->ClearError();
    Release();
    Line(QStringLiteral("Disconnected"));
    out_.Status(QStringLiteral("Disconnected from Server"));
}

// Cancels only a POP check in progress or a client that is still connecting; a busy transfer is
// left alone.
void SmtpSession::StopSending() {
    if (pop_ && pop_->IsBusy()) pop_->Cancel();
    if (connecting_ && client_ && client_->IsBusy()) client_->Cancel();
}

}  // namespace mail
