// Text encodings used when a message is built: Base64 and quoted-printable
// (RFC 2045), RFC 2047 header words, line wrapping and character sets.
#pragma once

#include <QByteArray>
#include <QString>

namespace mail {

// Base64 of the data in lines of 76 characters, each ended by CR LF (the last
// line too). Empty data gives an empty result.
QByteArray Base64Encode(const QByteArray& data);

// Quoted-printable of the data (RFC 2045): CR LF, bare CR and bare LF are
// hard line breaks written as CR LF; soft breaks keep every line at most 76
// characters; blanks and tabs before a line break are encoded.
QByteArray QuotedPrintableEncode(const QByteArray& data);
// The same, appended to `out`.
void AppendQuotedPrintable(QByteArrayView data, QByteArray& out);

// Wraps text at blanks and tabs once a line holds `width` characters. A line
// feed is dropped, a carriage return ends the line with CR LF. Words longer
// than the width are never broken; a broken line keeps its trailing blank.
QString WrapText(const QString& text, int width);

// One line of such a text (no CR or LF in it) wrapped as WrapText wraps it,
// into `out`: `beforeBreak` tells that a carriage return follows the line
// in the text, so a blank at its very end gets no break of its own.
void WrapLine(QStringView line, int width, bool beforeBreak, QString& out);

// True when any byte of the data is 0x80 or above.
bool Contains8bit(const QByteArray& bytes);

// True when the name denotes a character set this build can convert to.
bool CharsetUsable(const QString& charset);

// Converts text into the named character set. Returns false (and leaves `out`
// unspecified) when the set is unknown or cannot represent the whole text.
bool ConvertToCharset(const QString& text, const QString& charset, QByteArray& out);

// True when ConvertToCharset would convert the text (without converting
// it where that is not needed).
bool CharsetHolds(const QString& text, const QString& charset);

// Replaces CR, LF and other control characters (tab excepted) by blanks, so
// that a value never starts a new header line.
QString HeaderSafe(const QString& value);

// RFC 2047 "Q" encoding of a header text in the given character set. A text
// whose converted bytes are all below 0x80 and hold no control character and
// no "=?" comes back unchanged (after HeaderSafe). Otherwise the result is one or more
// encoded words of at most 75 characters each, separated by CR LF and a blank
// (a folded header line); only letters, digits and "!*+-/" stay literal (the
// set RFC 2047 allows inside a display name), a blank becomes "_", everything
// else (including "=", "?", "_" and control bytes) is "=XX", and no character
// is split between two words. A text the set cannot hold is encoded in utf-8.
// Plain text longer than 900 octets is encoded too, so that it can be folded.
QByteArray ISOEncode(const QString& text, const QString& charset);
// The encoded words of ISOEncode, also for plain text.
QByteArray EncodedWords(const QString& text, const QString& charset);

// Converts CR LF, bare CR and bare LF to CR LF.
QByteArray NormalizeLineEnds(const QByteArray& data);

// Length in octets of the longest line (line ends not counted).
int LongestLine(const QByteArray& data);

}  // namespace mail
