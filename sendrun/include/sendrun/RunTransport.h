// What the send run asks of the mail connection. SmtpTransport carries it over
// the SMTP session; DryRunTransport writes each message as an ".eml" file.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "mail/MimeBuilder.h"
#include "mail/OutboundMessage.h"
#include "mail/SessionText.h"
#include "mail/SmtpSession.h"

namespace sendrun {

using mail::EndVariant;
using mail::EnvelopeResult;
using mail::RecipientResult;

class RunTransport {
  public:
    virtual ~RunTransport() = default;
    virtual bool ConnectNow() = 0;
    virtual void StartTransaction() = 0;
    // False when the sender was refused (the address error has been written).
    virtual bool GiveSender(bool bulkContinuation) = 0;
    virtual RecipientResult GiveRecipient(const QString& address) = 0;
    // Personal mode: start transaction, sender and the one recipient.
    virtual EnvelopeResult PersonalEnvelope(const QString& address) = 0;
    // Builds and transfers one message to the recipients given so far
    // (`envelope`: the addresses accepted in this transaction); `recipient`
    // is the current record in personal mode, nullptr in bulk mode.
    virtual bool Transfer(mail::MessageBuilder& builder, const mail::RecipientSource* recipient,
                          const QStringList& envelope) = 0;
    virtual void EndConnection(EndVariant variant) = 0;
    virtual void AbortConnection() = 0;
    virtual bool IsConnected() const = 0;
    // The Stop Sending command: cancels a connection attempt in progress.
    virtual void StopSending() = 0;
    // One round trip per personal message: once `settle` is set, a
    // Transfer() that returned true may leave the server's reply to the end
    // of the data outstanding (EndPending()). The transport then calls
    // `settle` before it does anything else on the connection (the next
    // envelope is written first and its replies read after), and `settle`
    // calls SettleEnd() (true when the server accepted the message) and
    // records the outcome. A transport that always waits ignores it.
    virtual void SetSettle(std::function<void()> settle) { (void)settle; }
    virtual bool EndPending() const { return false; }
    virtual bool SettleEnd() { return false; }
    // The data of a message whose reply is outstanding may still be held for
    // the next envelope's write: this sends it now.
    virtual void SendHeldData() {}
    // The certificate the last failed ConnectNow stopped on (null when the
    // connection did not fail on a certificate).
    virtual mail::RejectedCertificate LastRejectedCertificate() { return {}; }
    // What the last step came to (see mail::SmtpSession::LastReply). The run
    // decides on it; a transport that reports nothing gives an empty reply.
    virtual mail::SmtpReply LastReply() const { return {}; }
    // Called right before a message's data goes out (the run lists the
    // message as in flight there). A transport that writes no data ignores it.
    virtual void SetDataWritten(std::function<void()> hook) { (void)hook; }
};

// Over the SMTP session of the sending library.
class SmtpTransport : public RunTransport {
  public:
    SmtpTransport(mail::OutboundMessage& message, mail::SessionOutput& out,
                  mail::ConnectionOptions options, std::function<bool()> stopRequested);
    bool ConnectNow() override { return session_.ConnectNow(); }
    void StartTransaction() override { session_.StartTransaction(); }
    bool GiveSender(bool bulkContinuation) override {
        return session_.GiveSender(bulkContinuation);
    }
    RecipientResult GiveRecipient(const QString& address) override {
        return session_.GiveRecipient(address);
    }
    EnvelopeResult PersonalEnvelope(const QString& address) override {
        return session_.PersonalEnvelope(address);
    }
    bool Transfer(mail::MessageBuilder& builder, const mail::RecipientSource* recipient,
                  const QStringList& envelope) override;
    void EndConnection(EndVariant variant) override { session_.EndConnection(variant); }
    void AbortConnection() override { session_.AbortConnection(); }
    bool IsConnected() const override { return session_.IsConnected(); }
    void StopSending() override { session_.StopSending(); }
    void SetSettle(std::function<void()> settle) override { session_.settle = std::move(settle); }
    bool EndPending() const override { return session_.EndPending(); }
    bool SettleEnd() override { return session_.SettleEnd(); }
    void SendHeldData() override { session_.SendHeldData(); }
    mail::SmtpReply LastReply() const override { return session_.LastReply(); }
    void SetDataWritten(std::function<void()> hook) override {
        session_.dataWritten = std::move(hook);
    }
    mail::RejectedCertificate LastRejectedCertificate() override {
        return session_.Client() ? session_.Client()->Rejected() : mail::RejectedCertificate{};
    }

  private:
    mail::SmtpSession session_;
};

// Runs everything but the network: every address that is a valid mailbox is
// accepted, and each message goes into `folder` as "000001.eml", "000002.eml"
// ... with its envelope recipients in an "X-Envelope-To" header in front.
// Session lines read as for a server that answers 250 ("S> 250 dry run"); an
// address outside mailbox syntax is refused as the SMTP session refuses it,
// here, before anything would reach a server.
class DryRunTransport : public RunTransport {
  public:
    DryRunTransport(mail::OutboundMessage& message, mail::SessionOutput& out, QString folder);
    bool ConnectNow() override;
    void StartTransaction() override;
    bool GiveSender(bool bulkContinuation) override;
    RecipientResult GiveRecipient(const QString& address) override;
    EnvelopeResult PersonalEnvelope(const QString& address) override;
    bool Transfer(mail::MessageBuilder& builder, const mail::RecipientSource* recipient,
                  const QStringList& envelope) override;
    void EndConnection(EndVariant variant) override;
    void AbortConnection() override;
    bool IsConnected() const override { return connected_; }
    void StopSending() override {}
    int MessagesWritten() const { return written_; }
    mail::SmtpReply LastReply() const override { return last_; }
    void SetDataWritten(std::function<void()> hook) override { dataWritten_ = std::move(hook); }

  private:
    void Note(mail::SmtpStage stage, int code, const QString& text, int error = 0);
    mail::SmtpReply last_;
    std::function<void()> dataWritten_;
    mail::OutboundMessage& m_;
    mail::SessionOutput& out_;
    QString folder_;
    bool connected_ = false;
    int written_ = 0;
};

}  // namespace sendrun
