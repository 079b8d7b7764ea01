// The line-oriented socket shared by the SMTP and POP3 clients: plain TCP,
// implicit TLS or STARTTLS over QSslSocket, with every wait bounded by the
// time-out, running the caller's pump between slices and ending at once on
// Cancel().
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSslSocket;

namespace mail {

// Certificates the user accepted before, by SHA-256 fingerprint (hex, lower
// case). A certificate that fails verification is used only when listed.
class CertificateTrust {
  public:
    virtual ~CertificateTrust() = default;
    // Accepted for every server.
    virtual bool IsAccepted(const QByteArray& sha256Hex) const = 0;
    // Accepted for the server `host` (as the connection names it). The
    // connections ask this one; by default it is IsAccepted.
    virtual bool IsAcceptedFor(const QString& host, const QByteArray& sha256Hex) const {
        (void)host;
        return IsAccepted(sha256Hex);
    }
};

// Fingerprints kept in memory, optionally loaded from and saved to a text file:
// one fingerprint per line, followed by a space and the server it was
// accepted for, or alone (accepted for every server).
class FingerprintStore : public CertificateTrust {
  public:
    bool IsAccepted(const QByteArray& sha256Hex) const override;
    bool IsAcceptedFor(const QString& host, const QByteArray& sha256Hex) const override;
    // For every server.
    void Accept(const QByteArray& sha256Hex);
    // For the server `host` only (compared without regard to case).
    void Accept(const QString& host, const QByteArray& sha256Hex);
    // Removes the entry for `host` (empty: the entry for every server).
    // False when there was none.
    bool Remove(const QString& host, const QByteArray& sha256Hex);
    struct Entry {
        QByteArray sha256Hex;
        QString host;  // empty: accepted for every server
    };
    // Every entry, sorted by server, then fingerprint.
    QList<Entry> Entries() const;
    // Adds the file's entries; false when it cannot be read (a missing file
    // included).
    bool Load(const QString& path);
    // Replaces the file (atomically) with every entry held.
    bool Save(const QString& path) const;

  private:
    QSet<QByteArray> accepted_;     // any server
    QSet<QByteArray> acceptedFor_;  // "fingerprint host"
};

// The certificate a connection stopped on: the server, the verification
// problem in plain words and the SHA-256 fingerprint (hex, lower case).
struct RejectedCertificate {
    QString host;
    QString problem;
    QByteArray sha256Hex;
    bool IsNull() const { return sha256Hex.isEmpty(); }
};

// What the TLS handshake of the last Open or StartTls showed: filled as soon
// as the server presented a certificate, also when it was then refused.
struct TlsDetails {
    QString protocol;  // "TLS 1.3"; empty until encryption was established
    QSslCertificate certificate;
    bool verified = false;        // the system (or extra) authorities vouch for it
    QString problem;              // why it did not verify, in plain words
    bool acceptedByUser = false;  // its fingerprint is among the accepted ones
    bool IsNull() const { return certificate.isNull(); }
};

// What the owner of a connection supplies.
struct ConnectionOptions {
    std::function<void()> pump;  // runs while a call waits; may call Cancel()
    const CertificateTrust* trust = nullptr;
    QList<QSslCertificate> extraCaCertificates;  // trusted in addition to the system's
    int sliceMs = 20;                            // how often the pump runs during a wait
};

// The error codes a protocol reports for the failures of the socket layer.
struct SocketErrorCodes {
    int invalidParameter, hostNotFound, cannotConnect, timedOut, badResponse, readFailed,
        writeFailed, bufferOverflow, closed, busy, cancelled;
};

class MailConnection {
  public:
    MailConnection(ConnectionOptions options, SocketErrorCodes codes);
    virtual ~MailConnection();
    MailConnection(const MailConnection&) = delete;
    MailConnection& operator=(const MailConnection&) = delete;

    // Ends the blocking call in progress with the "cancelled" code.
    void Cancel();
    bool IsConnected() const;
    bool IsBusy() const { return busy_; }
    bool IsEncrypted() const;
    int ErrorCode() const { return error_; }
    void ClearError() {
        error_ = 0;
        detail_.clear();
    }
    // Plain words for failures the code alone does not explain (certificate,
    // encryption required); empty otherwise.
    const QString& Detail() const { return detail_; }
    // SHA-256 fingerprint of the certificate that failed verification.
    const QByteArray& RejectedFingerprint() const { return rejected_.sha256Hex; }
    // The certificate that failed verification on the last Open or StartTls
    // (null when none did).
    const RejectedCertificate& Rejected() const { return rejected_; }
    const TlsDetails& Tls() const;

  protected:
    // RAII marker of a blocking call: refuses re-entry with the busy code.
    class Call {
      public:
        explicit Call(MailConnection& c);
        ~Call();
        bool Ok() const { return ok_; }

      private:
        MailConnection& c_;
        bool ok_;
    };

    bool Open(const QString& host, quint16 port, bool implicitTls, int timeoutSeconds);
    bool StartTls();  // after the server agreed; drops anything read before
    bool WriteAll(const QByteArray& data);
    // Reads one line without its CR LF. The first line of a reply starts its
    // clock and its count; a continuation line (of a multi-line reply) goes on
    // with them. The whole reply must arrive within the time-out, however
    // slowly its bytes come (else the time-out code), and stay within
    // kMaxReplyLines lines and kMaxReplyBytes bytes (else the overflow code),
    // so a server can neither hold a run nor fill memory with one reply.
    bool ReadLine(QByteArray& line, bool continuation = false);
    static constexpr int kMaxReplyLines = 1000;
    static constexpr qsizetype kMaxReplyBytes = 65536;
    // Limits for the replies read from now on in place of the two above (a
    // retrieved message is one long reply); SetReplyLimits() restores them.
    void SetReplyLimits(int maxLines = kMaxReplyLines, qsizetype maxBytes = kMaxReplyBytes) {
        maxReplyLines_ = maxLines;
        maxReplyBytes_ = maxBytes;
    }
    void Close();
    int Fail(int code, const QString& detail = QString());
    void SetTimeout(int seconds) { timeoutMs_ = (seconds > 0 ? seconds : 60) * 1000; }

    int error_ = 0;
    QString detail_;

  private:
    // Opens a TCP connection to host_ and port, trying each address the name
    // stands for in turn, running the pump between slices until the deadline;
    // returns the connected descriptor, or -1 with the error code set
    // (host not found, cannot connect, timed out, cancelled).
    int ConnectTcp(quint16 port, const QDeadlineTimer& deadline);
    // Hands the connected descriptor to a new TLS socket and waits for the
    // handshake until the deadline.
    bool BeginTls(const QDeadlineTimer& deadline);
    bool WaitFor(const std::function<bool()>& done, int mode);
    bool WaitFor(const std::function<bool()>& done, int mode, const QDeadlineTimer& deadline);
    bool RawWait(short events);
    bool RawWait(short events, const QDeadlineTimer& deadline);
    bool RawWrite(const QByteArray& data);
    bool RawReadLine(QByteArray& line);
    void RawClose();
    void OnSslErrors();
    void OnEncrypted();
    void OnSocketError();

    ConnectionOptions options_;
    SocketErrorCodes codes_;
    std::unique_ptr<QSslSocket> socket_;
    QString host_;
    RejectedCertificate rejected_;
    // Made when encryption starts: a certificate object loads the TLS
    // library, which a plain connection does without.
    std::optional<TlsDetails> tls_;
    int socketError_ = -1;
    int rawFd_ = -1;
    bool closed_ = false;  // Close() was called (from the pump, while connecting)
    QByteArray rawIn_;
    qsizetype rawPos_ = 0;
    int timeoutMs_ = 60000;
    QDeadlineTimer replyDeadline_;  // of the reply being read
    int replyLines_ = 0;
    qsizetype replyBytes_ = 0;
    int maxReplyLines_ = kMaxReplyLines;
    qsizetype maxReplyBytes_ = kMaxReplyBytes;
    bool busy_ = false;
    bool cancel_ = false;
};

}  // namespace mail
