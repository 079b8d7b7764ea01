// SMTP client (RFC 5321) over QSslSocket: EHLO with HELO fallback, STARTTLS,
// implicit TLS, AUTH PLAIN / LOGIN / CRAM-MD5, DSN (RFC 3461), 8BITMIME, SIZE,
// PIPELINING, dot-stuffing. Failures are reported as the codes 27101..27137
// that the session turns into the user's messages; the last server reply is
// kept as code and text.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "mail/MailConnection.h"
#include "mail/MimeBuilder.h"

namespace mail {

// True when the address is an RFC 5321 mailbox (dot-atom or quoted local part,
// "@", a domain name or an address literal) of plain ASCII without any control
// character. Only such addresses are written into MAIL and RCPT commands.
bool IsValidMailbox(const QString& address);

// The client error code for a negative server reply.
int SmtpCodeForReply(int replyCode, const QByteArray& text);

class SmtpClient : public MailConnection, public MessageSubmitter {
  public:
    explicit SmtpClient(ConnectionOptions options = {});
    ~SmtpClient() override;

    // Connection values used by the next Connect().
    void SetConnection(const QString& host, quint16 port, int timeoutSeconds,
                       const QString& heloDomain);
    // Credentials; AUTH runs during Connect() when a user name is set.
    void SetAuthentication(const QString& user, const QString& password);
    // implicitTls: TLS from the first byte (port 465). allowPlainAuth: the
    // user allowed credentials over an unencrypted connection.
    void SetSecurity(bool implicitTls, bool allowPlainAuth);
    // Whether the message body may hold 8-bit bytes (BODY=8BITMIME then).
    void SetBody8Bit(bool may) { body8bit_ = may; }

    // 0 when connected, greeted, encrypted when offered and authenticated
    // when asked; the reply code and text are the greeting's.
    int Connect();
    // Asks for delivery status notifications: error code 0 when the server
    // offers DSN, 27128 when it does not.
    int EnableDsn(bool on);
    int Reset();
    int MailFrom(const QString& sender);
    // Returns the reply code of the RCPT (0 when nothing was sent).
    int Recipient(const QString& address);
    // With PIPELINING offered: RSET, MAIL FROM, RCPT TO and DATA written at
    // once; codes[] receives the reply codes of RSET, MAIL and RCPT and
    // texts[] their texts (0 and empty for commands not answered). When the
    // server answered DATA with 354 the next SubmitMessage() sends the data
    // at once; anything else sent before then closes the connection, so a
    // message that is never built is never delivered. Returns the error code
    // (0 when all were answered, whatever their codes).
    int PipelineEnvelope(const QString& sender, const QString& recipient, int codes[3],
                         QString texts[3]);
    // The two halves of PipelineEnvelope: the batch written, then its
    // replies read. In between, the reply to the end of the previous
    // message's data, when EndPending(), is read with FinishData(): the
    // server answers in order, so it comes before the replies of the batch.
    int WriteEnvelope(const QString& sender, const QString& recipient);
    int ReadEnvelope(int codes[3], QString texts[3]);
    // With PIPELINING offered and `defer` set, SubmitMessage() of a message
    // whose DATA went with the pipelined envelope returns 0 at once: the
    // dot-stuffed data and its end are held and go out in one write with the
    // next envelope (WriteEnvelope), or before whatever else comes first,
    // and the reply stays outstanding (ReplyCode() is 0) until FinishData()
    // reads it, together with the replies of the next envelope (RFC 2920).
    void SetDeferEnd(bool defer) { deferEnd_ = defer; }
    // True while the reply to the end of a message's data is outstanding
    // (its data may still be held).
    bool EndPending() const { return endPending_; }
    // Writes the data still held, then reads the outstanding reply to the
    // end of data: what SubmitMessage() would have returned (0 for 2xx; the
    // reply code and text are kept as there). 0 when nothing is outstanding.
    int FinishData();
    // Writes the data still held now; its reply stays outstanding. For a
    // caller about to be held up (a question to the user): the server gets
    // the whole message and does not wait in the middle of it.
    void SendHeldData();
    // True while the server waits for message data announced by the
    // pipelined envelope.
    bool DataPending() const { return dataPending_; }
    // Drops the connection when data is pending (the server discards the
    // unfinished message).
    void AbandonData();
    // Without pipelining: sends DATA at once and reads its answer in the next
    // SubmitMessage(), so the message is built while the answer travels.
    // Nothing happens when no recipient was accepted. The same rule as for
    // the pipelined DATA applies: any other command first drops the
    // connection.
    void AnnounceData();
    bool Pipelining() const { return pipelining_; }
    // Called right before the bytes of a message's data are written (at once,
    // or later with the next envelope when held): a run notes there that the
    // server may get the message from now on.
    void SetDataWriteHook(std::function<void()> hook) { dataWriteHook_ = std::move(hook); }
    // True once the data of the message last submitted was written (or its
    // write begun); false while it is still held or when it never went.
    bool DataSent() const { return dataSent_; }
    bool Offers8BitMime() const { return offers8bit_; }

    // MessageSubmitter: DATA, the dot-stuffed message, the end of data.
    int SubmitMessage(const QByteArray& message) override;
    int CompletionStatus() const { return completion_; }
    // Before a message is handed over: CompletionStatus() -1 and DataSent()
    // false until SubmitMessage() runs.
    void ClearCompletion() {
        completion_ = -1;
        dataSent_ = false;
    }
    int ErrorCode() const override { return MailConnection::ErrorCode(); }
    void ClearError() override { MailConnection::ClearError(); }
    int ReplyCode() const override { return replyCode_; }
    QString ReplyText() const override { return replyText_; }

    // QUIT and close. Safe to call when not connected.
    void Disconnect();
    // True when nothing is open that Disconnect() would have to close.
    bool StateFlag() const { return !IsConnected(); }

    // Dot-stuffs the message, turns bare CR and LF into CR LF and appends the
    // end-of-data line.
    static QByteArray PrepareData(const QByteArray& message);

    bool ServerOffers(const QByteArray& keyword) const;
    // What the last Connect() learnt, also when it failed later on: the
    // greeting (code 0 when none arrived), the EHLO keywords (upper case,
    // the last EHLO's), the AUTH mechanisms offered and the SIZE limit (0
    // when none was announced).
    int GreetingCode() const { return greetCode_; }
    const QString& GreetingText() const { return greetText_; }
    const QStringList& Extensions() const { return extensions_; }
    QStringList AuthMechanisms() const;
    qint64 MaxSize() const { return maxSize_; }
    // True when the last Connect() sent AUTH (whatever the answer).
    bool AuthAttempted() const { return authAttempted_; }

  private:
    bool Command(const QByteArray& line, bool sensitive = false);
    bool ReadReply();
    int ReplyError();
    // FinishData() inside a call already under way.
    int ReadEnd();
    int Authenticate();
    QByteArray MailCommand(const QString& sender) const;
    QByteArray RcptCommand(const QString& address) const;

    QString host_;
    quint16 port_ = 25;
    int timeout_ = 60;
    QString helo_ = QStringLiteral("localhost");
    QString user_, password_;
    bool implicitTls_ = false;
    bool allowPlainAuth_ = false;
    bool body8bit_ = true;
    QStringList extensions_;  // upper-cased EHLO lines
    bool esmtp_ = false;
    bool pipelining_ = false;
    bool offers8bit_ = false;
    bool dsn_ = false;
    qint64 maxSize_ = 0;
    int acceptedRcpts_ = 0;
    int completion_ = -1;
    int replyCode_ = 0;
    QString replyText_;
    QByteArray envId_;
    int greetCode_ = 0;
    QString greetText_;
    bool authAttempted_ = false;
    bool dataPending_ = false;
    bool dataAnnounced_ = false;
    bool deferEnd_ = false;
    bool endPending_ = false;
    int envelopeReplies_ = 0;  // replies the written envelope batch waits for
    QByteArray heldData_;      // a message's data, held for the next envelope's write
    QString validSender_;
    int dataReplyCode_ = 0;  // reply to a pipelined DATA that was not 354
    QString dataReplyText_;
    std::function<void()> dataWriteHook_;
    bool dataSent_ = false;
    // Hands the held data (or `data`) to the socket, telling the hook first.
    bool WriteData(const QByteArray& data);
};

}  // namespace mail
