/*
 * Runs an SMTP session on top of MailConnection: greeting, EHLO or HELO, optional STARTTLS and
 * log-in, then MAIL FROM, RCPT TO and DATA, sent either one command at a time or as one pipelined
 * batch. Replies land in replyCode_ and replyText_, and refusals become 271xx error numbers
 * through SmtpCodeForReply and Fail. Message data is written at once or held until the next
 * envelope goes out, and its end-of-data reply is then read by ReadEnd. The flags dataPending_,
 * dataAnnounced_ and endPending_ track which reply the server still owes, and commands check them
 * first.
 */
#include "mail/SmtpClient.h"

#include "mail/Replies.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstring>

namespace mail {

namespace {
// Error numbers handed to the MailConnection base. Each is listed in SessionText's table, so
// SmtpErrorText gives each a message.
const SocketErrorCodes kSmtpCodes{27107, 27108, 27110, 27111, 27112, 27113,
                                  27114, 27116, 27117, 27118, 27119};

// RFC 3461 xtext.
QByteArray XText(const QByteArray& s) {
    QByteArray out;
    for (char cc : s) {
        const unsigned char c = static_cast<unsigned char>(cc);
        // Bytes outside printable ASCII, as well as '+' and '=', become '+' followed by two
        // upper-case hex digits: a space gives "+20" and '=' gives "+3D".
        if (c < 33 || c > 126 || c == '+' || c == '=')
            out += "+" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        else
            out += static_cast<char>(c);
    }
    return out;
}
}  // namespace

namespace {
// The characters allowed in an unquoted local part: ASCII letters, digits and the listed symbols.
// Anything else, including non-ASCII, is rejected.
bool IsAtext(ushort c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '/':
        case '=':
        case '?':
        case '^':
        case '_':
        case '`':
        case '{':
        case '|':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

bool IsLetDig(ushort c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
}  // namespace

bool IsValidMailbox(const QString& address) {
    const qsizetype n = address.size();
    // At most 254 characters overall. The local part, counting any quotes, may have at most 64,
    // which is checked once it has been read.
    if (n == 0 || n > 254) return false;
    const QChar* p = address.constData();
    qsizetype i = 0;
    // Local part: a dot-atom or a quoted string.
    if (p[0] == QLatin1Char('"')) {
        i = 1;
        for (;;) {
            if (i >= n) return false;
            const ushort c = p[i].unicode();
            if (c == '"') break;
            // A backslash escapes the next printable ASCII character, so an escaped quote does not
            // end the string.
            if (c == '\\') {
                if (i + 1 >= n) return false;
                const ushort e = p[i + 1].unicode();
                if (e < 0x20 || e > 0x7e) return false;
                i += 2;
                continue;
            }
            if (c < 0x20 || c > 0x7e) return false;
            ++i;
        }
        ++i;  // the closing quote
    } else {
        // Dots must sit between atoms, so ".a", "a..b" and "a." all fail.
        bool atomStart = true;
        while (i < n && p[i] != QLatin1Char('@')) {
            const ushort c = p[i].unicode();
            if (c == '.') {
                if (atomStart) return false;
                atomStart = true;
            } else if (IsAtext(c)) {
                atomStart = false;
            } else {
                return false;
            }
            ++i;
        }
        if (atomStart) return false;  // empty, or ends with a dot
    }
    if (i > 64 || i >= n || p[i] != QLatin1Char('@')) return false;
    ++i;
    if (i >= n) return false;
    // Domain: an address literal or dot-separated labels.
    if (p[i] == QLatin1Char('[')) {
        // A literal needs at least one character between the brackets, each printable ASCII but no
        // bracket or backslash; its content is not checked further.
        if (p[n - 1] != QLatin1Char(']') || n - i < 3) return false;
        for (qsizetype k = i + 1; k < n - 1; ++k) {
            const ushort c = p[k].unicode();
            if (c < 0x21 || c > 0x7e || c == '[' || c == '\\' || c == ']') return false;
        }
        return true;
    }
    // Labels are letters, digits and hyphens, 1 to 63 characters long, with no hyphen at either
    // end. prev starts as '.', so a domain cannot begin with a dot or end with one.
    qsizetype labelLen = 0;
    ushort prev = '.';
    for (; i < n; ++i) {
        const ushort c = p[i].unicode();
        if (c == '.') {
            if (labelLen == 0 || prev == '-') return false;
            labelLen = 0;
        } else if (IsLetDig(c) || c == '-') {
            if (labelLen == 0 && c == '-') return false;
            if (++labelLen > 63) return false;
        } else {
            return false;
        }
        prev = c;
    }
    return labelLen > 0 && prev != '-';
}

// Chooses the error number from the reply code, and reply text mentioning "relay" in any case
// turns 450, 550 and 554 into 27135. For example, 550 "Relaying denied" gives 27135, 550 "No such
// user" gives 27134, and any unlisted code gives 27137.
int SmtpCodeForReply(int replyCode, const QByteArray& text) {
    const bool relay = text.toLower().contains("relay");
    switch (replyCode) {
        case 421:
            return 27129;
        case 450:
        case 550:
            return relay ? 27135 : 27134;
        case 451:
            return 27130;
        case 452:
        case 552:
            return 27131;
        case 500:
        case 501:
        case 502:
        case 504:
            return 27132;
        case 503:
            return 27133;
        case 551:
            return 27135;
        case 553:
            return 27124;
        case 554:
            return relay ? 27135 : 27136;
        case 530:
        case 534:
        case 535:
        case 538:
            return 27136;
        default:
            return 27137;
    }
}

SmtpClient::SmtpClient(ConnectionOptions options)
    : MailConnection(std::move(options), kSmtpCodes) {}

SmtpClient::~SmtpClient() {
    Close();
}

void SmtpClient::SetConnection(const QString& host, quint16 port, int timeoutSeconds,
                               const QString& heloDomain) {
    host_ = host;
    port_ = port;
    timeout_ = timeoutSeconds;
    // The announced name is one word: no blank or control character may
    // reach the EHLO line.
    QString helo = heloDomain.trimmed();
    // Removes every control character, space and DEL anywhere in the name; a name left empty
    // becomes "localhost".
    helo.remove(QRegularExpression(QStringLiteral("[\\x00-\\x20\\x7f]")));
    helo_ = helo.isEmpty() ? QStringLiteral("localhost") : helo;
}

void SmtpClient::SetAuthentication(const QString& user, const QString& password) {
    user_ = user;
    password_ = password;
}

void SmtpClient::SetSecurity(bool implicitTls, bool allowPlainAuth) {
    implicitTls_ = implicitTls;
    allowPlainAuth_ = allowPlainAuth;
}

// Extensions are stored upper-case, so keyword must be upper-case too. It matches the whole entry,
// or a prefix followed by a space or '=': "SIZE" matches "SIZE 1000" but not "SIZES".
bool SmtpClient::ServerOffers(const QByteArray& keyword) const {
    for (const QString& e : extensions_)
        if (e == QLatin1String(keyword) || e.startsWith(QLatin1String(keyword + ' ')) ||
            e.startsWith(QLatin1String(keyword + '=')))
            return true;
    return false;
}

bool SmtpClient::Command(const QByteArray& line, bool) {
    // The reply to an earlier end of data comes first; whoever left it
    // outstanding reads it with FinishData() before anything else is sent.
    if (endPending_ && ReadEnd() != 0 && !IsConnected()) return false;
    if (dataPending_ || dataAnnounced_) {
        // The server reads message data now: a command would become part of it.
        AbandonData();
        Fail(27117);
        return false;
    }
    // CRLF is appended here. The result only tells whether the write worked; the reply is read
    // separately.
    return WriteAll(line + "\r\n");
}

void SmtpClient::AbandonData() {
    // Closing is the only way out once DATA was accepted, because the server would take any
    // further command as message text.
    if (!dataPending_ && !dataAnnounced_) return;
    dataPending_ = dataAnnounced_ = false;
    Close();
}

void SmtpClient::AnnounceData() {
    // DATA goes out early only after a recipient was accepted and while nothing else is
    // outstanding. Its 354 reply is left for SubmitMessage, which reads it before writing the
    // message.
    if (dataPending_ || dataAnnounced_ || acceptedRcpts_ == 0 || !IsConnected()) return;
    Call call(*this);
    if (!call.Ok()) return;
    if (WriteAll("DATA\r\n")) dataAnnounced_ = true;
}

bool SmtpClient::ReadReply() {
    // Until this reply is read, no earlier one may stand for it.
    replyCode_ = 0;
    replyText_.clear();
    QByteArray text;
    for (bool first = true;; first = false) {
        QByteArray line;
        // For multi-line replies, the code of the last line is kept and the texts are joined with
        // spaces: "250-a" then "250 b" gives 250 and "a b". A malformed line fails with 27112.
        if (!ReadLine(line, !first)) return false;
        const std::optional<SmtpReplyLine> parsed = ParseSmtpReplyLine(line);
        if (!parsed) {
            Fail(27112);
            return false;
        }
        replyCode_ = parsed->code;
        if (!first) text += ' ';
        text += parsed->text;
        if (parsed->last) break;
    }
    replyText_ = QString::fromUtf8(text);
    return true;
}

// Converts the current reply to an error number through SmtpCodeForReply and records it with Fail.
int SmtpClient::ReplyError() {
    return Fail(SmtpCodeForReply(replyCode_, replyText_.toUtf8()));
}

int SmtpClient::Connect() {
    // When Call reports not Ok, the error already held in error_ is returned unchanged.
    Call call(*this);
    if (!call.Ok()) return error_;
    ClearError();
    // A new connection starts with no outstanding data, held message, pipelined replies or
    // capabilities from an earlier session.
    dataPending_ = dataAnnounced_ = endPending_ = false;
    heldData_.clear();
    envelopeReplies_ = 0;
    completion_ = -1;
    replyCode_ = 0;
    replyText_.clear();
    greetCode_ = 0;
    greetText_.clear();
    extensions_.clear();
    maxSize_ = 0;
    authAttempted_ = false;
    if (!Open(host_, port_, implicitTls_, timeout_)) return error_;
    if (!ReadReply()) return error_;
    greetCode_ = replyCode_;
    greetText_ = replyText_;
    // Only a 220 greeting continues. 421 or 554 means the server is not available (27129), and any
    // other code gives 27137.
    if (replyCode_ != 220) return Fail(replyCode_ == 421 || replyCode_ == 554 ? 27129 : 27137);
    const int greetCode = replyCode_;
    const QString greetText = replyText_;

    // Sends EHLO and rebuilds the capability state. The first reply line carries the server's
    // name, so extensions start at the second line and are upper-cased. If EHLO is refused with
    // anything but 421, HELO is tried, and a refused HELO gives 27128.
    auto ehloWithExtensions = [this]() -> bool {
        extensions_.clear();
        pipelining_ = dsn_ = esmtp_ = offers8bit_ = false;
        maxSize_ = 0;
        if (!Command("EHLO " + helo_.toUtf8())) return false;
        QStringList lines;
        replyCode_ = 0;
        for (bool first = true;; first = false) {
            QByteArray line;
            if (!ReadLine(line, !first)) return false;
            const std::optional<SmtpReplyLine> parsed = ParseSmtpReplyLine(line);
            if (!parsed) {
                Fail(27112);
                return false;
            }
            replyCode_ = parsed->code;
            lines << QString::fromUtf8(parsed->text);
            if (parsed->last) break;
        }
        replyText_ = lines.join(QLatin1Char(' '));
        if (replyCode_ == 250) {
            esmtp_ = true;
            for (int i = 1; i < lines.size(); ++i) extensions_ << lines[i].trimmed().toUpper();
            pipelining_ = ServerOffers("PIPELINING");
            offers8bit_ = ServerOffers("8BITMIME");
            dsn_ = false;
            for (const QString& e : extensions_)
                if (e.startsWith(QLatin1String("SIZE ")))
                    maxSize_ = e.mid(5).trimmed().toLongLong();
            return true;
        }
        if (replyCode_ == 421) return Fail(27129), false;
        if (!Command("HELO " + helo_.toUtf8()) || !ReadReply()) return false;
        if (replyCode_ != 250) return Fail(replyCode_ == 421 ? 27129 : 27128), false;
        return true;
    };

    if (!ehloWithExtensions()) return error_;
    // STARTTLS is used whenever it is offered on a plain connection. After TLS starts, EHLO is
    // sent again, because capabilities seen before encryption no longer apply.
    if (!IsEncrypted() && ServerOffers("STARTTLS")) {
        if (!Command("STARTTLS") || !ReadReply()) return error_;
        if (replyCode_ == 220) {
            if (!StartTls()) return error_;
            if (!ehloWithExtensions()) return error_;
        } else if (!user_.isEmpty() && !allowPlainAuth_) {
            return Fail(27110, QStringLiteral("The server refused to start encryption (") +
                                   QString::number(replyCode_) + QLatin1Char(' ') + replyText_ +
                                   QStringLiteral("); authentication without encryption is not "
                                                  "allowed in the settings."));
        }
    }
    if (!user_.isEmpty()) {
        // With a user set, a connection that is still unencrypted at this point fails unless plain
        // log-in is allowed.
        if (!IsEncrypted() && !allowPlainAuth_)
            return Fail(27110,
                        QStringLiteral("The server does not offer encryption (STARTTLS); "
                                       "authentication without encryption is not allowed in the "
                                       "settings."));
        if (Authenticate() != 0) return error_;
    }
    // After a successful connect, ReplyCode and ReplyText show the greeting again rather than the
    // last EHLO or AUTH reply.
    replyCode_ = greetCode;
    replyText_ = greetText;
    return 0;
}

QStringList SmtpClient::AuthMechanisms() const {
    QStringList mechs;
    // Both the "AUTH " form and the older "AUTH=" form are read, and a mechanism listed twice
    // appears once.
    for (const QString& e : extensions_)
        if (e.startsWith(QLatin1String("AUTH ")) || e.startsWith(QLatin1String("AUTH=")))
            for (const QString& m : e.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (!mechs.contains(m)) mechs << m;
    return mechs;
}

int SmtpClient::Authenticate() {
    const QStringList mechs = AuthMechanisms();
    // Over TLS, PLAIN is preferred. Without encryption CRAM-MD5 comes first, since it sends only a
    // keyed hash of the challenge and never the password.
    QStringList order = IsEncrypted()
                            ? QStringList{QStringLiteral("PLAIN"), QStringLiteral("LOGIN"),
                                          QStringLiteral("CRAM-MD5")}
                            : QStringList{QStringLiteral("CRAM-MD5"), QStringLiteral("PLAIN"),
                                          QStringLiteral("LOGIN")};
    QString mech;
    for (const QString& m : order)
        if (mechs.contains(m)) {
            mech = m;
            break;
        }
    if (mech.isEmpty())
        return Fail(27128, QStringLiteral("The server offers no authentication method this "
                                          "program supports (PLAIN, LOGIN, CRAM-MD5)."));
    const QByteArray user = user_.toUtf8();
    const QByteArray pass = password_.toUtf8();
    authAttempted_ = true;
    if (mech == QLatin1String("PLAIN")) {
        // PLAIN sends NUL, user, NUL and password together as one Base64 token.
        const QByteArray token =
            (QByteArray(1, '\0') + user + QByteArray(1, '\0') + pass).toBase64();
        if (!Command("AUTH PLAIN " + token, true) || !ReadReply()) return error_;
    } else if (mech == QLatin1String("LOGIN")) {
        if (!Command("AUTH LOGIN") || !ReadReply()) return error_;
        // LOGIN sends the user name and then the password, each Base64-encoded and each only after
        // a 334 prompt. Any other reply ends the exchange and is judged below.
        if (replyCode_ == 334) {
            if (!Command(user.toBase64(), true) || !ReadReply()) return error_;
            if (replyCode_ == 334 && (!Command(pass.toBase64(), true) || !ReadReply()))
                return error_;
        }
    } else {
        if (!Command("AUTH CRAM-MD5") || !ReadReply()) return error_;
        if (replyCode_ == 334) {
            // The challenge arrives as Base64 in the 334 reply text. The answer is "user
            // hexdigest" in Base64, where the digest is HMAC-MD5 of the challenge keyed with the
            // password.
            const QByteArray challenge = QByteArray::fromBase64(replyText_.toLatin1());
            const QByteArray digest =
                QMessageAuthenticationCode::hash(challenge, pass, QCryptographicHash::Md5).toHex();
            if (!Command((user + ' ' + digest).toBase64(), true) || !ReadReply()) return error_;
        }
    }
    if (replyCode_ != 235) {
        // A refused log-in says so; the server's own reply is in ReplyText().
        const int code = ReplyError();
        return Fail(code, QStringLiteral("Authentication failed: the server refused the user "
                                         "name or password (") +
                              QString::number(replyCode_) + QLatin1Char(' ') + replyText_ +
                              QLatin1Char(')'));
    }
    return 0;
}

int SmtpClient::EnableDsn(bool on) {
    if (!on) {
        dsn_ = false;
        return 0;
    }
    // Turning DSN on fails with 27128 when the server did not offer it; turning it off always
    // succeeds.
    if (!ServerOffers("DSN")) return Fail(27128);
    dsn_ = true;
    return 0;
}

int SmtpClient::Reset() {
    Call call(*this);
    if (!call.Ok()) return error_;
    // Recipients counted so far belong to the transaction being reset, so they are dropped first.
    acceptedRcpts_ = 0;
    if (!Command("RSET") || !ReadReply()) return error_;
    if (replyCode_ != 250) return ReplyError();
    return 0;
}

QByteArray SmtpClient::MailCommand(const QString& sender) const {
    QByteArray cmd = "MAIL FROM:<" + sender.toLatin1() + ">";
    // BODY=8BITMIME is added only when the message is marked 8-bit and the server offers 8BITMIME.
    if (body8bit_ && offers8bit_) cmd += " BODY=8BITMIME";
    if (dsn_) {
        cmd += " RET=HDRS";
        if (!envId_.isEmpty()) cmd += " ENVID=" + XText(envId_);
    }
    return cmd;
}

QByteArray SmtpClient::RcptCommand(const QString& address) const {
    QByteArray cmd = "RCPT TO:<" + address.toLatin1() + ">";
    // With DSN on, each recipient asks for every kind of notice and carries its own address as
    // ORCPT, xtext-encoded.
    if (dsn_) cmd += " NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;" + XText(address.toLatin1());
    return cmd;
}

int SmtpClient::MailFrom(const QString& sender) {
    Call call(*this);
    if (!call.Ok()) return error_;
    acceptedRcpts_ = 0;
    // A sender already validated is not checked again.
    if (sender != validSender_) {
        if (!IsValidMailbox(sender)) {
            replyCode_ = 0;
            replyText_.clear();
            return Fail(27120);
        }
        validSender_ = sender;
    }
    // Each transaction gets a fresh random envelope id, written in base 36.
    if (dsn_) envId_ = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    if (!Command(MailCommand(sender)) || !ReadReply()) return error_;
    // Any 5xx refusal of the sender is reported as 27120; other codes go through SmtpCodeForReply.
    if (replyCode_ != 250) return replyCode_ >= 500 ? Fail(27120) : ReplyError();
    return 0;
}

// Returns the server's reply code, or 0 when the address is invalid or Call refuses. Only 250 and
// 251 count the recipient as accepted.
int SmtpClient::Recipient(const QString& address) {
    Call call(*this);
    if (!call.Ok()) return 0;
    replyCode_ = 0;
    replyText_.clear();
    if (!IsValidMailbox(address)) {
        Fail(27124);
        return 0;
    }
    if (!Command(RcptCommand(address)) || !ReadReply()) return replyCode_;
    if (replyCode_ == 250 || replyCode_ == 251)
        ++acceptedRcpts_;
    else
        ReplyError();
    return replyCode_;
}

// Writes the whole envelope as one batch, then reads its replies. codes[0..2] receive the RSET,
// MAIL and RCPT replies, and all are zero when the write failed.
int SmtpClient::PipelineEnvelope(const QString& sender, const QString& recipient, int codes[3],
                                 QString texts[3]) {
    const int rc = WriteEnvelope(sender, recipient);
    if (rc != 0) {
        for (int i = 0; i < 3; ++i) {
            codes[i] = 0;
            texts[i].clear();
        }
        return rc;
    }
    return ReadEnvelope(codes, texts);
}

int SmtpClient::WriteEnvelope(const QString& sender, const QString& recipient) {
    Call call(*this);
    // Cleared before the Call check, so a refused or failed write leaves ReadEnvelope nothing to
    // expect.
    envelopeReplies_ = 0;
    if (!call.Ok()) return error_;
    if (dataPending_ || dataAnnounced_) {
        AbandonData();
        return Fail(27117);
    }
    acceptedRcpts_ = 0;
    dataReplyCode_ = 0;
    dataReplyText_.clear();
    // Data still held goes first, so the server gets it and the envelope in
    // one segment and answers them together.
    QByteArray batch = std::exchange(heldData_, {});
    // Flushing held data counts as sending data, so dataSent_ and the hook act as they do in
    // WriteData.
    if (!batch.isEmpty()) {
        dataSent_ = true;
        if (dataWriteHook_) dataWriteHook_();
    }
    // RSET comes first to clear any transaction left over from the previous message.
    batch += "RSET\r\n";
    const bool senderOk = sender == validSender_ || IsValidMailbox(sender);
    if (senderOk) validSender_ = sender;
    const bool rcptOk = IsValidMailbox(recipient);
    if (senderOk) {
        if (dsn_) envId_ = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        batch += MailCommand(sender) + "\r\n";
        if (rcptOk) batch += RcptCommand(recipient) + "\r\nDATA\r\n";
    }
    if (!WriteAll(batch)) return error_;
    // Replies to expect: four (RSET, MAIL, RCPT, DATA) when both addresses are valid, two (RSET,
    // MAIL) when only the sender is, and one (RSET) otherwise. An invalid address is never sent.
    envelopeReplies_ = senderOk ? (rcptOk ? 4 : 2) : 1;
    return 0;
}

int SmtpClient::ReadEnvelope(int codes[3], QString texts[3]) {
    Call call(*this);
    for (int i = 0; i < 3; ++i) {
        codes[i] = 0;
        texts[i].clear();
    }
    const int expected = std::exchange(envelopeReplies_, 0);
    if (!call.Ok()) return error_;
    // Without a batch written first there is nothing to read, which is reported as 27117.
    if (expected == 0) return Fail(27117);
    // An end of data not yet answered is answered before this batch.
    if (endPending_ && ReadEnd() != 0 && !IsConnected()) return error_;
    // All expected replies are read in order; the fourth, the DATA reply, is left in replyCode_.
    for (int i = 0; i < expected; ++i) {
        if (!ReadReply()) return error_;
        if (i < 3) {
            codes[i] = replyCode_;
            texts[i] = replyText_;
        }
    }
    // Only a full batch has a DATA reply to judge. The transaction counts only when MAIL got 250
    // and RCPT got 250 or 251.
    if (expected == 4) {
        const bool accepted = codes[1] == 250 && (codes[2] == 250 || codes[2] == 251);
        if (replyCode_ == 354) {
            dataPending_ = true;
            // A server that wants data without an accepted recipient or
            // sender gets none: end the connection.
            if (!accepted) AbandonData();
        } else if (accepted) {
            // A refused DATA is saved here and reported by the next SubmitMessage.
            dataReplyCode_ = replyCode_;
            dataReplyText_ = replyText_;
        }
        // Afterwards replyCode_ shows the RCPT reply, so callers see the recipient's answer.
        replyCode_ = codes[2];
        replyText_ = texts[2];
        if (accepted) ++acceptedRcpts_;
    }
    return 0;
}

// Dot-stuffs the message and normalizes its line ends. Every CRLF, bare LF or bare CR becomes
// CRLF, a line starting with '.' gets a second dot, and ".\r\n" ends the data. For example,
// "a\n.b" gives "a\r\n..b\r\n.\r\n".
QByteArray SmtpClient::PrepareData(const QByteArray& message) {
    const char* p = message.constData();
    const qsizetype n = message.size();
    // Worst case: every byte a bare line end (becomes two) or a leading dot.
    QByteArray out(n * 2 + 8, Qt::Uninitialized);
    char* o = out.data();
    qsizetype i = 0;
    while (i < n) {
        // One line: p[i] is its first byte.
        if (p[i] == '.') *o++ = '.';
        const void* hit = std::memchr(p + i, '\n', static_cast<size_t>(n - i));
        const void* cr = std::memchr(
            p + i, '\r',
            static_cast<size_t>((hit ? static_cast<const char*>(hit) : p + n) - (p + i)));
        // A line ends at its first CR or LF, whichever comes first.
        const char* end =
            cr ? static_cast<const char*>(cr) : (hit ? static_cast<const char*>(hit) : p + n);
        std::memcpy(o, p + i, static_cast<size_t>(end - (p + i)));
        o += end - (p + i);
        i = end - p;
        if (i >= n) break;
        *o++ = '\r';
        *o++ = '\n';
        // A CR directly followed by LF is one line end; a lone CR or a lone LF is one too.
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
        ++i;
        // Data that ends in a line break is terminated right here, without a further CRLF.
        if (i >= n) {
            std::memcpy(o, ".\r\n", 3);
            o += 3;
            out.truncate(o - out.constData());
            return out;
        }
    }
    // Data that does not end in a line break gets one before the terminator; empty data becomes
    // just ".\r\n".
    if (n > 0) {
        *o++ = '\r';
        *o++ = '\n';
    }
    std::memcpy(o, ".\r\n", 3);
    o += 3;
    out.truncate(o - out.constData());
    return out;
}

// Every message write sets dataSent_ and calls the hook before writing.
bool SmtpClient::WriteData(const QByteArray& data) {
    dataSent_ = true;
    if (dataWriteHook_) dataWriteHook_();
    return WriteAll(data);
}

// completion_ holds the result of the latest submission and is -1 while one runs.
int SmtpClient::SubmitMessage(const QByteArray& message) {
    Call call(*this);
    completion_ = -1;
    dataSent_ = false;
    if (!call.Ok()) return completion_ = error_;
    if (!IsConnected()) return completion_ = Fail(27117);
    if (message.isEmpty()) return completion_ = Fail(27123);
    if (acceptedRcpts_ == 0) return completion_ = Fail(27121);
    const QByteArray data = PrepareData(message);
    // The limit is compared with the prepared size, dot-stuffing and terminator included. An
    // oversize message drops any DATA already started by closing the connection.
    if (maxSize_ > 0 && data.size() > maxSize_) {
        AbandonData();
        return completion_ = Fail(27131);
    }
    // A DATA refusal saved by ReadEnvelope is reported now, before any data is written.
    if (dataReplyCode_ != 0) {
        replyCode_ = dataReplyCode_;
        replyText_ = dataReplyText_;
        dataReplyCode_ = 0;
        return completion_ = ReplyError();
    }
    // DATA was started in one of three ways: in the pipelined batch (354 already read), by
    // AnnounceData (reply still to read), or not yet (sent now).
    const bool pipelined = dataPending_;
    if (dataPending_) {
        dataPending_ = false;
    } else if (dataAnnounced_) {
        // DATA went out before the message was built: its answer now.
        dataAnnounced_ = false;
        if (!ReadReply()) return completion_ = error_;
        if (replyCode_ != 354) return completion_ = ReplyError();
    } else {
        if (!Command("DATA") || !ReadReply()) return completion_ = error_;
        if (replyCode_ != 354) return completion_ = ReplyError();
    }
    // Data is held only for pipelined batches when deferEnd_ is set and the server offers
    // PIPELINING. The reply fields are cleared because the real reply comes later.
    if (pipelined && deferEnd_ && pipelining_) {
        // The data goes out with the next envelope, in one write (or before
        // whatever comes first), and its reply is read by FinishData().
        heldData_ = data;
        acceptedRcpts_ = 0;
        endPending_ = true;
        replyCode_ = 0;
        replyText_.clear();
        return completion_ = 0;
    }
    if (!WriteData(data)) return completion_ = error_;
    if (!ReadReply()) return completion_ = error_;
    // Recipients are reset whatever the reply, since the transaction is over.
    acceptedRcpts_ = 0;
    if (replyCode_ < 200 || replyCode_ > 299) return completion_ = ReplyError();
    return completion_ = 0;
}

// Reads the held message's reply, first writing the data if no envelope has carried it yet;
// returns 0 when nothing is pending.
int SmtpClient::FinishData() {
    if (!endPending_) return 0;
    Call call(*this);
    if (!call.Ok()) return error_;
    return ReadEnd();
}

// Sends held data now without waiting for its reply; endPending_ stays set for FinishData.
void SmtpClient::SendHeldData() {
    if (heldData_.isEmpty()) return;
    Call call(*this);
    if (!call.Ok()) return;
    // A failed write closes the connection: FinishData() then reports it.
    WriteData(std::exchange(heldData_, {}));
}

int SmtpClient::ReadEnd() {
    if (!endPending_) return 0;
    // Cleared first, so the reply is read at most once even when the write or the read fails.
    endPending_ = false;
    if (!heldData_.isEmpty() && !WriteData(std::exchange(heldData_, {})))
        return completion_ = error_;
    if (!ReadReply()) return completion_ = error_;
    if (replyCode_ < 200 || replyCode_ > 299) return completion_ = ReplyError();
    return completion_ = 0;
}

void SmtpClient::Disconnect() {
    // QUIT is skipped while another call is in progress; the connection is closed either way.
    if (IsConnected() && !IsBusy()) {
        Call call(*this);
        // QUIT gets at most 10 seconds: a 30-second timeout becomes 10, 5 stays 5, and 0 or less
        // becomes 10.
        SetTimeout(std::min(timeout_ > 0 ? timeout_ : 60, 10));
        if (Command("QUIT")) ReadReply();
    }
    Close();
}

}  // namespace mail
