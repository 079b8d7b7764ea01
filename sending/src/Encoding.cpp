#include "sending/Encoding.h"

#include <QStringConverter>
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
    QByteArray out;
    out.reserve(data.size() + data.size() / 8 + 16);
    int col = 0;
    auto softBreak = [&](int need) {
        if (col + need > 75) {
            out.append("=\r\n", 3);
            col = 0;
        }
    };
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < n && data[i + 1] == '\n') ++i;
            out.append("\r\n", 2);
            col = 0;
            continue;
        }
        const bool atLineEnd = (i + 1 == n) || data[i + 1] == '\r' || data[i + 1] == '\n';
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
        if (literal) {
            softBreak(1);
            out.append(static_cast<char>(c));
            col += 1;
        } else {
            softBreak(3);
            out.append('=');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 15]);
            col += 3;
        }
    }
    return out;
}

QString WrapText(const QString& text, int width) {
    QString result;
    QString line;
    result.reserve(text.size() + text.size() / 32);
    int counter = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('\n')) continue;
        if (ch == QLatin1Char('\r')) {
            result += line;
            result += QLatin1String("\r\n");
            line.clear();
            counter = 0;
            continue;
        }
        if (ch != QLatin1Char(' ') && ch != QLatin1Char('\t')) {
            line += ch;
            ++counter;
            continue;
        }
        line += ch;
        if (counter < width) {
            ++counter;
            continue;
        }
        const bool nextIsCr = i + 1 < n && text[i + 1] == QLatin1Char('\r');
        if (!nextIsCr) {
            result += line;
            result += QLatin1String("\r\n");
            line.clear();
        }
        counter = 0;
    }
    result += line;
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
    QByteArray out;
    out.reserve(data.size() + 64);
    const qsizetype n = data.size();
    const char* p = data.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\r') {
            out.append("\r\n", 2);
            if (i + 1 < n && p[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out.append("\r\n", 2);
        } else {
            out.append(c);
        }
    }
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
