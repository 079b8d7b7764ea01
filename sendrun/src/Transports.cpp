/*
 * Provides two transports for a send run. SmtpTransport hands each message to a mail SMTP session.
 * DryRunTransport makes no connection and writes each message to a numbered .eml file in a folder.
 * The dry run logs the same kind of session lines and status texts, and records in last_ the stage
 * and reply code a server would have given. It refuses invalid sender or recipient addresses with
 * SMTP error codes. ConnectNow creates the folder and sets connected_, PersonalEnvelope runs
 * reset, sender and recipient in that order, and Transfer writes the file.
 */
#include <QDir>
#include <QFile>

#include <cstring>

#include "groups/Files.h"

#include "mail/Encoding.h"
#include "mail/SmtpClient.h"
#include "sendrun/RunTransport.h"

namespace sendrun {

using mail::HeaderSafe;

// The stop callback is moved into the session's stopRequested member after the session is built
// from the message, output and options.
SmtpTransport::SmtpTransport(mail::OutboundMessage& message, mail::SessionOutput& out,
                             mail::ConnectionOptions options, std::function<bool()> stopRequested)
    : session_(message, out, std::move(options)) {
    session_.stopRequested = std::move(stopRequested);
}

// The envelope list is not used here; the session works from the builder and recipient alone.
bool SmtpTransport::Transfer(mail::MessageBuilder& builder, const mail::RecipientSource* recipient,
                             const QStringList&) {
    return session_.TransferMessage(builder, recipient);
}

// --- dry run -------------------------------------------------------------------

namespace {
// Reply line logged for each step the dry run accepts, in the S> form of a server reply.
const QString kOk = QStringLiteral("S> 250 dry run");
}

DryRunTransport::DryRunTransport(mail::OutboundMessage& message, mail::SessionOutput& out,
                                 QString folder)
    : m_(message), out_(out), folder_(std::move(folder)) {
    // A slash is appended once so that folder_ + file name always forms a path.
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
}

// Returns false, leaving connected_ unset, only when mkpath cannot create the folder; mkpath also
// succeeds for a folder that already exists.
bool DryRunTransport::ConnectNow() {
    out_.ElapsedTimer(false);
    out_.Status(QStringLiteral("Connecting to ") + m_.ServerHost);
    out_.SessionLine(QStringLiteral("Dry run: no connection is made; each message goes to ") +
                     folder_);
    if (!QDir().mkpath(folder_)) {
        out_.SessionLine(QStringLiteral("E> Unable to create the folder ") + folder_);
        return false;
    }
    connected_ = true;
    out_.ElapsedTimer(true);
    return true;
}

// Tags the simulated reply with the current connected_ state; the error code is stored after the
// reply is built.
void DryRunTransport::Note(mail::SmtpStage stage, int code, const QString& text, int error) {
    last_ = mail::ServerReply(stage, code, text, connected_);
    last_.error = error;
}

void DryRunTransport::StartTransaction() {
    Note(mail::SmtpStage::Reset, 250, QStringLiteral("dry run"));
    out_.Status(QStringLiteral("Initiating Mail Transaction"));
    out_.SessionLine(QStringLiteral("Initiating Mail Transaction"));
    out_.SessionLine(kOk);
}

// In a bulk continuation the sender is logged as a message line instead of a FROM command, and no
// OK line follows.
bool DryRunTransport::GiveSender(bool bulkContinuation) {
    out_.SessionLine(
        (bulkContinuation ? QStringLiteral("Message From: <") : QStringLiteral("C> FROM: <")) +
        HeaderSafe(m_.FromAddress) + QLatin1Char('>'));
    // An invalid sender leaves last_ at the Sender stage with reply code 0 and error 27120.
    if (!mail::IsValidMailbox(m_.FromAddress)) {
        Note(mail::SmtpStage::Sender, 0, QString(), 27120);
        out_.SessionLine(QStringLiteral("E> Address Error: ") + mail::SmtpErrorText(27120));
        return false;
    }
    Note(mail::SmtpStage::Sender, 250, QStringLiteral("dry run"));
    if (!bulkContinuation) out_.SessionLine(kOk);
    return true;
}

RecipientResult DryRunTransport::GiveRecipient(const QString& address) {
    out_.Status(QStringLiteral("Identifying Recipient"));
    out_.SessionLine(QStringLiteral("C> RCPT TO: <") + HeaderSafe(address) + QLatin1Char('>'));
    if (!mail::IsValidMailbox(address)) {
        // Refused here for good, as the SMTP session refuses it.
        Note(mail::SmtpStage::Recipient, 0, QString(), 27124);
        // Only this recipient refusal sets local; the sender refusal does not.
        last_.local = true;
        out_.SessionLine(QStringLiteral("E> ") + mail::SmtpErrorText(27124));
        // A refused address carries no reply code, unlike the {true, 250} of an accepted one.
        return {false, 0};
    }
    Note(mail::SmtpStage::Recipient, 250, QStringLiteral("dry run"));
    out_.SessionLine(kOk);
    return {true, 250};
}

// Returns SenderRefused without trying the recipient when the sender address is invalid.
EnvelopeResult DryRunTransport::PersonalEnvelope(const QString& address) {
    StartTransaction();
    if (!GiveSender(false)) return EnvelopeResult::SenderRefused;
    return GiveRecipient(address).accepted ? EnvelopeResult::Accepted : EnvelopeResult::Refused;
}

bool DryRunTransport::Transfer(mail::MessageBuilder& builder,
                               const mail::RecipientSource* recipient,
                               const QStringList& envelope) {
    QByteArray data;
    // The stage is set to Data before building and to EndOfData after. A failed build or write
    // therefore leaves last_ at the step where it stopped, with code 0.
    Note(mail::SmtpStage::Data, 0, QString());
    if (!builder.BuildMessage(recipient, data)) return false;
    // The optional callback runs once the message is built, before anything is written.
    if (dataWritten_) dataWritten_();
    Note(mail::SmtpStage::EndOfData, 0, QString());
    out_.Status(QStringLiteral("Sending Message ...."));
    out_.SessionLine(QStringLiteral("Sending Message"));
    // Envelope recipients go in a folded header ahead of the message; two addresses a@x and b@y
    // give "X-Envelope-To: a@x,\r\n b@y\r\n".
    QByteArray header = "X-Envelope-To: ";
    for (qsizetype i = 0; i < envelope.size(); ++i) {
        if (i > 0) header += ",\r\n ";
        header += envelope[i].toUtf8();
    }
    header += "\r\n";
    // Names count from 1 and are zero-padded to six digits: after two written files the next is
    // 000003.eml.
    const QString name = QStringLiteral("%1.eml").arg(written_ + 1, 6, 10, QLatin1Char('0'));
    QFile f;
    if (!groups::OpenPrivateForWriting(f, folder_ + name)) {
        out_.SessionLine(QStringLiteral("E> Unable to write ") + folder_ + name +
                         QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A short write or failed flush counts as failure. written_ is not advanced, so the next
    // message reuses the same file name.
    if (f.write(header) != header.size() || f.write(data) != data.size() || !f.flush()) {
        out_.SessionLine(QStringLiteral("E> Unable to write ") + f.fileName() +
                         QStringLiteral(": ") + f.errorString());
        return false;
    }
    ++written_;
    Note(mail::SmtpStage::EndOfData, 250, QStringLiteral("dry run: written to ") + name);
    out_.SessionLine(QStringLiteral("S> 250 dry run: written to ") + name);
    return true;
}

void DryRunTransport::EndConnection(EndVariant variant) {
    out_.Status(QStringLiteral("Disconnecting from Server"));
    // After a bulk batch only one session line is logged. Other variants log "Disconnected", and
    // only Normal also sets the final status.
    if (variant == EndVariant::AfterBulkBatch) {
        out_.SessionLine(QStringLiteral("Disconnected from Server"));
        connected_ = false;
        return;
    }
    connected_ = false;
    out_.SessionLine(QStringLiteral("Disconnected"));
    if (variant == EndVariant::Normal) out_.Status(QStringLiteral("Disconnected from Server"));
}

void DryRunTransport::AbortConnection() {
    // Does nothing when not connected, so it is harmless after EndConnection or a failed
    // ConnectNow.
    if (!connected_) return;
    out_.Status(QStringLiteral("Disconnecting from Server"));
    connected_ = false;
    out_.SessionLine(QStringLiteral("Disconnected"));
    out_.Status(QStringLiteral("Disconnected from Server"));
}

}  // namespace sendrun
