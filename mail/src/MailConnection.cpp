/*
 * Provides a blocking connection for the mail protocols and the store of certificate fingerprints
 * a user has accepted. Open resolves the host and connects a non-blocking TCP socket. For implicit
 * TLS it hands the descriptor to a QSslSocket; otherwise I/O runs through poll, recv and send on
 * the descriptor until StartTls does the same hand-over. Every wait runs in short slices and calls
 * options_.pump between them, honouring Cancel and a deadline. Failures land in error_, as one of
 * the codes given at construction, and in detail_. ReadLine enforces per-reply limits on lines and
 * bytes.
 */
#include "mail/MailConnection.h"

#include "core/AtomicFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslConfiguration>
#include <QSslSocket>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mail {

namespace {
// Builds the key of a host-bound entry: the lower-case fingerprint, a blank, then the lower-case
// host. The same text is a line of the saved file.
QByteArray HostEntry(const QString& host, const QByteArray& sha256Hex) {
    return sha256Hex.trimmed().toLower() + ' ' + host.trimmed().toLower().toUtf8();
}
}  // namespace

bool FingerprintStore::IsAccepted(const QByteArray& sha256Hex) const {
    return accepted_.contains(sha256Hex.toLower());
}

// Accepted when the fingerprint is accepted for every host, or for this host in particular.
bool FingerprintStore::IsAcceptedFor(const QString& host, const QByteArray& sha256Hex) const {
    return IsAccepted(sha256Hex) || acceptedFor_.contains(HostEntry(host, sha256Hex));
}

void FingerprintStore::Accept(const QByteArray& sha256Hex) {
    accepted_.insert(sha256Hex.trimmed().toLower());
}

void FingerprintStore::Accept(const QString& host, const QByteArray& sha256Hex) {
    acceptedFor_.insert(HostEntry(host, sha256Hex));
}

// A blank host removes a fingerprint accepted for every host; otherwise only the host-bound entry
// goes. True when something was removed.
bool FingerprintStore::Remove(const QString& host, const QByteArray& sha256Hex) {
    if (host.trimmed().isEmpty()) return accepted_.remove(sha256Hex.trimmed().toLower());
    return acceptedFor_.remove(HostEntry(host, sha256Hex));
}

// Host-bound entries are split at their first blank back into fingerprint and host. Sorting by
// host puts the entries for every host (empty host) first, then orders by fingerprint.
QList<FingerprintStore::Entry> FingerprintStore::Entries() const {
    QList<Entry> out;
    for (const QByteArray& fp : accepted_) out.append({fp, QString()});
    for (const QByteArray& line : acceptedFor_) {
        const qsizetype space = line.indexOf(' ');
        out.append({line.left(space), QString::fromUtf8(line.mid(space + 1))});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        return a.host != b.host ? a.host < b.host : a.sha256Hex < b.sha256Hex;
    });
    return out;
}

// Adds the file's entries to those already held, skipping blank lines. A line without a blank is a
// fingerprint for every host; otherwise the fingerprint comes before the first blank and the host
// after it. Save writes these same two forms. False only when the file cannot be opened.
bool FingerprintStore::Load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) continue;
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            Accept(line);
        else
            Accept(QString::fromUtf8(line.mid(space + 1)), line.left(space));
    }
    return true;
}

bool FingerprintStore::Save(const QString& path) const {
    // A link in its place is refused rather than followed (the file is
    // replaced, not written through).
    if (QFileInfo(path).isSymLink()) return false;
    // Both sets are written as one sorted list of lines, so the file's content depends only on the
    // entries.
    QList<QByteArray> lines(accepted_.cbegin(), accepted_.cend());
    lines.append(QList<QByteArray>(acceptedFor_.cbegin(), acceptedFor_.cend()));
    std::sort(lines.begin(), lines.end());
    QByteArray text;
    for (const QByteArray& line : lines) text += line + "\n";
    // The writer's result is negated: Save is true when WriteFileAtomically returns a false value.
    return !core::WriteFileAtomically(path, text);
}

MailConnection::MailConnection(ConnectionOptions options, SocketErrorCodes codes)
    : options_(std::move(options)), codes_(codes) {}

MailConnection::~MailConnection() = default;

// Claims the connection for one operation. When it is already busy, the guard only records the
// busy error and its destructor leaves busy_ alone. A successful claim also clears any cancel left
// from before.
MailConnection::Call::Call(MailConnection& c) : c_(c), ok_(!c.busy_) {
    if (!ok_) {
        c_.error_ = c_.codes_.busy;
        return;
    }
    c_.busy_ = true;
    c_.cancel_ = false;
}

MailConnection::Call::~Call() {
    if (ok_) c_.busy_ = false;
}

// A cancel outside an operation is not kept, so it cannot stop the next one.
void MailConnection::Cancel() {
    if (busy_) cancel_ = true;
}

bool MailConnection::IsConnected() const {
    return rawFd_ >= 0 || (socket_ && socket_->state() == QAbstractSocket::ConnectedState);
}

bool MailConnection::IsEncrypted() const {
    return rawFd_ < 0 && socket_ && socket_->isEncrypted();
}

// Also drops buffered input, which belonged to the closed descriptor.
void MailConnection::RawClose() {
    if (rawFd_ >= 0) ::close(rawFd_);
    rawFd_ = -1;
    rawIn_.clear();
    rawPos_ = 0;
}

bool MailConnection::RawWait(short events) {
    return RawWait(events, QDeadlineTimer(timeoutMs_));
}

// Waits until the descriptor is ready for `events` or the wait fails. Each round checks cancel and
// the deadline, both of which close the descriptor. It then runs the pump, which may cancel or
// close, and polls for one slice: the smaller of sliceMs and the time left, at least 1 ms.
// Readiness includes error and hang-up, which the following send or recv then reports.
bool MailConnection::RawWait(short events, const QDeadlineTimer& deadline) {
    for (;;) {
        if (cancel_) {
            cancel_ = false;
            RawClose();
            Fail(codes_.cancelled);
            return false;
        }
        if (deadline.hasExpired()) {
            RawClose();
            Fail(codes_.timedOut);
            return false;
        }
        if (options_.pump) {
            options_.pump();
            // A cancel from the pump is handled at the top of the loop.
            if (cancel_) continue;
        }
        // The pump may have closed the connection.
        if (rawFd_ < 0) return Fail(codes_.closed), false;
        pollfd p{rawFd_, events, 0};
        const int slice = static_cast<int>(
            std::max<qint64>(1, std::min<qint64>(options_.sliceMs, deadline.remainingTime())));
        const int rc = ::poll(&p, 1, slice);
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) {
            RawClose();
            Fail(events == POLLOUT ? codes_.writeFailed : codes_.readFailed);
            return false;
        }
    }
}

// Sends until every byte is out. MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a
// signal. A full send buffer waits for writability, with a fresh timeout for each wait. Any other
// error, or a send of zero bytes, closes the connection and fails with writeFailed.
bool MailConnection::RawWrite(const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::send(rawFd_, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!RawWait(POLLOUT)) return false;
            continue;
        }
        RawClose();
        Fail(codes_.writeFailed);
        return false;
    }
    return true;
}

// Takes the next LF-ended line from rawIn_, starting at rawPos_, with the LF and a CR right before
// it removed; a lone CR stays in the line. All lines of one reply share replyDeadline_. Without a
// complete line it reads more. It fails with bufferOverflow once the unterminated bytes exceed
// what the reply may still take, and with closed when the peer ends the stream or recv fails.
bool MailConnection::RawReadLine(QByteArray& line) {
    for (;;) {
        const qsizetype nl = rawIn_.indexOf('\n', rawPos_);
        if (nl >= 0) {
            qsizetype end = nl;
            if (end > rawPos_ && rawIn_[end - 1] == '\r') --end;
            line = rawIn_.mid(rawPos_, end - rawPos_);
            rawPos_ = nl + 1;
            // Once everything is consumed the buffer resets, so it does not grow over a session.
            if (rawPos_ == rawIn_.size()) {
                rawIn_.clear();
                rawPos_ = 0;
            }
            return true;
        }
        if (rawIn_.size() - rawPos_ > maxReplyBytes_ - replyBytes_) {
            Fail(codes_.bufferOverflow);
            return false;
        }
        // With nothing buffered the reply is not there yet: wait first.
        if (rawPos_ == rawIn_.size() && !RawWait(POLLIN, replyDeadline_)) return false;
        char buf[16384];
        // While part of a line is buffered, recv is tried without waiting first; EAGAIN then
        // waits.
        const ssize_t n = ::recv(rawFd_, buf, sizeof buf, 0);
        if (n > 0) {
            // Consumed bytes are dropped before appending, so rawIn_ holds only unread input.
            if (rawPos_ > 0) {
                rawIn_.remove(0, rawPos_);
                rawPos_ = 0;
            }
            rawIn_.append(buf, n);
            continue;
        }
        if (n == 0) {
            RawClose();
            Fail(codes_.closed);
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!RawWait(POLLIN, replyDeadline_)) return false;
            continue;
        }
        RawClose();
        Fail(codes_.closed);
        return false;
    }
}

// Records a failure and returns its code, so callers can write `return Fail(c), false`. An empty
// detail keeps the one recorded before.
int MailConnection::Fail(int code, const QString& detail) {
    error_ = code;
    if (!detail.isEmpty()) detail_ = detail;
    return code;
}

// Records the certificate and the handshake problems in tls_ in every case. A fingerprint the
// trust store accepts for this host lets the handshake go on. Otherwise the errors are not ignored
// and the socket drops the connection. rejected_ and detail_ then let WaitFor report cannotConnect
// with the certificate's details.
void MailConnection::OnSslErrors() {
    const QSslCertificate cert = socket_->peerCertificate();
    const QByteArray fp =
        cert.isNull() ? QByteArray() : cert.digest(QCryptographicHash::Sha256).toHex();
    QStringList why;
    for (const QSslError& e : socket_->sslHandshakeErrors()) why << e.errorString();
    tls_->certificate = cert;
    tls_->verified = false;
    tls_->problem = why.join(QStringLiteral("; "));
    if (!fp.isEmpty() && options_.trust && options_.trust->IsAcceptedFor(host_, fp)) {
        tls_->acceptedByUser = true;
        socket_->ignoreSslErrors();
        return;
    }
    rejected_ = {host_, why.join(QStringLiteral("; ")), fp};
    detail_ = QStringLiteral("The certificate of ") + host_ +
              QStringLiteral(" could not be verified (") + rejected_.problem +
              QStringLiteral("); SHA-256 fingerprint ") + QString::fromLatin1(fp) +
              QStringLiteral(". The connection was stopped.");
}

// Records the protocol. A certificate that is already set came through OnSslErrors and keeps
// verified false, along with acceptedByUser when the user accepted it.
void MailConnection::OnEncrypted() {
    switch (socket_->sessionProtocol()) {
        case QSsl::TlsV1_2:
            tls_->protocol = QStringLiteral("TLS 1.2");
            break;
        case QSsl::TlsV1_3:
            tls_->protocol = QStringLiteral("TLS 1.3");
            break;
        default:
            tls_->protocol = QStringLiteral("TLS (an older version)");
            break;
    }
    if (tls_->certificate.isNull()) {
        // No verification error was raised: the authorities vouch for it.
        tls_->certificate = socket_->peerCertificate();
        tls_->verified = true;
    }
}

// Stored as a number for WaitFor, which maps it to an error code once the socket is unconnected;
// -1 means no error occurred.
void MailConnection::OnSocketError() {
    socketError_ = static_cast<int>(socket_->error());
}

// Closes any previous connection, then connects anew. One deadline covers the TCP connect and an
// implicit TLS handshake: with a 30-second timeout, a connect that takes 20 seconds leaves 10 for
// the handshake.
bool MailConnection::Open(const QString& host, quint16 port, bool implicitTls, int timeoutSeconds) {
    SetTimeout(timeoutSeconds);
    Close();
    // Checked after Close, so a bad call also ends the previous connection.
    if (host.trimmed().isEmpty() || port == 0) {
        Fail(codes_.invalidParameter);
        return false;
    }
    host_ = host.trimmed();
    // The previous connection's certificate, rejection and socket error are cleared so none of
    // them is reported for this one.
    socketError_ = -1;
    rejected_ = {};
    tls_.reset();
    // Close sets closed_ again. Clearing it here lets a close made from the pump during ConnectTcp
    // be seen below, while the new descriptor is not yet in rawFd_.
    closed_ = false;
    const QDeadlineTimer deadline(timeoutMs_);
    const int fd = ConnectTcp(port, deadline);
    if (fd < 0) return false;
    if (closed_) {
        // Closed from the pump while connecting.
        ::close(fd);
        return Fail(codes_.closed), false;
    }
    // Sets TCP_NODELAY so short commands go out at once instead of waiting to be coalesced.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // An unencrypted connection does its I/O on the descriptor directly; the
    // TLS socket is made only when encryption starts.
    rawFd_ = fd;
    rawIn_.clear();
    rawPos_ = 0;
    if (!implicitTls) return true;
    return BeginTls(deadline);
}

// Returns empty details when no TLS was started.
const TlsDetails& MailConnection::Tls() const {
    static const TlsDetails kNone;
    return tls_ ? *tls_ : kNone;
}

// Creates a fresh tls_ first, because the handlers connected below write into it during the
// handshake. The certificate is checked against host_ as it was given to Open.
bool MailConnection::BeginTls(const QDeadlineTimer& deadline) {
    tls_.emplace();
    socket_ = std::make_unique<QSslSocket>();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (!options_.extraCaCertificates.isEmpty())
        conf.addCaCertificates(options_.extraCaCertificates);
    socket_->setSslConfiguration(conf);
    socket_->setPeerVerifyName(host_);
    QObject::connect(socket_.get(), &QSslSocket::sslErrors, [this] { OnSslErrors(); });
    QObject::connect(socket_.get(), &QSslSocket::encrypted, [this] { OnEncrypted(); });
    QObject::connect(socket_.get(), &QAbstractSocket::errorOccurred, [this] { OnSocketError(); });
    // The socket takes the descriptor over; whatever was read before the
    // handshake cannot be trusted and is dropped.
    const int fd = std::exchange(rawFd_, -1);
    rawIn_.clear();
    rawPos_ = 0;
    // From here on rawFd_ is -1, so IsConnected, WriteAll and ReadLine use the socket. If the
    // socket refuses the descriptor, it is closed here.
    if (!socket_->setSocketDescriptor(fd, QAbstractSocket::ConnectedState)) {
        ::close(fd);
        socket_.reset();
        return Fail(codes_.cannotConnect), false;
    }
    socket_->startClientEncryption();
    // Mode 2 waits for the handshake. A certificate refused in OnSslErrors ends the wait with the
    // socket unconnected.
    return WaitFor([this] { return socket_->isEncrypted(); }, 2, deadline);
}

namespace {
// The socket address of `address` and `port`; false for a protocol other
// than IPv4 and IPv6.
bool SocketAddress(const QHostAddress& address, quint16 port, sockaddr_storage& out,
                   socklen_t& length) {
    out = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::copy(std::begin(bytes.c), std::end(bytes.c), in6->sin6_addr.s6_addr);
        // For the IPv6 scope, a number is the interface index, a name is looked up as an interface
        // (0 when unknown), and no scope gives 0.
        const QString scope = address.scopeId();
        bool numeric = false;
        const uint index = scope.toUInt(&numeric);
        in6->sin6_scope_id =
            numeric ? index
                    : (scope.isEmpty() ? 0 : ::if_nametoindex(scope.toLocal8Bit().constData()));
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}
}  // namespace

// Tries each address of host_ in turn with a non-blocking connect. A literal address skips the
// name lookup; the lookup itself blocks without pump or cancel. Each address but the last gets at
// most 30 seconds of the deadline: with a 60-second timeout and two addresses, a silent first one
// leaves about 30 seconds for the second. Returns the connected descriptor, or -1 with error_ set.
int MailConnection::ConnectTcp(quint16 port, const QDeadlineTimer& deadline) {
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(host_))
        addresses = {literal};
    else
        addresses = QHostInfo::fromName(host_).addresses();
    if (addresses.isEmpty()) return Fail(codes_.hostNotFound), -1;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        sockaddr_storage address;
        socklen_t length = 0;
        if (!SocketAddress(addresses[i], port, address, length)) continue;
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
        // Any failure other than a connect in progress moves on to the next address.
        if (errno != EINPROGRESS) {
            ::close(fd);
            continue;
        }
        // An address that does not answer leaves time for the next one.
        const QDeadlineTimer attempt =
            i + 1 < addresses.size() ? std::min(deadline, QDeadlineTimer(30000)) : deadline;
        for (;;) {
            if (cancel_) {
                cancel_ = false;
                ::close(fd);
                return Fail(codes_.cancelled), -1;
            }
            if (deadline.hasExpired()) {
                ::close(fd);
                return Fail(codes_.timedOut), -1;
            }
            // Only this address's time is up, so the next address is tried.
            if (attempt.hasExpired()) {
                ::close(fd);
                break;
            }
            if (options_.pump) {
                options_.pump();
                if (cancel_) continue;
            }
            pollfd p{fd, POLLOUT, 0};
            const int slice = static_cast<int>(
                std::max<qint64>(1, std::min<qint64>(options_.sliceMs, attempt.remainingTime())));
            const int rc = ::poll(&p, 1, slice);
            // Not writable yet, or interrupted: poll again.
            if (rc == 0 || (rc < 0 && errno == EINTR)) continue;
            // Writable means the connect has finished; SO_ERROR tells whether it succeeded.
            int failure = rc < 0 ? errno : 0;
            socklen_t size = sizeof failure;
            if (rc > 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size);
            if (failure == 0) return fd;
            ::close(fd);
            break;
        }
    }
    // Reached when every address failed or none could be used.
    return Fail(codes_.cannotConnect), -1;
}

// Starts STARTTLS on a plain connection with a fresh deadline. Without a descriptor the connection
// is either closed or already encrypted.
bool MailConnection::StartTls() {
    if (rawFd_ < 0) return Fail(codes_.closed), false;
    return BeginTls(QDeadlineTimer(timeoutMs_));
}

bool MailConnection::WaitFor(const std::function<bool()>& done, int mode) {
    return WaitFor(done, mode, QDeadlineTimer(timeoutMs_));
}

// Waits in slices until done() holds. `mode` picks what to wait for: 2 the handshake, 3 the write
// buffer, anything else incoming data. It also picks the error when the socket disconnects: 3
// reports writeFailed; 0 (reading) reports closed unless an encryption failure left a detail;
// other modes report cannotConnect or the socket's own reason. Cancel and timeout both abort the
// socket.
bool MailConnection::WaitFor(const std::function<bool()>& done, int mode,
                             const QDeadlineTimer& deadline) {
    for (;;) {
        // The pump may have closed the connection (an abort from the
        // window): look at the socket before asking whether we are done.
        if (!cancel_ && socket_ && done()) return true;
        if (cancel_) {
            cancel_ = false;
            if (socket_) socket_->abort();
            Fail(codes_.cancelled);
            return false;
        }
        if (deadline.hasExpired()) {
            // A late reply would answer the next command: the connection
            // cannot be used any more.
            if (socket_) socket_->abort();
            Fail(codes_.timedOut);
            return false;
        }
        if (!socket_) return Fail(codes_.closed), false;
        if (options_.pump) {
            options_.pump();
            // The pump may cancel or drop the socket; the top of the loop handles both.
            if (cancel_ || !socket_) continue;
        }
        const auto state = socket_->state();
        if (state == QAbstractSocket::UnconnectedState) {
            // A certificate refused by OnSslErrors keeps its detail as the reason.
            if (!detail_.isEmpty() && !rejected_.IsNull()) return Fail(codes_.cannotConnect), false;
            switch (socketError_) {
                case QAbstractSocket::HostNotFoundError:
                    Fail(codes_.hostNotFound);
                    break;
                case QAbstractSocket::ConnectionRefusedError:
                case QAbstractSocket::NetworkError:
                case QAbstractSocket::SocketAccessError:
                case QAbstractSocket::UnsupportedSocketOperationError:
                    Fail(codes_.cannotConnect);
                    break;
                case QAbstractSocket::SslHandshakeFailedError:
                case QAbstractSocket::SslInternalError:
                case QAbstractSocket::SslInvalidUserDataError:
                    Fail(codes_.cannotConnect, QStringLiteral("The encrypted connection to ") +
                                                   host_ + QStringLiteral(" failed: ") +
                                                   socket_->errorString());
                    break;
                default:
                    Fail(mode == 0 ? codes_.closed : codes_.cannotConnect);
                    break;
            }
            if (mode == 3) error_ = codes_.writeFailed;
            if (mode == 0 && error_ == codes_.cannotConnect && detail_.isEmpty())
                error_ = codes_.closed;
            return false;
        }
        const int slice = static_cast<int>(
            std::max<qint64>(1, std::min<qint64>(options_.sliceMs, deadline.remainingTime())));
        switch (mode) {
            case 2:
                socket_->waitForEncrypted(slice);
                break;
            case 3:
                socket_->waitForBytesWritten(slice);
                break;
            default:
                socket_->waitForReadyRead(slice);
                break;
        }
    }
    return true;
}

// Returns once every byte has left the socket's buffer, or on failure. The socket must accept all
// of `data` in one write.
bool MailConnection::WriteAll(const QByteArray& data) {
    if (rawFd_ >= 0) return RawWrite(data);
    if (!IsConnected()) return Fail(codes_.closed), false;
    if (socket_->write(data) != data.size()) return Fail(codes_.writeFailed), false;
    socket_->flush();
    if (!socket_->isEncrypted()) {
        // Without encryption the write has just been flushed; the flush the
        // socket queued for the event loop has nothing left to do.
        QCoreApplication::removePostedEvents(socket_.get(), QEvent::MetaCall);
    }
    if (socket_->bytesToWrite() == 0) return true;
    return WaitFor([this] { return socket_->bytesToWrite() == 0; }, 3);
}

// A `continuation` of false starts a reply, with a new deadline and fresh line and byte budgets
// shared by the reply's following lines. Each line counts its length plus 2 for CRLF, so a
// 100-byte line uses 102 of maxReplyBytes_. Passing maxReplyLines_ or the byte budget fails with
// bufferOverflow.
bool MailConnection::ReadLine(QByteArray& line, bool continuation) {
    if (!continuation) {
        replyDeadline_ = QDeadlineTimer(timeoutMs_);
        replyLines_ = 0;
        replyBytes_ = 0;
    }
    if (++replyLines_ > maxReplyLines_) {
        Fail(codes_.bufferOverflow);
        return false;
    }
    bool got;
    if (rawFd_ >= 0) {
        got = RawReadLine(line);
    } else {
        bool overflow = false;
        // `take` returns true when it has a line. Without a line, it also returns true when the
        // waiting bytes already exceed what the reply may still take. That stops WaitFor, and the
        // overflow flag tells the two cases apart.
        auto take = [&] {
            if (!socket_) return false;
            if (!socket_->canReadLine()) {
                overflow = socket_->bytesAvailable() > maxReplyBytes_ - replyBytes_;
                return overflow;
            }
            line = socket_->readLine(kMaxReplyBytes + 1);
            if (line.endsWith('\n')) line.chop(1);
            if (line.endsWith('\r')) line.chop(1);
            return true;
        };
        got = take() || WaitFor(take, 0, replyDeadline_);
        if (got && overflow) {
            Fail(codes_.bufferOverflow);
            return false;
        }
    }
    if (!got) return false;
    replyBytes_ += line.size() + 2;
    if (replyBytes_ > maxReplyBytes_) {
        Fail(codes_.bufferOverflow);
        return false;
    }
    return true;
}

// closed_ lets Open notice a close made from the pump while it is connecting.
void MailConnection::Close() {
    closed_ = true;
    RawClose();
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
}

}  // namespace mail
