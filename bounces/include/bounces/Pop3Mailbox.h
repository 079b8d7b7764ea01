// The bounce mailbox over POP3 (STLS when the server offers it, or POP3S
// from the first byte), and the account it is read with.
#pragma once

#include <QList>
#include <QString>

#include "bounces/BounceRun.h"
#include "mail/MailConnection.h"
#include "mail/Pop3Client.h"

namespace bounces {

struct MailboxAccount {
    QString host;
    QString port = QStringLiteral("110");
    QString user;
    QString password;
    bool implicitTls = false;      // POP3S (port 995 always is)
    bool allowPlainLogin = false;  // the password may cross an unencrypted connection
    int timeoutSeconds = 60;
};

class Pop3Mailbox : public Mailbox {
  public:
    // `options` carries the pump and the certificates the user accepted.
    explicit Pop3Mailbox(mail::ConnectionOptions options = {});
    // Logs in and lists the messages. False with the reason in `error` (the
    // client's message and, for a certificate, what was wrong with it).
    bool Open(const MailboxAccount& account, QString* error);
    void Cancel() { client_.Cancel(); }
    const mail::Pop3Client& Client() const { return client_; }

    int Count() const override { return int(sizes_.size()); }
    qint64 Size(int number) const override { return sizes_.value(number - 1, -1); }
    bool Retrieve(int number, QByteArray* message, QString* error) override;
    bool Delete(int number, QString* error) override;
    bool Finish(QString* error) override;

  private:
    QString ErrorText() const;
    mail::Pop3Client client_;
    QList<qint64> sizes_;
    qint64 maxBytes_ = kMaxMessageBytes;
};

// The one road of the window and of "flockpost-cli bounces": logs in to the
// account, runs RunBounceCheck on its messages and logs out. A log-in that
// fails gives a result with the reason and changes nothing. `rejected` gets
// the certificate that failed verification, if one did.
BounceRunResult CheckBounceMailbox(const MailboxAccount& account, const BounceRunOptions& options,
                                   mail::ConnectionOptions connection,
                                   mail::RejectedCertificate* rejected = nullptr);

}  // namespace bounces
