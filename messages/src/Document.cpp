/*
 * Writes and reads message documents. FormatDocument builds the text, DocumentBytes adds the final
 * CR LF and encodes it, and WriteDocument hands the bytes to an atomic writer. ParseDocument
 * decodes the bytes, finds the "MESSAGE: " line first, and reads header keys only above it through
 * KeyAtLineStart and HeaderValue. Dates go through the system locale's short date widened to a
 * four-digit year, so reading a date back relies on the same locale that wrote it.
 */
#include "messages/Document.h"

#include "core/AtomicFile.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

namespace messages {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString ShortDatePattern() {
    QString f = QLocale::system().dateFormat(QLocale::ShortFormat);
    // A two-digit year pattern such as "M/d/yy" becomes "M/d/yyyy"; a pattern that already holds
    // "yyyy" is left as it is.
    if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

// The position of `key` at the start of a line of `text` at or after `from`
// and before `limit`; -1 when none.
qsizetype KeyAtLineStart(const QString& text, const QString& key, qsizetype from, qsizetype limit) {
    // Matches in the middle of a line are passed over, so "MESSAGE: " inside "ALTMESSAGE: " is
    // never taken for the key. A match at or past `limit` ends the search.
    qsizetype at = text.indexOf(key, from);
    while (at >= 0 && at < limit) {
        if (at == 0 || text.at(at - 1) == QLatin1Char('\n') || text.at(at - 1) == QLatin1Char('\r'))
            return at;
        at = text.indexOf(key, at + 1);
    }
    return -1;
}

// The value after a key: up to the next CR LF (or LF). Unset when the key is
// missing or no line end follows it.
std::optional<QString> HeaderValue(const QString& text, const char* key, qsizetype limit) {
    const QString k = QLatin1String(key);
    const qsizetype at = KeyAtLineStart(text, k, 0, limit);
    if (at < 0) return std::nullopt;
    const qsizetype start = at + k.size();
    // A key on the last line with no line end after it reads as missing.
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0) return std::nullopt;
    // Dropping a CR before the LF lets both CR LF and bare LF files read the same.
    if (end > start && text.at(end - 1) == QLatin1Char('\r')) --end;
    return text.mid(start, end - start);
}

QString StripWrittenEnd(QString s) {
    // At most two line ends are stripped, matching the one after the second body copy plus the one
    // DocumentBytes adds.
    for (int i = 0; i < 2; ++i) {
        if (s.endsWith(kCrLf))
            s.chop(2);
        else if (s.endsWith(QLatin1Char('\n')))
            s.chop(1);
    }
    return s;
}

QString ToEditorLines(QString s) {
    s.replace(kCrLf, QStringLiteral("\n"));
    return s;
}

}  // namespace

QString DocumentDateText(const QDateTime& when) {
    return QLocale::system().toString(when.date(), ShortDatePattern()) + QLatin1Char(' ') +
           when.time().toString(QStringLiteral("HH:mm:ss"));
}

QDateTime ParseDocumentDate(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    const QLocale loc = QLocale::system();
    // Combinations are tried in order and the first date pattern plus time pattern that parses
    // wins; each is tried with the system locale first, then with QDateTime::fromString.
    const QStringList datePatterns = {ShortDatePattern(), loc.dateFormat(QLocale::ShortFormat),
                                      QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd/MM/yyyy"),
                                      QStringLiteral("M/d/yyyy")};
    const QStringList timePatterns = {QStringLiteral("HH:mm:ss"), QStringLiteral("H:mm:ss"),
                                      QStringLiteral("h:mm:ss AP"), QStringLiteral("HH:mm")};
    for (const QString& d : datePatterns) {
        for (const QString& tp : timePatterns) {
            QDateTime dt = loc.toDateTime(t, d + QLatin1Char(' ') + tp);
            if (!dt.isValid()) dt = QDateTime::fromString(t, d + QLatin1Char(' ') + tp);
            if (dt.isValid()) {
                // A year below 1950 is moved forward a century, so a parsed 1949 becomes 2049
                // while 1950 stays.
                if (dt.date().year() < 1950) dt = dt.addYears(100);
                return dt;
            }
        }
    }
    // The ISO form is the last resort; when it fails as well, the result is an invalid QDateTime.
    const QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
    return iso;
}

QString JoinAttachments(const QStringList& paths) {
    return paths.join(QLatin1Char(','));
}

QStringList SplitAttachments(const QString& value) {
    QStringList out;
    if (value.isEmpty()) return out;
    // A path start is "/", a drive letter with a colon and a slash or backslash, or two
    // backslashes.
    static const QRegularExpression pathStart(QStringLiteral("^(/|[A-Za-z]:[\\\\/]|\\\\\\\\)"));
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) != QLatin1Char(',')) continue;
        const QString rest = value.mid(i + 1, 3);
        // A comma not followed by a path start belongs to the path. Relative
        // paths (an earlier release never wrote them) split at every comma.
        const bool absolute = pathStart.match(value.mid(start, 3)).hasMatch();
        // Example: "/a,b,/c" gives "/a,b" and "/c", since the comma before "b" is not followed by
        // a path start.
        if (absolute && !pathStart.match(rest).hasMatch()) continue;
        out << value.mid(start, i - start);
        start = i + 1;
    }
    // The last piece is always added, so a trailing comma yields an empty final path.
    out << value.mid(start);
    return out;
}

QString FormatDocument(const MessageContent& c, const QDateTime& when, bool sent) {
    const QString date = DocumentDateText(when);
    QString body = c.body;
    body.replace(kCrLf, QStringLiteral("\n"));
    // Normalising to "\n" first keeps an existing CR LF from becoming CR CR LF; a lone CR is left
    // as it is.
    body.replace(QLatin1Char('\n'), kCrLf);
    QString t;
    t += QStringLiteral("; ") + kCrLf;
    t += QStringLiteral("; Corvane Flockpost Message") + kCrLf;
    t += (sent ? QStringLiteral("; Date Sent: ") : QStringLiteral("; Date created: ")) + date +
         kCrLf;
    t += QStringLiteral(";") + kCrLf;
    t += QStringLiteral("ATTACHMENTS: ") + JoinAttachments(c.attachments) + kCrLf;
    t += QStringLiteral("GROUP: ") + c.group + kCrLf;
    t += QStringLiteral("DATE: ") + date + kCrLf;
    t += QStringLiteral("SUBJECT: ") + c.subject + kCrLf;
    t += QStringLiteral("PRIORITY: ") + QString::number(c.priority) + kCrLf;
    t += QStringLiteral("HTML: ") + c.htmlFile + kCrLf;
    // No line end separates the first body copy from "ALTMESSAGE: "; ParseDocument finds the split
    // from the two copies being equal.
    t += QStringLiteral("MESSAGE: ") + body + QStringLiteral("ALTMESSAGE: ") + body + kCrLf;
    return t;
}

QByteArray DocumentBytes(const QString& documentText) {
    return (documentText + kCrLf).toUtf8();
}

ParsedMessage ParseDocument(const QByteArray& bytes) {
    ParsedMessage p;
    QString text;
    {
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8(bytes);
        // On any UTF-8 error the whole document is decoded again as Windows-1252, or as Latin-1
        // when that codec is unavailable.
        if (utf8.hasError()) {
            QStringDecoder latin(QStringConverter::Latin1);
            auto cp = QStringDecoder("windows-1252");
            text = cp.isValid() ? cp(bytes) : latin(bytes);
        }
    }
    // The header ends where the "MESSAGE: " line begins.
    const QString msgKey = QStringLiteral("MESSAGE: ");
    const qsizetype msgAt = KeyAtLineStart(text, msgKey, 0, text.size());
    // Without a "MESSAGE: " line the whole text counts as header and the body stays unset.
    const qsizetype limit = msgAt >= 0 ? msgAt : text.size();

    if (auto v = HeaderValue(text, "ATTACHMENTS: ", limit)) p.attachments = SplitAttachments(*v);
    p.group = HeaderValue(text, "GROUP: ", limit);
    p.dateText = HeaderValue(text, "DATE: ", limit);
    p.subject = HeaderValue(text, "SUBJECT: ", limit);
    if (auto v = HeaderValue(text, "PRIORITY: ", limit); v && !v->trimmed().isEmpty()) {
        bool ok = false;
        const double d = v->trimmed().toDouble(&ok);
        // "1.6" gives 2, while text that is not a number and values of 1e9 or more give no
        // priority. Any other in-range number such as 5 is kept, and Draft::Load passes over it.
        if (ok && std::isfinite(d) && std::fabs(d) < 1e9) p.priority = int(std::lround(d));
    }
    p.htmlFile = HeaderValue(text, "HTML: ", limit);

    if (msgAt >= 0) {
        const QString rest = text.mid(msgAt + msgKey.size());
        const QString alt = QStringLiteral("ALTMESSAGE: ");
        // As written: body, "ALTMESSAGE: ", body, then one or two line ends.
        for (int ends : {2, 1, 0}) {
            const qsizetype tail = ends * 2;
            const qsizetype n = rest.size() - alt.size() - tail;
            // An odd remainder cannot split into two equal copies.
            if (n < 0 || n % 2) continue;
            const qsizetype b = n / 2;
            if (QStringView(rest).mid(rest.size() - tail) != QString(kCrLf.repeated(ends)))
                continue;
            if (QStringView(rest).mid(b, alt.size()) != alt) continue;
            // Requiring equal copies fixes the split at the middle, so a body that itself holds
            // "ALTMESSAGE: " is not cut at its first occurrence.
            if (QStringView(rest).left(b) != QStringView(rest).mid(b + alt.size(), b)) continue;
            p.body = ToEditorLines(rest.left(b));
            break;
        }
        if (!p.body) {
            // When the copies differ, the text after the first marker (or the whole rest) is used,
            // with up to two line ends stripped.
            const qsizetype a = rest.indexOf(alt);
            p.body = ToEditorLines(StripWrittenEnd(a >= 0 ? rest.mid(a + alt.size()) : rest));
        }
    }
    return p;
}

bool WriteDocument(const QString& path, const QString& documentText, QString* error) {
    const auto failure =
        core::WriteFileAtomically(path, DocumentBytes(documentText), core::FileAccess::AsBefore);
    // `error` may be null; the reason is then dropped and only the result reports failure.
    if (failure && error) *error = failure->reason;
    return !failure;
}

}  // namespace messages
