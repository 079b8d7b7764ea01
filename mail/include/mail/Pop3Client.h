// POP3 log-in (RFC 1939) used before SMTP by providers that demand it: CAPA,
// STLS when offered (or POP3S from the first byte), USER/PASS, STAT, QUIT.
// Failures are reported as the codes 26701..26722.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "mail/MailConnection.h"

namespace mail {

class Pop3Client : public MailConnection {
  public:
    explicit Pop3Client(ConnectionOptions options = {});
    ~Pop3Client() override;

    // implicitTls: POP3S (port 995). allowPlainLogin: the user allowed the
    // password over an unencrypted connection.
    void SetSecurity(bool implicitTls, bool allowPlainLogin);
    // 0 when logged in; then MessageCount() holds the STAT count.
    int Connect(const QString& host, const QString& port, const QString& user,
                const QString& password, int timeoutSeconds);
    int MessageCount() const { return count_; }
    // The last line the server answered with ("+OK ..." or "-ERR ...").
    const QString& LastReply() const { return lastReply_; }
    // After Connect: the size in octets of each message, in message order
    // (LIST). 0 on success.
    int List(QList<qint64>* sizes);
    // RETR of message `number` (from 1), dot-stuffing undone, lines ending in
    // CR LF. A message longer than `maxBytes` ends with the overflow code.
    int Retrieve(int number, qint64 maxBytes, QByteArray* message);
    // DELE of message `number`: the server removes it at a clean QUIT.
    int Delete(int number);
    // QUIT and close. True when the server answered +OK (deletions done).
    bool Quit();
    // QUIT and close.
    void Disconnect();
    bool StateFlag() const { return !IsConnected(); }

  private:
    bool Ok(QByteArray& line);

    bool implicitTls_ = false;
    bool allowPlain_ = false;
    int count_ = 0;
    QString lastReply_;
};

}  // namespace mail
