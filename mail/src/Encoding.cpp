/*
 * Byte-level encodings for outgoing mail: base64 and quoted-printable bodies held to 76-column
 * lines, plain-text wrapping at blanks, charset conversion and checks, header values made into RFC
 * 2047 "Q" encoded words, and the normalising and measuring of line ends. ISOEncode and
 * EncodedWords both pass a value through HeaderSafe and ConvertToCharset, and both fall back to
 * UTF-8 when the named charset cannot convert the text. Every line end these functions write is
 * CRLF.
 */
#include "mail/Encoding.h"

#include <QStringConverter>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace mail {

namespace {
// Upper-case hex digits for the =XX escapes of quoted-printable and of the Q form.
const char kHex[] = "0123456789ABCDEF";

// True for "utf-8" or "utf8" in any letter case, with surrounding blanks ignored; such names skip
// the converter lookup.
bool IsUtf8Name(const QString& charset) {
    const QString c = charset.trimmed().toLower();
    return c == QLatin1String("utf-8") || c == QLatin1String("utf8");
}
}  // namespace

// Standard base64 cut into lines of at most 76 characters, each ended by CRLF, the last one
// included; empty input gives empty output. Example: 100 bytes make 136 characters, written as a
// 76-character line and a 60-character line.
QByteArray Base64Encode(const QByteArray& data) {
    const QByteArray raw = data.toBase64();
    QByteArray out;
    // Reserves room for one CRLF per 76 characters (size/38 is two bytes per 76), plus slack.
    out.reserve(raw.size() + raw.size() / 38 + 4);
    for (qsizetype i = 0; i < raw.size(); i += 76) {
        out.append(raw.constData() + i, std::min<qsizetype>(76, raw.size() - i));
        out.append("\r\n", 2);
    }
    return out;
}

namespace {
// The bytes quoted-printable always writes as they are.
constexpr std::array<bool, 256> kPlain = [] {
    // Printable ASCII from 33 to 126 except '='. A blank or tab is decided by what follows it.
    std::array<bool, 256> t{};
    for (int c = 33; c <= 126; ++c) t[size_t(c)] = c != '=';
    return t;
}();
}  // namespace

// Appends to `result` and keeps what it already held. Each CR, LF or CRLF in the data becomes one
// CRLF hard break ("\r\n" counts once, "\n\r" twice). Other lines get a soft break ("=" CRLF), so
// no output line passes 76 characters with the "=" included. `col` counts the characters on the
// current output line.
void AppendQuotedPrintable(QByteArrayView data, QByteArray& result) {
    const qsizetype n = data.size();
    // Worst case: every byte escaped (3) plus a soft break ("=\r\n") per 25.
    const qsizetype at = result.size();
    // Sized for the worst case first, written through a raw pointer, then truncated to the length
    // actually used.
    result.resize(at + n * 3 + n / 8 + 16);
    char* const first = result.data() + at;
    char* o = first;
    const char* p = data.data();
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
        // A blank or tab is written as it is unless a line break follows.
        auto literalAt = [&](qsizetype k) {
            const unsigned char b = static_cast<unsigned char>(p[k]);
            if (kPlain[b]) return true;
            return (b == ' ' || b == '\t') && k + 1 < n && p[k + 1] != '\r' && p[k + 1] != '\n';
        };
        if (literalAt(i)) {
            // A run of bytes written as they are, up to where the line needs
            // a soft break.
            if (col >= 75) {
                *o++ = '=';
                *o++ = '\r';
                *o++ = '\n';
                col = 0;
            }
            // The run stops at column 75, so the "=" of a soft break still fits as character 76.
            const qsizetype limit = std::min<qsizetype>(n, i + (75 - col));
            qsizetype j = i + 1;
            while (j < limit && literalAt(j)) ++j;
            std::memcpy(o, p + i, size_t(j - i));
            o += j - i;
            col += int(j - i);
            i = j - 1;
            continue;
        }
        // Reached for a byte that must be escaped: '=', a control, a byte above 126, or a blank or
        // tab that ends a line or the data, since trailing whitespace may be stripped in
        // transport.
        const bool atLineEnd = (i + 1 == n) || p[i + 1] == '\r' || p[i + 1] == '\n';
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
        const int need = literal ? 1 : 3;
        // An escape is never split. At column 73 its three characters would reach 76, so the soft
        // break comes first.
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
    result.truncate(at + (o - first));
}

QByteArray QuotedPrintableEncode(const QByteArray& data) {
    QByteArray out;
    AppendQuotedPrintable(data, out);
    return out;
}

// Breaks after a blank or tab once at least `width` characters have passed since the start or the
// last break. The blank stays at the end of the line, and a word longer than `width` is never cut.
// With `beforeBreak`, a qualifying blank that is the last character gets no break, because the
// caller ends the line there. Example, width 10: "aaaaaaaaaaaa bb" becomes "aaaaaaaaaaaa " CRLF
// "bb".
void WrapLine(QStringView line, int width, bool beforeBreak, QString& out) {
    out.clear();
    const QChar* p = line.data();
    const qsizetype n = line.size();
    int counter = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ch = p[i].unicode();
        if (ch != u' ' && ch != u'\t') {
            ++counter;
            continue;
        }
        if (counter < width) {
            ++counter;
            continue;
        }
        if (!(beforeBreak && i + 1 == n)) {
            out.append(p + start, i + 1 - start);
            out.append(QLatin1String("\r\n"));
            start = i + 1;
        }
        // The counter restarts even when the break is left out.
        counter = 0;
    }
    out.append(p + start, n - start);
}

// Each CR ends a line and is written as CRLF. Each LF is removed, so CRLF input stays a single
// break. Each resulting line is wrapped by WrapLine. Empty text gives empty output, and text
// ending in CR gives output ending in CRLF.
QString WrapText(const QString& text, int width) {
    // Line by line: a carriage return ends a line, line feeds are dropped.
    QString result, line, wrapped;
    result.reserve(text.size() + text.size() / 32 + 2);
    const qsizetype n = text.size();
    for (qsizetype start = 0; start <= n;) {
        qsizetype cr = text.indexOf(QLatin1Char('\r'), start);
        const qsizetype end = cr < 0 ? n : cr;
        const QStringView raw = QStringView(text).mid(start, end - start);
        line.clear();
        for (qsizetype k = 0; k < raw.size();) {
            const qsizetype lf = raw.indexOf(QLatin1Char('\n'), k);
            const qsizetype stop = lf < 0 ? raw.size() : lf;
            line.append(raw.mid(k, stop - k));
            k = stop + 1;
        }
        // A blank at the width right before the carriage return gets no break
        // of its own; one before a dropped line feed does.
        const bool beforeBreak = cr >= 0 && !raw.endsWith(QLatin1Char('\n'));
        WrapLine(line, width, beforeBreak, wrapped);
        result += wrapped;
        if (cr < 0) break;
        result += QLatin1String("\r\n");
        start = cr + 1;
    }
    return result;
}

bool Contains8bit(const QByteArray& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Whether Qt can build an encoder for the trimmed name. A blank name is refused before any lookup.
bool CharsetUsable(const QString& charset) {
    if (charset.trimmed().isEmpty()) return false;
    QStringEncoder enc(charset.trimmed().toLatin1().constData());
    return enc.isValid();
}

// UTF-8 names go straight through toUtf8. The result is false when the name has no encoder, and
// `out` is then unchanged. It is also false when encoding meets a character the charset lacks, and
// `out` then already holds the converter's output.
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

// Whether `text` converts into `charset` without error. The last charset name and its kind are
// cached per thread, so repeated calls for one charset skip the name lookup. The cache compares
// the untrimmed string.
bool CharsetHolds(const QString& text, const QString& charset) {
    // UTF-8 holds everything; Qt's Latin-1 converter fails exactly on a
    // character above U+00FF.
    static thread_local QString lastName;
    static thread_local int lastKind = 0;  // 1 UTF-8, 2 Latin-1, 3 another
    if (lastKind == 0 || charset != lastName) {
        const QByteArray name = charset.trimmed().toLatin1();
        lastKind = IsUtf8Name(charset) ? 1
                   : QStringConverter::encodingForName(name.constData()) == QStringConverter::Latin1
                       ? 2
                       : 3;
        lastName = charset;
    }
    if (lastKind == 1) return true;
    if (lastKind == 2) {
        for (const QChar c : text)
            if (c.unicode() > 0xff) return false;
        return true;
    }
    // Any other charset is checked by a full conversion whose bytes are thrown away.
    QByteArray scratch;
    return ConvertToCharset(text, charset, scratch);
}

// Each control character except tab, and DEL, becomes a blank, so no CR or LF of a value reaches a
// header line.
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
    // Only letters, digits and ! * + - / pass as they are, and a blank becomes '_'. Everything
    // else becomes =XX, so "é" in UTF-8 gives "=C3=A9".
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

// Bytes a header cannot carry as they are: any byte at or above 0x80, DEL, and controls other than
// tab.
bool NeedsEncoding(const QByteArray& bytes) {
    for (char cc : bytes) {
        const unsigned char c = static_cast<unsigned char>(cc);
        if (c >= 0x80 || (c < 0x20 && c != '\t') || c == 0x7f) return true;
    }
    return false;
}
}  // namespace

// Returns the header value as plain bytes when it can stay that way, else as encoded words. A
// charset that cannot convert the text is replaced by UTF-8 for both the check and the words.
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

// Writes Q-form encoded words of at most 75 characters each, joined by CRLF and a blank so the
// header folds between them. `room` leaves out the prefix and the closing "?=". With "utf-8" the
// prefix "=?utf-8?Q?" takes 10 characters and leaves 63, so a word holds 63 plain letters or 10
// "é" at 6 characters each. Empty text gives no word at all.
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
        // The whole chunk is converted and encoded again for each added character, so the chunk's
        // length is measured on its actual bytes.
        ConvertToCharset(safe.mid(start, next - start), charset, bytes);
        const QByteArray enc = QEncodeBytes(bytes);
        // When the chunk outgrows the room, the chunk so far is written out and character i is
        // tried again as the first of a new chunk. A single character too long for a word is
        // written alone anyway, since i then equals start.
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

// Turns each CR, LF and CRLF into CRLF: "a\nb\r\nc\r" becomes "a\r\nb\r\nc\r\n". The output is
// sized for the worst case, where every byte is a lone line end, and truncated afterwards.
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
        // The CR is searched for only before the next LF, so the copy stops at whichever line end
        // comes first.
        const char* cr = static_cast<const char*>(std::memchr(p + i, '\r', size_t(stop - (p + i))));
        if (cr) stop = cr;
        std::memcpy(o, p + i, size_t(stop - (p + i)));
        o += stop - (p + i);
        i = stop - p;
        if (i >= n) break;
        *o++ = '\r';
        *o++ = '\n';
        // A CR directly followed by LF is consumed as a single line end.
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
        ++i;
    }
    out.truncate(o - out.constData());
    return out;
}

// Returns the length in bytes of the longest line, line ends not counted. A CRLF leaves an empty
// line between its two bytes, which never changes the maximum. Empty data gives 0.
int LongestLine(const QByteArray& data) {
    // Lines end at every CR and every LF; both are found with memchr.
    const char* const p = data.constData();
    const qsizetype n = data.size();
    auto next = [&](char c, qsizetype from) {
        const void* hit = std::memchr(p + from, c, size_t(n - from));
        return hit ? static_cast<const char*>(hit) - p : n;
    };
    qsizetype cr = next('\r', 0);
    qsizetype lf = next('\n', 0);
    qsizetype longest = 0;
    qsizetype i = 0;
    for (;;) {
        const qsizetype stop = std::min(cr, lf);
        longest = std::max(longest, stop - i);
        if (stop >= n) break;
        i = stop + 1;
        // A position is searched again only after it has been passed, so memchr scans each byte at
        // most once for CR and once for LF.
        if (cr < i) cr = next('\r', i);
        if (lf < i) lf = next('\n', i);
    }
    return int(longest);
}

}  // namespace mail
