/*
 * Builds the unsubscribe URIs for the List-Unsubscribe headers and the unsubscribe link placed in
 * message text. A mailto or https pattern is trimmed and its merge tokens are filled from the
 * recipient, with each value percent-encoded first. For https, the host is put in ASCII form. The
 * result is then percent-encoded byte by byte and dropped if it is longer than kMaxUnsubscribeUri.
 * SetUnsubscribeHeaders joins both URIs into one header, and UnsubscribeLink prefers the https URI
 * over the mailto one for the token in body text.
 */
#include "mail/Unsubscribe.h"

#include <QUrl>

namespace mail {

namespace {

// A recipient whose values come back percent-encoded.
class PercentEncoded : public RecipientSource {
  public:
    // The wrapped recipient is not owned and may be null.
    explicit PercentEncoded(const RecipientSource* inner) : inner_(inner) {}
    QString Field(const QString& name) const override {
        // With no recipient every field reads as empty.
        if (!inner_) return QString();
        // QUrl::toPercentEncoding leaves only unreserved characters as they are, so "a b@c"
        // becomes "a%20b%40c". Merged values therefore cannot add delimiters to the URI. The
        // output is ASCII, so fromLatin1 loses nothing.
        return QString::fromLatin1(QUrl::toPercentEncoding(inner_->Field(name)));
    }

  private:
    const RecipientSource* inner_;
};

// Works on UTF-8 bytes, so "é" (C3 A9) becomes "%C3%A9" and a space becomes "%20". '%' itself is
// copied, so the %XX sequences already made by PercentEncoded pass through once and are not
// encoded twice.
QByteArray Encode(const QString& merged) {
    QByteArray out;
    for (const char c : merged.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        // u <= 0x20 covers control bytes and space. u >= 0x7f covers DEL and every byte of a
        // multi-byte sequence. The listed punctuation would end or split an angle-bracketed header
        // entry.
        if (u <= 0x20 || u >= 0x7f || c == '<' || c == '>' || c == '"' || c == '\\' || c == ',') {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            // High nibble, then low nibble: 0xC3 gives 12 then 3, which is "C3".
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// A pattern without merge tokens is returned unchanged.
QString Merge(const QString& pattern, const RecipientSource* recipient) {
    const PercentEncoded encoded(recipient);
    return HasMergeData(pattern) ? MergeData(pattern, encoded) : pattern;
}

// An over-long URI becomes empty, and callers treat empty as "no URI", so an address is never cut
// short.
QByteArray Capped(const QByteArray& uri) {
    return uri.size() > kMaxUnsubscribeUri ? QByteArray() : uri;
}

// "https://" + authority + rest with the host in its ASCII form; "" when
// there is no host or it cannot be put in ASCII.
QString AsciiHost(const QString& url) {
    // Index 8, just past the scheme. Callers have checked the prefix case-insensitively, so
    // url.left(start) keeps the scheme as it was written.
    const qsizetype start = qsizetype(qstrlen("https://"));
    qsizetype end = start;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#') ++end;
    const QString authority = url.mid(start, end - start);
    // The host follows the last '@'. With no '@', at is -1, so userInfo is empty and hostPort is
    // the whole authority.
    const qsizetype at = authority.lastIndexOf(u'@');
    const QString userInfo = authority.left(at + 1);
    QString hostPort = authority.mid(at + 1);
    QString port;
    const qsizetype colon = hostPort.lastIndexOf(u':');
    // A bracketed IPv6 literal keeps any port inside hostPort. That form is ASCII, so it passes
    // through unchanged.
    if (colon >= 0 && !hostPort.startsWith(u'[')) {
        port = hostPort.mid(colon);
        hostPort.truncate(colon);
    }
    // An authority such as "user@" or ":443" has no host, and the whole URI is refused.
    if (hostPort.isEmpty()) return {};
    QString host = hostPort;
    // Merged values arrive percent-encoded and so are ASCII. Only non-ASCII characters written in
    // the pattern itself can send a host through QUrl::toAce.
    for (const QChar ch : hostPort) {
        if (ch.unicode() >= 0x80) {
            // An empty result from toAce is caught by the check below.
            host = QString::fromLatin1(QUrl::toAce(hostPort));
            break;
        }
    }
    if (host.isEmpty()) return {};
    // The path, query and fragment from end onward are kept as they were.
    return url.left(start) + userInfo + host + port + url.mid(end);
}

}  // namespace

QByteArray UnsubscribeMailtoUri(const QString& pattern, const RecipientSource* recipient) {
    QString p = pattern.trimmed();
    if (p.isEmpty()) return {};
    if (!p.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        p.prepend(QLatin1String("mailto:"));
    // The order is merge, then encode, then cap, so the limit applies to the final bytes.
    return Capped(Encode(Merge(p, recipient)));
}

QByteArray UnsubscribeHttpsUri(const QString& pattern, const RecipientSource* recipient) {
    const QString p = pattern.trimmed();
    // Any scheme other than https yields no URI.
    if (!p.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) return {};
    const QString url = AsciiHost(Merge(p, recipient));
    return url.isEmpty() ? QByteArray() : Capped(Encode(url));
}

// The https URI is built only when there is a recipient. The mailto URI is built either way.
void SetUnsubscribeHeaders(MimePart& root, const OutboundMessage& m,
                           const RecipientSource* recipient) {
    const QByteArray mailto = UnsubscribeMailtoUri(m.UnsubscribeMailto, recipient);
    const QByteArray https =
        recipient ? UnsubscribeHttpsUri(m.UnsubscribeUrl, recipient) : QByteArray();
    QByteArray value;
    if (!mailto.isEmpty()) value = '<' + mailto + '>';
    // When both URIs exist the header reads "<mailto:...>,\r\n <https:...>", folded onto a
    // continuation line. When only one exists it reads "<uri>".
    if (!https.isEmpty()) value += (value.isEmpty() ? "<" : ",\r\n <") + https + '>';
    root.SetHeader("List-Unsubscribe", value);
    // The one-click POST header accompanies an https URI only.
    root.SetHeader("List-Unsubscribe-Post",
                   https.isEmpty() ? QByteArray() : QByteArray("List-Unsubscribe=One-Click"));
}

// Group settings win as a pair when either one is non-blank. A group mailto with a blank group URL
// leaves the URL blank instead of taking the default.
void ChooseUnsubscribe(OutboundMessage& m, const QString& groupMailto, const QString& groupUrl,
                       const QString& defaultMailto, const QString& defaultUrl) {
    const bool group = !groupMailto.trimmed().isEmpty() || !groupUrl.trimmed().isEmpty();
    m.UnsubscribeMailto = (group ? groupMailto : defaultMailto).trimmed();
    m.UnsubscribeUrl = (group ? groupUrl : defaultUrl).trimmed();
}

const QString& UnsubscribeToken() {
    // A function-local static, built once, so the reference stays valid for the life of the
    // program.
    static const QString token = QStringLiteral("!*UNSUBSCRIBE*!");
    return token;
}

// Falls back to the mailto URI, which is an empty string when there is no mailto pattern.
QString UnsubscribeLink(const OutboundMessage& m, const RecipientSource* recipient) {
    if (recipient) {
        const QByteArray https = UnsubscribeHttpsUri(m.UnsubscribeUrl, recipient);
        if (!https.isEmpty()) return QString::fromLatin1(https);
    }
    return QString::fromLatin1(UnsubscribeMailtoUri(m.UnsubscribeMailto, recipient));
}

QString ReplaceUnsubscribeToken(const QString& text, const QString& link, bool html) {
    if (!text.contains(UnsubscribeToken())) return text;
    // Every occurrence is replaced. For HTML the link is escaped, so a "&" in a query becomes
    // "&amp;".
    return QString(text).replace(UnsubscribeToken(), html ? link.toHtmlEscaped() : link);
}

QString FillUnsubscribeToken(const QString& text, const OutboundMessage& m,
                             const RecipientSource* recipient, bool html) {
    // The token is checked before the link is built, so text without it never pays for URI
    // building.
    if (!text.contains(UnsubscribeToken())) return text;
    return ReplaceUnsubscribeToken(text, UnsubscribeLink(m, recipient), html);
}

}  // namespace mail
