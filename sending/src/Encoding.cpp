#include "sending/Encoding.h"

#include <QStringConverter>
#include <algorithm>
#include <cstring>
#include <optional>

namespace sending {

namespace {
const char kHex[] = "0123456789ABCDEF";

bool IsUtf8Name(const QString& charset) {
    const QString c = charset.trimmed().toLower();
    return c == QLatin1String("utf-8") || c == QLatin1String("utf8");
}
}  // namespace

QByteArray Base64Encode(const QByteArray& data) {
    const QByteArray raw = data.toBase64();
    QByteArray out;
    out.reserve(raw.size() + raw.size() / 38 + 4);
    for (qsizetype i = 0; i < raw.size(); i += 76) {
        out.append(raw.constData() + i, std::min<qsizetype>(76, raw.size() - i));
        out.append("\r\n", 2);
    }
    return out;
}

QByteArray QuotedPrintableEncode(const QByteArray& data) {
    const qsizetype n = data.size();
    // Worst case: every byte escaped (3) plus a soft break ("=\r\n") per 25.
    QByteArray out(n * 3 + n / 8 + 16, Qt::Uninitialized);
    char* o = out.data();
    const char* p = data.constData();
    int col = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
            *o++ = '\r';
            *o++ = '\n';
            col = 0;
            continue;
        }
        const bool atLineEnd = (i + 1 == n) || p[i + 1] == '\r' || p[i + 1] == '\n';
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
        const int need = literal ? 1 : 3;
        if (col + need > 75) {
            *o++ = '=';
            *o++ = '\r';
            *o++ = '\n';
            col = 0;
        }
        if (literal) {
            *o++ = static_cast<char>(c);
        } else {
            *o++ = '=';
            *o++ = kHex[c >> 4];
            *o++ = kHex[c & 15];
        }
        col += need;
    }
    out.truncate(o - out.constData());
    return out;
}

QString WrapText(const QString& text, int width) {
    // The line being built is the range [start, i) of the text less its line
    // feeds; it is copied out whole when it ends.
    QString result;
    result.reserve(text.size() + text.size() / 32 + 2);
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    int counter = 0;
    qsizetype start = 0;
    auto flushTo = [&](qsizetype end) {
        // Line feeds never enter a line.
        const QChar* k = p + start;
        const QChar* e = p + end;
        while (k < e) {
            const QChar* stop = std::find(k, e, QLatin1Char('\n'));
            result.append(k, stop - k);
            k = stop + 1;
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ch = p[i].unicode();
        if (ch == u'\n') continue;
        if (ch == u'\r') {
            flushTo(i);
            result += QLatin1String("\r\n");
            start = i + 1;
            counter = 0;
            continue;
        }
        if (ch != u' ' && ch != u'\t') {
            ++counter;
            continue;
        }
        if (counter < width) {
            ++counter;
            continue;
        }
        const bool nextIsCr = i + 1 < n && p[i + 1] == QLatin1Char('\r');
        if (!nextIsCr) {
            flushTo(i + 1);
            result += QLatin1String("\r\n");
            start = i + 1;
        }
        counter = 0;
    }
    flushTo(n);
    return result;
}

bool Contains8bit(const QByteArray& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

bool CharsetUsable(const QString& charset) {
    if (charset.trimmed().isEmpty()) return false;
    QStringEncoder enc(charset.trimmed().toLatin1().constData());
    return enc.isValid();
}

bool ConvertToCharset(const QString& text, const QString& charset, QByteArray& out) {
    if (IsUtf8Name(charset)) {
        out = text.toUtf8();
        return true;
    }
    const QByteArray name = charset.trimmed().toLatin1();
    // Qt's own converters (Latin-1 and the Unicode forms) need no ICU set-up.
    const std::optional<QStringConverter::Encoding> builtin =
        QStringConverter::encodingForName(name.constData());
    QStringEncoder enc = builtin ? QStringEncoder(*builtin) : QStringEncoder(name.constData());
    if (!enc.isValid()) return false;
    out = enc.encode(text);
    return !enc.hasError();
}

QString HeaderSafe(const QString& value) {
    QString v = value;
    for (QChar& ch : v) {
        const ushort u = ch.unicode();
        if ((u < 0x20 && u != '\t') || u == 0x7f) ch = QLatin1Char(' ');
    }
    return v;
}

namespace {
// The "Q" form of one chunk of converted bytes.
QByteArray QEncodeBytes(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char cc : bytes) {
        const unsigned char c = static_cast<unsigned char>(cc);
        if (c == ' ') {
            out.append('_');
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '!' || c == '*' || c == '+' || c == '-' || c == '/') {
            out.append(static_cast<char>(c));
        } else {
            out.append('=');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 15]);
        }
    }
    return out;
}

bool NeedsEncoding(const QByteArray& bytes) {
    for (char cc : bytes) {
        const unsigned char c = static_cast<unsigned char>(cc);
        if (c >= 0x80 || (c < 0x20 && c != '\t') || c == 0x7f) return true;
    }
    return false;
}
}  // namespace

QByteArray ISOEncode(const QString& text, const QString& charsetIn) {
    const QString safe = HeaderSafe(text);
    QString charset = charsetIn.trimmed();
    QByteArray whole;
    if (!ConvertToCharset(safe, charset, whole)) {
        charset = QStringLiteral("utf-8");
        whole = safe.toUtf8();
    }
    // Plain text stays as it is unless it is too long for one header line.
    // Plain text holding "=?" is encoded too: a reader would otherwise decode
    // it as an encoded word of its own.
    if (!NeedsEncoding(whole) && whole.size() <= 900 && !safe.contains(QLatin1String("=?")))
        return whole;
    return EncodedWords(safe, charset);
}

QByteArray EncodedWords(const QString& text, const QString& charsetIn) {
    const QString safe = HeaderSafe(text);
    QString charset = charsetIn.trimmed();
    QByteArray whole;
    if (!ConvertToCharset(safe, charset, whole)) charset = QStringLiteral("utf-8");
    const QByteArray prefix = "=?" + charset.toLatin1() + "?Q?";
    const int room = 75 - static_cast<int>(prefix.size()) - 2;
    QByteArray result;
    // Grow a chunk character by character (surrogate pairs stay together) and
    // start a new word when the next character would not fit.
    qsizetype start = 0;
    QByteArray chunkEncoded;
    qsizetype i = 0;
    const qsizetype n = safe.size();
    auto flush = [&](const QByteArray& enc) {
        if (!result.isEmpty()) result.append("\r\n ");
        result.append(prefix);
        result.append(enc);
        result.append("?=");
    };
    while (i < n) {
        qsizetype next = i + 1;
        if (safe[i].isHighSurrogate() && next < n) ++next;
        QByteArray bytes;
        ConvertToCharset(safe.mid(start, next - start), charset, bytes);
        const QByteArray enc = QEncodeBytes(bytes);
        if (enc.size() > room && i > start) {
            flush(chunkEncoded);
            start = i;
            chunkEncoded.clear();
            continue;
        }
        chunkEncoded = enc;
        i = next;
    }
    if (start < n) flush(chunkEncoded);
    return result;
}

QByteArray NormalizeLineEnds(const QByteArray& data) {
    const qsizetype n = data.size();
    const char* p = data.constData();
    QByteArray out(n * 2 + 1, Qt::Uninitialized);
    char* o = out.data();
    qsizetype i = 0;
    while (i < n) {
        // Copy up to the next line end at once.
        const char* lf = static_cast<const char*>(std::memchr(p + i, '\n', size_t(n - i)));
        const char* stop = lf ? lf : p + n;
        const char* cr = static_cast<const char*>(std::memchr(p + i, '\r', size_t(stop - (p + i))));
        if (cr) stop = cr;
        std::memcpy(o, p + i, size_t(stop - (p + i)));
        o += stop - (p + i);
        i = stop - p;
        if (i >= n) break;
        *o++ = '\r';
        *o++ = '\n';
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
        ++i;
    }
    out.truncate(o - out.constData());
    return out;
}

int LongestLine(const QByteArray& data) {
    int longest = 0;
    int cur = 0;
    for (char c : data) {
        if (c == '\r' || c == '\n') {
            cur = 0;
        } else if (++cur > longest) {
            longest = cur;
        }
    }
    return longest;
}

}  // namespace sending
