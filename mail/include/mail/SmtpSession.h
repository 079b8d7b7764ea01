// The conversation with the mail servers during a send run: the optional
// POP3 log-in, the SMTP connection with greeting, authentication and delivery
// status notification, the steps of each mail transaction, the orderly and
// the forced end. Every event becomes a session line ("C> " what was asked,
// "S> " a server reply, "E> " an error) in the program's words.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "mail/MimeBuilder.h"
#include "mail/OutboundMessage.h"
#include "mail/Pop3Client.h"
#include "mail/SessionText.h"
#include "mail/SmtpClient.h"
#include "mail/SmtpReply.h"

namespace mail {

struct RecipientResult {
    bool accepted = false;
    int replyCode = 0;  // 0 when the address never reached the server
};

enum class EnvelopeResult { Accepted, Refused, SenderRefused };

enum class EndVariant {
    Normal,          // end of a run: "Disconnected", status "Disconnected from Server"
    AfterGroupLet,   // personal mode: the status stays at "Disconnecting from Server"
    AfterBulkBatch,  // bulk mode: "Disconnected from Server" before the disconnect
};

class SmtpSession {
  public:
    SmtpSession(OutboundMessage& message, SessionOutput& out, ConnectionOptions options = {});
    ~SmtpSession();

    // The run's stop request, consulted between steps.
    std::function<bool()> stopRequested;
    // Set by a run that records each personal message when its reply
    // arrives. With it, and PIPELINING offered, TransferMessage() leaves the
    // reply to the end of the data outstanding (EndPending()); the session
    // calls `settle` before anything else happens on the connection: in
    // PersonalEnvelope() once the next envelope is written and before its
    // replies are read, and before any other step, the end of the connection
    // or a new connection. `settle` calls SettleEnd() and records the
    // outcome. Without it every reply is read at once.
    std::function<void()> settle;
    // Called right before a message's data goes onto the wire (see
    // SmtpClient::SetDataWriteHook): from then on the server may have it.
    std::function<void()> dataWritten;

    // What the last step came to: ConnectNow, StartTransaction, GiveSender,
    // GiveRecipient, PersonalEnvelope (the sender's reply when it was
    // refused, else the recipient's), TransferMessage and SettleEnd (the
    // reply to DATA or to the end of the data). The session lines of a step
    // are written from the same values.
    const SmtpReply& LastReply() const { return last_; }

    // Opens an SMTP connection (after the POP3 log-in when configured).
    bool ConnectNow();
    // The POP3 log-in; its outcome is only written to the session.
    void CheckPOP3Mail();
    // Asks for delivery status notifications when the run wants them.
    void EnableDSN();

    // Transaction steps.
    void StartTransaction();
    // False when the sender was refused (the address error has been written).
    bool GiveSender(bool bulkContinuation = false);
    RecipientResult GiveRecipient(const QString& address);
    // Start transaction, sender and recipient; pipelined when the server
    // offers PIPELINING, with the same session lines.
    EnvelopeResult PersonalEnvelope(const QString& address);
    // Builds and transfers one message; true when the server accepted it,
    // or when its reply is left outstanding (EndPending(); see `settle`).
    bool TransferMessage(MessageBuilder& builder, const RecipientSource* recipient);
    // True while the reply to the end of the last message's data is
    // outstanding.
    bool EndPending() const { return client_ && client_->EndPending(); }
    // Reads the outstanding reply to the end of data and writes the session
    // lines a transfer writes for it ("S> 250 ...", or the "E> ... XE:7"
    // error and the server's reply); true when the server accepted the
    // message. False also when the connection went away before the reply.
    bool SettleEnd();
    // Puts a message whose data is still held onto the wire (its reply stays
    // outstanding): before anything that may hold the run up for long.
    void SendHeldData() {
        if (client_) client_->SendHeldData();
    }

    void EndConnection(EndVariant variant = EndVariant::Normal);
    void AbortConnection();
    // The Stop Sending command: cancels a connection attempt in progress.
    void StopSending();

    bool IsConnected() const { return client_ && client_->IsConnected(); }
    bool IsConnecting() const { return connecting_; }
    SmtpClient* Client() { return client_.get(); }

  private:
    bool Stop() const { return stopRequested && stopRequested(); }
    void Line(const QString& s) { out_.SessionLine(s); }
    // "S> ", the code, a blank and the text of a reply.
    void ReplyLine(const SmtpReply& r);
    // The refused sender's line, from LastReply().
    void AddressError();
    void Release();
    // Lets the run settle an outstanding end-of-data reply (see `settle`).
    void SettleFirst();
    // Notes the reply of `stage` from the client's state (reply code and
    // text, `error` when the step failed).
    void Note(SmtpStage stage, int error);

    OutboundMessage& m_;
    SessionOutput& out_;
    ConnectionOptions options_;
    std::unique_ptr<SmtpClient> client_;
    std::unique_ptr<Pop3Client> pop_;
    std::vector<std::unique_ptr<SmtpClient>> retired_;
    bool connecting_ = false;
    SmtpReply last_;
};

}  // namespace mail
