/*
 * Classifies one raw message by first flattening it into a depth-first list of parts (Flatten over
 * SplitPart and ParseContentType), then trying three readings in order: a delivery status report,
 * a plain-text bounce from a mailer daemon or with a bounce-like subject, and a request sent to
 * the unsubscribe mailbox; anything left over is NotABounce. The decoding helpers
 * (quoted-printable, base64, charsets, RFC 2047 words) turn bodies and header values into text.
 * The address, status-code and reason helpers then pull FailedRecipient fields out of that text.
 * Limits on depth, part count and header lines bound the work a single message can cause.
 */
#include "bounces/BounceParser.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace bounces {

namespace {

// Limits that keep a hostile message cheap: nesting of multiparts, parts in
// all, header lines per block.
constexpr int kMaxDepth = 8;
// Caps the nodes Flatten collects and the blocks StatusBlocks reads.
constexpr int kMaxParts = 200;
// Lines past this count are still consumed, so the body still starts after the blank line.
constexpr int kMaxHeaderLines = 2000;
// OneLine cuts every reason to this length; TextRecipients gathers at most four times as much
// before cutting.
constexpr int kMaxReason = 300;

struct Header {
    // Lower-cased when split, so lookups pass lower-case literals.
    QByteArray name;  // lower case
    QByteArray value;
};

struct Part {
    QList<Header> headers;
    QByteArray body;
    bool hasHeaders = false;  // at least one "Name: value" line was read

    // The first header of that name wins and later duplicates are ignored; an absent header gives
    // an empty array, the same as an empty value.
    QByteArray Value(const char* name) const {
        for (const Header& h : headers)
            if (h.name == name) return h.value;
        return {};
    }
};

struct ContentType {
    // Kept when there is no Content-Type, or when its first piece has no '/'.
    QByteArray type = "text/plain";  // lower case
    QHash<QByteArray, QByteArray> params;
};

// Splits a block of header lines (unfolding continuations) from its body.
// A block without a blank line is all header.
Part SplitPart(const QByteArray& raw) {
    Part p;
    qsizetype pos = 0;
    int lines = 0;
    // Lines may end in LF or CRLF; the first empty line ends the header block, leaving pos just
    // after it, so the body starts there. Without a blank line pos reaches the end and the body is
    // empty.
    while (pos < raw.size()) {
        qsizetype nl = raw.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? raw.size() : nl;
        QByteArray line = raw.mid(pos, end - pos);
        if (line.endsWith('\r')) line.chop(1);
        pos = nl < 0 ? raw.size() : nl + 1;
        if (line.isEmpty()) break;
        if (++lines > kMaxHeaderLines) continue;
        // A folded line joins the previous header with one space; before any header it is parsed
        // as an ordinary line.
        if ((line[0] == ' ' || line[0] == '\t') && !p.headers.isEmpty()) {
            p.headers.last().value += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or a colon in the first column, are skipped, and hasHeaders stays
        // false when no line qualifies.
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        // A name containing a space is rejected, so a prose line such as "Hello there: x" is not
        // taken for a header.
        if (name.isEmpty() || name.contains(' ')) continue;
        p.headers.push_back({name, line.mid(colon + 1).trimmed()});
        p.hasHeaders = true;
    }
    p.body = raw.mid(pos);
    return p;
}

ContentType ParseContentType(const QByteArray& value) {
    ContentType ct;
    const QList<QByteArray> pieces = value.split(';');
    // For example, `multipart/report; boundary="a;b"` gives the type multipart/report and the
    // boundary a;b.
    if (!pieces.isEmpty() && pieces[0].contains('/')) ct.type = pieces[0].trimmed().toLower();
    // Parameters may hold quoted ";", so they are read by hand after the type.
    qsizetype i = value.indexOf(';');
    while (i >= 0 && i < value.size()) {
        // Each pass starts on a ';' and steps past it.
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        const qsizetype eq = value.indexOf('=', i);
        // A parameter without '=' ends the parsing; parameters read so far are kept.
        if (eq < 0) break;
        const QByteArray name = value.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray v;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // A backslash takes the next character literally; an unclosed quote takes the rest
                // of the value.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                v += value[i++];
            }
            // Anything between the closing quote and the next ';' is dropped.
            i = value.indexOf(';', i);
        } else {
            const qsizetype semi = value.indexOf(';', i);
            v = value.mid(i, semi < 0 ? -1 : semi - i).trimmed();
            i = semi;
        }
        // Names are lower-cased and values keep their case; the first occurrence of a name wins.
        if (!name.isEmpty() && !ct.params.contains(name)) ct.params.insert(name, v);
    }
    return ct;
}

QByteArray DecodeQuotedPrintable(const QByteArray& in) {
    QByteArray out;
    out.reserve(in.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft line break, "=" followed by LF or CRLF, produces nothing.
        if (i + 1 < in.size() && (in[i + 1] == '\n' || in[i + 1] == '\r')) {  // soft break
            ++i;
            if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
            continue;
        }
        // Hex digits of either case are accepted; an "=" without two hex digits after it (for
        // example "=G1") is kept literally.
        if (i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
            out += char(hex(in[i + 1]) * 16 + hex(in[i + 2]));
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

QByteArray DecodedBody(const Part& p) {
    const QByteArray cte = p.Value("content-transfer-encoding").trimmed().toLower();
    if (cte == "base64") return QByteArray::fromBase64(p.body);
    if (cte == "quoted-printable") return DecodeQuotedPrintable(p.body);
    // Any other encoding (7bit, 8bit, binary or unknown) gives the body bytes unchanged.
    return p.body;
}

QString ToText(const QByteArray& bytes, const QByteArray& charset) {
    // The named charset is tried first; an unknown name or a decoding error falls back to UTF-8,
    // then to Latin-1, which takes any bytes, so some text always comes back.
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            QString s = decoder.decode(bytes);
            if (!decoder.hasError()) return s;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError()) return s;
    return QString::fromLatin1(bytes);
}

// RFC 2047 encoded words in a header value.
QString DecodeHeader(const QByteArray& value) {
    static const QRegularExpression word(
        QStringLiteral("=\\?([^?\\s]+)\\?([bBqQ])\\?([^?\\s]*)\\?="));
    // Read as Latin-1 so each byte is one character and toLatin1 returns the same bytes.
    const QString text = QString::fromLatin1(value);
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString between = text.mid(last, m.capturedStart() - last);
        // Whitespace between two adjacent encoded words is dropped, while text before the first
        // word is kept: "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives "ab".
        if (!(last > 0 && between.trimmed().isEmpty())) out += ToText(between.toLatin1(), "utf-8");
        QByteArray data = m.captured(3).toLatin1();
        if (m.captured(2).toUpper() == QLatin1String("B")) {
            data = QByteArray::fromBase64(data);
        } else {
            // In the Q form an underscore stands for a space, replaced before the =XX escapes are
            // decoded.
            data.replace('_', ' ');
            data = DecodeQuotedPrintable(data);
        }
        out += ToText(data, m.captured(1).toLatin1());
        last = m.capturedEnd();
    }
    out += ToText(text.mid(last).toLatin1(), "utf-8");
    // Folding and runs of whitespace collapse to single spaces on one line.
    return out.simplified();
}

// A part and its sub-parts, depth first, with their decoded content type.
struct Node {
    Part part;
    ContentType type;
};

void Flatten(const QByteArray& raw, int depth, QList<Node>* out) {
    // Once the cap is reached, further parts and their children are dropped.
    if (out->size() >= kMaxParts) return;
    Node node{SplitPart(raw), {}};
    node.type = ParseContentType(node.part.Value("content-type"));
    const QByteArray boundary = node.type.params.value("boundary");
    // A multipart without a boundary parameter is treated as a leaf.
    const bool multipart = node.type.type.startsWith("multipart/") && !boundary.isEmpty();
    // An attached message's decoded body is parsed as a whole message one level deeper, so its
    // header block becomes the next node.
    const bool message = node.type.type == "message/rfc822" || node.type.type == "message/global";
    QByteArray body = node.part.body;
    out->push_back(node);
    // At the depth limit the node is kept but its content is not split further.
    if (depth >= kMaxDepth) return;
    if (message) {
        Flatten(DecodedBody(node.part), depth + 1, out);
        return;
    }
    if (!multipart) return;
    const QByteArray dash = "--" + boundary;
    qsizetype pos = 0;
    qsizetype start = -1;
    while (pos <= body.size() && out->size() < kMaxParts) {
        qsizetype nl = body.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? body.size() : nl;
        QByteArray line = body.mid(pos, end - pos);
        if (line.endsWith('\r')) line.chop(1);
        // A delimiter counts only when nothing but "--" or whitespace follows the boundary, so
        // "--boundaryX" is not taken for "--boundary".
        if (line.startsWith(dash)) {
            const QByteArray rest = line.mid(dash.size()).trimmed();
            if (rest.isEmpty() || rest == "--") {
                // The part runs from the end of the previous delimiter line to this one, less the
                // LF or CRLF before the delimiter; with start still -1, the preamble is skipped.
                if (start >= 0) {
                    qsizetype stop = pos;
                    if (stop > start && body[stop - 1] == '\n') --stop;
                    if (stop > start && body[stop - 1] == '\r') --stop;
                    Flatten(body.mid(start, stop - start), depth + 1, out);
                }
                // The closing delimiter ends the multipart, and any epilogue is ignored.
                if (rest == "--") return;
                start = nl < 0 ? body.size() : nl + 1;
            }
        }
        if (nl < 0) break;
        pos = nl + 1;
    }
    // Without a closing delimiter, the text after the last delimiter is taken as one more part.
    if (start >= 0 && start < body.size()) Flatten(body.mid(start), depth + 1, out);
}

const QRegularExpression& AddressPattern() {
    // Unquoted local parts only; the domain must begin and end with a letter or digit.
    static const QRegularExpression re(QStringLiteral(
        "[A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?"));
    return re;
}

// The first address in a header value or text ("Name <a@b>" -> "a@b").
QString FirstAddress(const QString& text) {
    const qsizetype lt = text.indexOf(QLatin1Char('<'));
    if (lt >= 0) {
        const qsizetype gt = text.indexOf(QLatin1Char('>'), lt);
        if (gt > lt) {
            const QRegularExpressionMatch m = AddressPattern().match(text.mid(lt + 1, gt - lt - 1));
            if (m.hasMatch()) return m.captured(0).toLower();
        }
    }
    const QRegularExpressionMatch m = AddressPattern().match(text);
    return m.hasMatch() ? m.captured(0).toLower() : QString();
}

QStringList AllAddresses(const QString& text) {
    QStringList out;
    QRegularExpressionMatchIterator it = AddressPattern().globalMatch(text);
    while (it.hasNext()) out << it.next().captured(0).toLower();
    return out;
}

QString FirstMessageId(const QByteArray& value) {
    // The angle brackets stay in the result, and the id may hold no whitespace.
    static const QRegularExpression re(QStringLiteral("<[^<>\\s]+>"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(value));
    return m.hasMatch() ? m.captured(0) : QString();
}

QString OneLine(const QString& text) {
    QString s = text.simplified();
    if (s.size() > kMaxReason) s = s.left(kMaxReason);
    return s;
}

// The enhanced status code ("5.1.1") in a text, else the SMTP reply code.
QString StatusIn(const QString& text) {
    // Only classes 2, 4 and 5 are taken. A bare code must be 4xx or 5xx and be followed by a space
    // or hyphen, so "550 5.1.1 User unknown" gives "5.1.1", and "550-Mailbox unavailable" gives
    // "550".
    static const QRegularExpression enhanced(QStringLiteral("\\b([245]\\.\\d{1,3}\\.\\d{1,3})\\b"));
    static const QRegularExpression basic(QStringLiteral("\\b([45]\\d\\d)(?=[ -])"));
    QRegularExpressionMatch m = enhanced.match(text);
    if (m.hasMatch()) return m.captured(1);
    m = basic.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The text must already be lower case, since the listed words are.
bool HasAny(const QString& lowerText, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (lowerText.contains(QLatin1String(w))) return true;
    return false;
}

bool IsDaemonAddress(const QString& address) {
    // Only the local part is compared, and exactly, so the caller passes a lower-cased address, as
    // FirstAddress gives.
    const QString local = address.section(QLatin1Char('@'), 0, 0);
    return local == u"mailer-daemon" || local == u"postmaster" || local == u"mail-daemon" ||
           local == u"mailer_daemon" || local == u"mailerdaemon";
}

// Delivery status fields of one block ("Final-Recipient", "Action", ...).
QList<Part> StatusBlocks(const QByteArray& text) {
    QList<Part> blocks;
    QByteArray rest = text;
    while (!rest.isEmpty() && blocks.size() < kMaxParts) {
        // Skip blank lines between blocks.
        qsizetype i = 0;
        while (i < rest.size() &&
               (rest[i] == '\r' || rest[i] == '\n' || rest[i] == ' ' || rest[i] == '\t'))
            ++i;
        rest = rest.mid(i);
        if (rest.isEmpty()) break;
        Part block = SplitPart(rest);
        // Stops if SplitPart consumed nothing, which would otherwise loop forever.
        if (block.body.size() >= rest.size()) break;  // no progress
        rest = block.body;
        block.body.clear();
        // A block with no field lines is dropped.
        if (block.hasHeaders) blocks.push_back(block);
    }
    return blocks;
}

// The address of "rfc822; a@b" (a type other than rfc822 is still read).
QString TypedAddress(const QByteArray& value) {
    const qsizetype semi = value.indexOf(';');
    return FirstAddress(QString::fromLatin1(semi >= 0 ? value.mid(semi + 1) : value));
}

void AddRecipient(QList<FailedRecipient>* list, FailedRecipient r) {
    // One entry per address, in order of first appearance. A hard report replaces an earlier soft
    // one for the same address; otherwise the first report is kept.
    for (FailedRecipient& e : *list) {
        if (e.address == r.address) {
            if (r.hard && !e.hard) e = r;
            return;
        }
    }
    list->push_back(std::move(r));
}

// Lines that start the copy of the returned message in a plain-text bounce.
bool IsCopyMarker(const QString& line) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*-{2,}\\s*(below this line is (a copy of|the original)|this is a copy "
                       "of the message|original message|returned message|unsent message|"
                       "the original message|undelivered message)"),
        QRegularExpression::CaseInsensitiveOption);
    // Matches a line of two or more dashes followed by one of these phrases, in any case.
    return re.match(line).hasMatch();
}

// qmail, Exim, Sendmail, Postfix without DSN and most others put each failed
// address at the start of a line ("<a@b>:", "  a@b", "a@b... User unknown")
// with the reason after it on the same line or on the lines below, up to a
// blank line.
QList<FailedRecipient> TextRecipients(const QString& notice, const QString& ownAddress) {
    // Group 1 is an address at the start of a line, optionally in angle brackets, followed by the
    // line end or a separator; group 2 is the rest of the line.
    static const QRegularExpression lead(
        QStringLiteral("^\\s*<?([A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-"
                       "Za-z0-9])?)>?(?=$|[\\s:.,;>])(.*)$"));
    QList<FailedRecipient> out;
    const QStringList lines = notice.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = lead.match(lines[i]);
        if (!m.hasMatch()) continue;
        FailedRecipient r;
        r.address = m.captured(1).toLower();
        // The bounce's own To address and mailer-daemon mailboxes are never reported.
        if (r.address == ownAddress || IsDaemonAddress(r.address)) continue;
        QString reason = m.captured(2);
        // Leading separators are stripped, so "a@b... User unknown" gives the reason "User
        // unknown".
        while (!reason.isEmpty() &&
               (reason[0] == u'>' || reason[0] == u':' || reason[0] == u'.' || reason[0].isSpace()))
            reason.remove(0, 1);
        // Following lines are appended until a blank line, the next address line, or more than
        // 1,200 characters gathered.
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            if (lines[j].trimmed().isEmpty() || lead.match(lines[j]).hasMatch()) break;
            reason += QLatin1Char(' ') + lines[j];
            if (reason.size() > 4 * kMaxReason) break;
        }
        // Status and hardness are read from the cut, one-line reason.
        r.reason = OneLine(reason);
        r.status = StatusIn(r.reason);
        r.hard = IsHardFailure(r.status, r.reason);
        AddRecipient(&out, r);
    }
    return out;
}

bool LooksLikeBounceSubject(const QString& subject) {
    // Substring tests on the lower-cased subject.
    return HasAny(subject.toLower(),
                  {"undeliver", "undelivered", "delivery fail", "delivery status notification",
                   "failure notice", "returned mail", "mail delivery failed", "delivery failure",
                   "non-delivery", "nondelivery", "could not be delivered", "delivery has failed",
                   "returned to sender", "mail delivery system", "delivery problem"});
}

bool IsAutoSubmitted(const Part& top) {
    const QByteArray as = top.Value("auto-submitted").trimmed().toLower();
    // Auto-Submitted with any value but "no", either X-Autoreply or X-Autorespond being present,
    // or Precedence auto_reply marks the message as automatic.
    return (!as.isEmpty() && as != "no") || !top.Value("x-autoreply").isEmpty() ||
           !top.Value("x-autorespond").isEmpty() ||
           top.Value("precedence").trimmed().toLower() == "auto_reply";
}

// The address matches the unsubscribe mailbox, whose merge tokens stand for
// any text.
bool MatchesMailbox(const QString& address, const QString& mailbox) {
    // Without merge tokens the address must equal the mailbox exactly.
    if (!mailbox.contains(QLatin1String("!*"))) return address == mailbox;
    static const QRegularExpression token(QStringLiteral("!\\*[^*]*\\*!"));
    QString pattern;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = token.globalMatch(mailbox);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(mailbox.mid(last, m.capturedStart() - last));
        pattern += QStringLiteral(".*");
        last = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(mailbox.mid(last));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern))
        .match(address)
        .hasMatch();
}

}  // namespace

bool IsHardFailure(const QString& status, const QString& reason) {
    // Transient (4) and success (2) codes are never hard; this covers "450" as well as "4.2.2".
    if (status.startsWith(u'4') || status.startsWith(u'2')) return false;
    const QString r = reason.toLower();
    // A full mailbox or a passing problem says nothing against the address.
    if (HasAny(r, {"mailbox full", "mailbox is full", "over quota", "quota exceeded",
                   "exceeded storage", "insufficient storage", "try again", "temporar", "deferred",
                   "timed out", "greylist"}))
        return false;
    // With an enhanced code, only 5.1.*, 5.2.1 and 5.4.4 are hard; "5.7.1" gives false whatever
    // the reason says.
    if (status.count(u'.') == 2) {
        const QStringList d = status.split(u'.');
        return d[0] == u"5" &&
               (d[1] == u"1" || (d[1] == u"2" && d[2] == u"1") || (d[1] == u"4" && d[2] == u"4"));
    }
    // Without an enhanced code (none, a bare "550", or a malformed one) the reason's words alone
    // decide.
    return HasAny(r, {"user unknown",
                      "unknown user",
                      "no such user",
                      "no such mailbox",
                      "mailbox not found",
                      "mailbox does not exist",
                      "does not exist",
                      "doesn't exist",
                      "no mailbox",
                      "invalid recipient",
                      "invalid mailbox",
                      "recipient unknown",
                      "unknown recipient",
                      "address unknown",
                      "unrouteable address",
                      "unroutable address",
                      "no such domain",
                      "domain not found",
                      "host not found",
                      "host or domain name not found",
                      "name service error",
                      "no such recipient",
                      "account disabled",
                      "account has been disabled",
                      "user not found",
                      "not a valid mailbox",
                      "bad destination mailbox",
                      "no such person"});
}

QString UnsubscribeMailbox(const QString& setting) {
    QString s = setting.trimmed();
    if (s.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) s = s.mid(7);
    const qsizetype q = s.indexOf(QLatin1Char('?'));
    // The query is cut before percent-decoding, so an escaped "%3F" survives as '?' in the
    // address.
    if (q >= 0) s = s.left(q);
    s = QString::fromUtf8(QByteArray::fromPercentEncoding(s.toUtf8()));
    if (s.startsWith(u'<') && s.endsWith(u'>')) s = s.mid(1, s.size() - 2);
    return s.trimmed().toLower();
}

MessageVerdict ClassifyMessage(const QByteArray& raw, const QString& unsubscribeAddress) {
    MessageVerdict v;
    QList<Node> nodes;
    // Flatten always pushes the top node into the empty list, so nodes.first() exists.
    Flatten(raw, 0, &nodes);
    const Part& top = nodes.first().part;
    if (!top.hasHeaders) {
        v.kind = MessageKind::Malformed;
        v.problem = QStringLiteral("no message header");
        return v;
    }
    v.messageId = FirstMessageId(top.Value("message-id"));
    v.subject = OneLine(DecodeHeader(top.Value("subject")));
    v.from = FirstAddress(DecodeHeader(top.Value("from")));
    // The To header is read raw, without RFC 2047 decoding.
    const QString ownAddress = FirstAddress(QString::fromLatin1(top.Value("to")));

    // The returned message's own Message-ID: the first attached message or
    // header block that has one.
    for (qsizetype i = 1; i < nodes.size() && v.originalMessageId.isEmpty(); ++i) {
        const Node& n = nodes[i];
        if (n.type.type == "text/rfc822-headers" || n.type.type == "message/global-headers")
            v.originalMessageId =
                FirstMessageId(SplitPart(DecodedBody(n.part)).Value("message-id"));
        else if (nodes[i - 1].type.type.startsWith("message/") &&
                 nodes[i - 1].type.type != "message/delivery-status")
            v.originalMessageId = FirstMessageId(n.part.Value("message-id"));
    }

    // 1. A delivery status notification.
    const Node* status = nullptr;
    // Only the first status part in the tree is read.
    for (const Node& n : nodes) {
        if (n.type.type == "message/delivery-status" ||
            n.type.type == "message/global-delivery-status") {
            status = &n;
            break;
        }
    }
    if (status) {
        const QList<Part> blocks = StatusBlocks(DecodedBody(status->part));
        bool sawRecipient = false;
        for (const Part& b : blocks) {
            // Final-Recipient is preferred over Original-Recipient.
            QByteArray rcpt = b.Value("final-recipient");
            if (rcpt.isEmpty()) rcpt = b.Value("original-recipient");
            if (rcpt.isEmpty()) continue;
            FailedRecipient r;
            r.address = TypedAddress(rcpt);
            if (r.address.isEmpty()) continue;
            // Set before the action test, so a report naming only delivered or relayed recipients
            // is NotABounce rather than Malformed.
            sawRecipient = true;
            const QByteArray action = b.Value("action").trimmed().toLower();
            // Only failed and delayed recipients are reported; a delayed one is never hard.
            if (action != "failed" && action != "delayed") continue;
            const QString diagnostic = QString::fromUtf8(b.Value("diagnostic-code"));
            const qsizetype semi = diagnostic.indexOf(u';');
            // The diagnostic type before ';' is dropped, so "smtp; 550 5.1.1 ..." gives "550 5.1.1
            // ...".
            r.reason = OneLine(semi >= 0 ? diagnostic.mid(semi + 1) : diagnostic);
            // The first word of Status is used; without one, the code is looked for in the reason.
            r.status = QString::fromLatin1(b.Value("status")).section(u' ', 0, 0).trimmed();
            if (r.status.isEmpty()) r.status = StatusIn(r.reason);
            if (r.reason.isEmpty()) r.reason = OneLine(QString::fromLatin1(action));
            r.hard = action == "failed" && IsHardFailure(r.status, r.reason);
            AddRecipient(&v.recipients, r);
        }
        if (!v.recipients.isEmpty()) {
            v.kind = MessageKind::Bounce;
        } else if (sawRecipient) {
            v.kind = MessageKind::NotABounce;  // delivered, relayed or expanded
        } else {
            v.kind = MessageKind::Malformed;
            v.problem = QStringLiteral("a delivery status report without recipients");
        }
        // Every message with a status part ends here, so it is never taken as an unsubscribe
        // request.
        return v;
    }

    // 2. A bounce in plain words.
    const bool daemon = IsDaemonAddress(v.from) ||
                        DecodeHeader(top.Value("from"))
                            .contains(QLatin1String("Mail Delivery"), Qt::CaseInsensitive);
    if (daemon || LooksLikeBounceSubject(v.subject)) {
        QString notice;
        for (const Node& n : nodes) {
            if (n.type.type == "text/plain") {
                notice = ToText(DecodedBody(n.part), n.type.params.value("charset"));
                break;
            }
            if (n.type.type.startsWith("message/")) break;
        }
        QStringList kept;
        QString copied;
        bool inCopy = false;
        // From the first copy marker on, lines go to `copied`; recipients are looked for only in
        // the lines before it.
        for (const QString& line : notice.split(QLatin1Char('\n'))) {
            if (!inCopy && IsCopyMarker(line)) inCopy = true;
            if (inCopy)
                copied += line + QLatin1Char('\n');
            else
                kept << line;
        }
        // Falls back to the Message-ID header quoted in the copy.
        if (v.originalMessageId.isEmpty()) {
            static const QRegularExpression id(
                QStringLiteral("^\\s*Message-ID:\\s*(<[^<>\\s]+>)"),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = id.match(copied);
            if (m.hasMatch()) v.originalMessageId = m.captured(1);
        }
        v.recipients = TextRecipients(kept.join(QLatin1Char('\n')), ownAddress);
        if (!v.recipients.isEmpty()) {
            v.kind = MessageKind::Bounce;
            return v;
        }
        // Ends as Malformed for a daemon sender, or a sender that is not auto-submitted. An
        // auto-reply with a bounce-like subject goes on to the unsubscribe test, which rejects it,
        // and so ends as NotABounce.
        if (daemon || !IsAutoSubmitted(top)) {
            v.kind = MessageKind::Malformed;
            v.problem = QStringLiteral("a bounce that names no recipient");
            return v;
        }
    }

    // 3. An unsubscribe request.
    const QString mailbox = UnsubscribeMailbox(unsubscribeAddress);
    // An empty setting gives an empty mailbox and skips this step.
    if (!mailbox.isEmpty()) {
        bool toMailbox = false;
        // Every occurrence of each listed header, and every address in it, is tested.
        for (const char* h :
             {"to", "cc", "delivered-to", "x-original-to", "envelope-to", "resent-to"}) {
            for (const Header& header : top.headers) {
                if (header.name != h) continue;
                for (const QString& a : AllAddresses(DecodeHeader(header.value)))
                    if (MatchesMailbox(a, mailbox)) toMailbox = true;
            }
        }
        // Auto-submitted messages and mailer-daemon senders are never taken as requests.
        if (toMailbox && !IsAutoSubmitted(top) && !IsDaemonAddress(v.from)) {
            if (v.from.isEmpty()) {
                v.kind = MessageKind::Malformed;
                v.problem = QStringLiteral("an unsubscribe request without a sender");
                return v;
            }
            v.kind = MessageKind::Unsubscribe;
            // The answered message's id comes from In-Reply-To, else from the last id in
            // References that has one.
            v.originalMessageId = FirstMessageId(top.Value("in-reply-to"));
            if (v.originalMessageId.isEmpty()) {
                const QList<QByteArray> refs = top.Value("references").split(' ');
                for (auto it = refs.rbegin(); it != refs.rend() && v.originalMessageId.isEmpty();
                     ++it)
                    v.originalMessageId = FirstMessageId(*it);
            }
            // The sender is recorded as hard, with no status.
            v.recipients.push_back(
                {v.from, QString(), QStringLiteral("unsubscribe request"), true});
            return v;
        }
    }

    v.kind = MessageKind::NotABounce;
    return v;
}

}  // namespace bounces
