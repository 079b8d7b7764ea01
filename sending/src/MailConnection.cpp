#include "sending/MailConnection.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>

namespace sending {

bool FingerprintStore::IsAccepted(const QByteArray& sha256Hex) const {
    return accepted_.contains(sha256Hex.toLower());
}

void FingerprintStore::Accept(const QByteArray& sha256Hex) {
    accepted_.insert(sha256Hex.toLower());
}

bool FingerprintStore::Load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) Accept(line.trimmed());
    return true;
}

bool FingerprintStore::Save(const QString& path) const {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    for (const QByteArray& fp : accepted_) f.write(fp + "\n");
    return f.commit();
}

MailConnection::MailConnection(ConnectionOptions options, SocketErrorCodes codes)
    : options_(std::move(options)), codes_(codes) {}

MailConnection::~MailConnection() = default;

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

void MailConnection::Cancel() {
    if (busy_) cancel_ = true;
}

bool MailConnection::IsConnected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool MailConnection::IsEncrypted() const {
    return socket_ && socket_->isEncrypted();
}

int MailConnection::Fail(int code, const QString& detail) {
    error_ = code;
    if (!detail.isEmpty()) detail_ = detail;
    return code;
}

void MailConnection::OnSslErrors() {
    const QSslCertificate cert = socket_->peerCertificate();
    const QByteArray fp =
        cert.isNull() ? QByteArray() : cert.digest(QCryptographicHash::Sha256).toHex();
    if (!fp.isEmpty() && options_.trust && options_.trust->IsAccepted(fp)) {
        socket_->ignoreSslErrors();
        return;
    }
    QStringList why;
    for (const QSslError& e : socket_->sslHandshakeErrors()) why << e.errorString();
    rejectedFingerprint_ = fp;
    detail_ = QStringLiteral("The certificate of ") + host_ +
              QStringLiteral(" could not be verified (") + why.join(QStringLiteral("; ")) +
              QStringLiteral("); SHA-256 fingerprint ") + QString::fromLatin1(fp) +
              QStringLiteral(". The connection was stopped.");
}

void MailConnection::OnSocketError() {
    socketError_ = static_cast<int>(socket_->error());
}

bool MailConnection::Open(const QString& host, quint16 port, bool implicitTls, int timeoutSeconds) {
    SetTimeout(timeoutSeconds);
    Close();
    if (host.trimmed().isEmpty() || port == 0) {
        Fail(codes_.invalidParameter);
        return false;
    }
    host_ = host.trimmed();
    rx_.clear();
    socketError_ = -1;
    rejectedFingerprint_.clear();
    socket_ = std::make_unique<QSslSocket>();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (!options_.extraCaCertificates.isEmpty())
        conf.addCaCertificates(options_.extraCaCertificates);
    socket_->setSslConfiguration(conf);
    socket_->setPeerVerifyName(host_);
    QObject::connect(socket_.get(), &QSslSocket::sslErrors, [this] { OnSslErrors(); });
    QObject::connect(socket_.get(), &QAbstractSocket::errorOccurred, [this] { OnSocketError(); });
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (implicitTls)
        socket_->connectToHostEncrypted(host_, port);
    else
        socket_->connectToHost(host_, port);
    return WaitFor(
        [this, implicitTls] {
            return socket_->state() == QAbstractSocket::ConnectedState &&
                   (!implicitTls || socket_->isEncrypted());
        },
        implicitTls ? 2 : 1);
}

bool MailConnection::StartTls() {
    // Whatever arrived before the handshake cannot be trusted: drop it.
    rx_.clear();
    socket_->readAll();
    socket_->startClientEncryption();
    return WaitFor([this] { return socket_->isEncrypted(); }, 2);
}

bool MailConnection::WaitFor(const std::function<bool()>& done, int mode) {
    const QDeadlineTimer deadline(timeoutMs_);
    while (!done()) {
        if (cancel_) {
            cancel_ = false;
            if (socket_) socket_->abort();
            Fail(codes_.cancelled);
            return false;
        }
        if (deadline.hasExpired()) {
            Fail(codes_.timedOut);
            return false;
        }
        if (options_.pump) {
            options_.pump();
            if (cancel_) continue;
        }
        if (!socket_) return Fail(codes_.closed), false;
        const auto state = socket_->state();
        if (state == QAbstractSocket::UnconnectedState) {
            if (!detail_.isEmpty() && !rejectedFingerprint_.isEmpty())
                return Fail(codes_.cannotConnect), false;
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
            case 1:
                socket_->waitForConnected(slice);
                break;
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

bool MailConnection::WriteAll(const QByteArray& data) {
    if (!IsConnected()) return Fail(codes_.closed), false;
    if (socket_->write(data) != data.size()) return Fail(codes_.writeFailed), false;
    return WaitFor([this] { return socket_->bytesToWrite() == 0; }, 3);
}

bool MailConnection::ReadLine(QByteArray& line) {
    bool overflow = false;
    auto take = [&] {
        if (socket_ && socket_->bytesAvailable() > 0) rx_.append(socket_->readAll());
        const qsizetype nl = rx_.indexOf('\n');
        if (nl < 0) {
            overflow = rx_.size() > 65536;
            return overflow;
        }
        line = rx_.left(nl);
        if (line.endsWith('\r')) line.chop(1);
        rx_.remove(0, nl + 1);
        return true;
    };
    if (!take() && !WaitFor(take, 0)) return false;
    if (overflow) {
        Fail(codes_.bufferOverflow);
        return false;
    }
    return true;
}

void MailConnection::Close() {
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
    rx_.clear();
}

}  // namespace sending
