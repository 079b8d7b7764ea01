/*
 * Implements a POP3 client on top of MailConnection, which supplies line I/O, reply limits and the
 * stored error_. Connect has to run first. It opens the link, reads the greeting, upgrades to TLS
 * through CAPA/STLS when the link is not already encrypted, logs in with USER/PASS, and stores the
 * STAT message count in count_. List, Retrieve and Delete each send one command on that session,
 * and List checks numbers against count_. Each operation builds a Call on the client, returns
 * early when that Call is not Ok, and returns 0 or the error code.
 */
#include "mail/Pop3Client.h"

#include <algorithm>

#include "mail/Replies.h"

namespace mail {

namespace {
const SocketErrorCodes kPopCodes{26707, 26708, 26710, 26711, 26712, 26713,
                                 26714, 26716, 26717, 26718, 26719};
}

Pop3Client::Pop3Client(ConnectionOptions options) : MailConnection(std::move(options), kPopCodes) {}

// Only Close is called here; the destructor sends no QUIT.
Pop3Client::~Pop3Client() {
    Close();
}

void Pop3Client::SetSecurity(bool implicitTls, bool allowPlainLogin) {
    implicitTls_ = implicitTls;
    allowPlain_ = allowPlainLogin;
}

// Stores the line in lastReply_ and returns true only for a positive status. An unparseable status
// also records 26712. A negative one leaves error_ unchanged, so the caller chooses its own code
// through "error_ ? error_ : Fail(...)".
bool Pop3Client::Ok(QByteArray& line) {
    if (!ReadLine(line)) return false;
    lastReply_ = QString::fromUtf8(line);
    const Pop3Status status = ParsePop3Status(line);
    if (status == Pop3Status::Ok) return true;
    if (status == Pop3Status::Invalid) Fail(26712);
    return false;
}

int Pop3Client::Connect(const QString& host, const QString& port, const QString& user,
                        const QString& password, int timeoutSeconds) {
    Call call(*this);
    if (!call.Ok()) return error_;
    ClearError();
    count_ = 0;
    lastReply_.clear();
    bool portOk = false;
    const int p = port.trimmed().toInt(&portOk);
    // Port 995 turns on implicit TLS even when the setting is off.
    const bool tls = implicitTls_ || p == 995;
    if (!portOk || p <= 0 || p > 65535) return Fail(26707);
    if (!Open(host, static_cast<quint16>(p), tls, timeoutSeconds)) return error_;
    QByteArray line;
    if (!Ok(line)) return error_ ? error_ : Fail(26712);
    // The upgrade is tried only on an unencrypted link. CAPA's multi-line reply is read up to the
    // lone "." while looking for an STLS line, and a negative CAPA reply is accepted unless it set
    // an error.
    if (!IsEncrypted()) {
        bool stls = false;
        if (!WriteAll("CAPA\r\n")) return error_;
        if (Ok(line)) {
            for (;;) {
                if (!ReadLine(line, true)) return error_;
                if (line == ".") break;
                if (line.trimmed().toUpper() == "STLS") stls = true;
            }
        } else if (error_) {
            return error_;
        }
        if (stls) {
            if (!WriteAll("STLS\r\n")) return error_;
            // A refused STLS is not an error in itself; the check below decides whether plain
            // log-in may go on.
            if (Ok(line)) {
                if (!StartTls()) return error_;
            } else if (error_) {
                return error_;
            }
        }
        // Credentials are not sent over a plain link unless SetSecurity allowed plain log-in.
        if (!IsEncrypted() && !allowPlain_)
            return Fail(26721, QStringLiteral("The POP3 server offers no encryption (STLS); "
                                              "log-in without encryption is not allowed in the "
                                              "settings."));
    }
    // A line break in a credential would start another command.
    if (user.contains(QLatin1Char('\r')) || user.contains(QLatin1Char('\n')) ||
        password.contains(QLatin1Char('\r')) || password.contains(QLatin1Char('\n')))
        return Fail(26720);
    if (!WriteAll("USER " + user.toUtf8() + "\r\n")) return error_;
    if (!Ok(line)) return error_ ? error_ : Fail(26720);
    if (!WriteAll("PASS " + password.toUtf8() + "\r\n")) return error_;
    if (!Ok(line)) return error_ ? error_ : Fail(26720);
    if (!WriteAll("STAT\r\n")) return error_;
    if (!Ok(line)) return error_ ? error_ : Fail(26721);
    // The STAT count becomes count_, which is the upper bound for message numbers in List.
    const std::optional<int> count = ParsePop3Count(line);
    if (!count) return Fail(26712);
    count_ = *count;
    return 0;
}

int Pop3Client::List(QList<qint64>* sizes) {
    Call call(*this);
    if (!call.Ok()) return error_;
    ClearError();
    sizes->clear();
    QByteArray line;
    if (!WriteAll("LIST\r\n")) return error_;
    if (!Ok(line)) return error_ ? error_ : Fail(26721);
    // One line per message: a listing much longer than the STAT count is refused.
    SetReplyLimits(count_ + 16, (qsizetype(count_) + 16) * 64);
    for (;;) {
        // The limits are reset on every exit, so later commands go back to the defaults.
        if (!ReadLine(line, true)) {
            SetReplyLimits();
            return error_;
        }
        if (line == ".") break;
        const QList<QByteArray> parts = line.simplified().split(' ');
        bool okNumber = false, okSize = false;
        const int n = parts.value(0).toInt(&okNumber);
        const qint64 size = parts.value(1).toLongLong(&okSize);
        // Malformed lines, numbers outside 1..count_ and negative sizes are skipped; they do not
        // fail the listing.
        if (!okNumber || !okSize || n <= 0 || n > count_ || size < 0) continue;
        // -1 marks a message the server did not list.
        if (sizes->size() < n) sizes->resize(n, -1);
        (*sizes)[n - 1] = size;
    }
    SetReplyLimits();
    // For example, with count_ = 3 and only "2 500" listed: the loop gives {-1, 500}, and this
    // resize gives {-1, 500, -1}.
    if (sizes->size() < count_) sizes->resize(count_, -1);
    return 0;
}

int Pop3Client::Retrieve(int number, qint64 maxBytes, QByteArray* message) {
    Call call(*this);
    if (!call.Ok()) return error_;
    ClearError();
    message->clear();
    QByteArray line;
    if (!WriteAll("RETR " + QByteArray::number(number) + "\r\n")) return error_;
    if (!Ok(line)) return error_ ? error_ : Fail(26721);
    // The message is one long reply: its own limits, every line at most 998
    // characters as the format has it (a little more is let through).
    const qsizetype cap = qsizetype(std::min<qint64>(maxBytes, 1LL << 30)) + 1024;
    // For example, maxBytes 100000 gives a cap of 101024 bytes and a limit of 50528 lines, since
    // each line is at least a CRLF.
    SetReplyLimits(int(std::min<qsizetype>(cap / 2 + 16, 1 << 30)), cap);
    for (;;) {
        if (!ReadLine(line, true)) {
            SetReplyLimits();
            return error_;
        }
        if (line == ".") break;
        // The server's leading dot is removed (dot-unstuffing), and lines are joined again with
        // CRLF.
        if (line.startsWith('.')) line.remove(0, 1);
        message->append(line);
        message->append("\r\n");
    }
    SetReplyLimits();
    return 0;
}

int Pop3Client::Delete(int number) {
    Call call(*this);
    if (!call.Ok()) return error_;
    ClearError();
    QByteArray line;
    if (!WriteAll("DELE " + QByteArray::number(number) + "\r\n")) return error_;
    if (!Ok(line)) return error_ ? error_ : Fail(26721);
    return 0;
}

bool Pop3Client::Quit() {
    bool ok = false;
    // QUIT is skipped when the client is not connected or another call is running. Close runs
    // either way, and the result only tells whether the server accepted QUIT.
    if (IsConnected() && !IsBusy()) {
        Call call(*this);
        SetTimeout(30);
        QByteArray line;
        ok = WriteAll("QUIT\r\n") && Ok(line);
    }
    Close();
    return ok;
}

void Pop3Client::Disconnect() {
    if (IsConnected() && !IsBusy()) {
        Call call(*this);
        // Unlike Quit, the reply is read but not checked, and the timeout is shorter.
        SetTimeout(10);
        QByteArray line;
        if (WriteAll("QUIT\r\n")) ReadLine(line);
    }
    Close();
}

}  // namespace mail
