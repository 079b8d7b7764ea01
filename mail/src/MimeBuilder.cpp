/*
 * Builds the bytes of one outgoing MIME message, either for one recipient whose fields are merged
 * in or for a bulk send where the recipients are only in the envelope. BuildMessage runs the steps
 * in a fixed order: it normalizes the encoding names and reads the texts, rewrites picture
 * references in the HTML to cid: references (filling inline_), merges recipient values, picks one
 * character set for every text, then sets the headers, encodes the text part and assembles the
 * multipart tree with attachments. Work that stays the same for a whole run is kept between calls:
 * cache_ holds the encoded text, From, To and Subject for one character set; attachmentCache_
 * holds Base64 data by path; and the token flags are computed once. ResetCacheVars clears all of
 * this before a new run. BuildEnvironment supplies the clock, random numbers and Message-IDs, so
 * they come from one place.
 */
#include "mail/MimeBuilder.h"

#include "core/ErrorLine.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QTime>
#include <QUrl>
#include <optional>

#include "TextTemplate.h"
#include "mail/Encoding.h"
#include "mail/Unsubscribe.h"

namespace mail {

namespace {

// Two decimals, then trailing zeros and a bare point are dropped: 12.50 gives "12.5", 3.00 gives
// "3", 100.00 gives "100".
QString NumberText(double v) {
    QString s = QString::number(v, 'f', 2);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

QString ToCrLf(const QString& text) {
    // CR LF, a lone CR and a lone LF each become CR LF.
    QString t;
    // Room for about one added CR in every 16 characters, plus a final line end.
    t.reserve(text.size() + text.size() / 16 + 2);
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    while (p < end) {
        const QChar* stop = p;
        while (stop < end && *stop != QLatin1Char('\r') && *stop != QLatin1Char('\n')) ++stop;
        t.append(p, stop - p);
        // Text that does not end in a line break gets no line end added.
        if (stop == end) break;
        t.append(QLatin1String("\r\n"));
        // A CR directly followed by LF is taken as one break, so "a\r\nb" yields one CR LF, not
        // two; "a\nb\rc" gives "a\r\nb\r\nc".
        if (*stop == QLatin1Char('\r') && stop + 1 < end && stop[1] == QLatin1Char('\n')) ++stop;
        p = stop + 1;
    }
    return t;
}

QByteArray Convert(const QString& text, const QString& charset) {
    QByteArray out;
    // When ConvertToCharset reports failure, the text goes out as UTF-8 bytes instead.
    if (!ConvertToCharset(text, charset, out)) out = text.toUtf8();
    return out;
}

// A MIME parameter holding a file name: quoted when plain ASCII, RFC 2231
// otherwise.
QByteArray FileNameParam(const char* param, const QString& name) {
    // Plain means printable ASCII with no quote or backslash, which can sit between quotes without
    // escaping.
    bool plain = true;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == QLatin1Char('"') ||
            c == QLatin1Char('\\'))
            plain = false;
    if (plain) return QByteArray(param) + "=\"" + name.toLatin1() + "\"";
    // Letters, digits and the unreserved marks stay as they are, while every other byte is
    // percent-encoded, the listed punctuation included. So "é.txt" becomes
    // name*=utf-8''%C3%A9%2Etxt.
    return QByteArray(param) + "*=utf-8''" +
           name.toUtf8().toPercentEncoding(QByteArray(), QByteArray("!#$&+-.^_`|~"));
}

QString ReadHtml(const QByteArray& raw, const QString& charset) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(raw);
    // The strict UTF-8 decoder flags any invalid byte sequence, so bytes in a legacy set fall
    // through to the next attempt.
    if (!utf8.hasError()) return text;
    // Not UTF-8: a file saved in the message's own character set.
    QStringDecoder legacy(charset.toLatin1().constData());
    if (legacy.isValid()) {
        QString t = legacy.decode(raw);
        if (!legacy.hasError()) return t;
    }
    // Latin-1 maps every byte to a character, so this last step always gives text.
    return QString::fromLatin1(raw);
}

}  // namespace

// The functions that read the real clock and the random generator; other callers can hand
// MessageBuilder their own.
BuildEnvironment BuildEnvironment::System() {
    BuildEnvironment e;
    e.dateString = [] {
        // The text changes once a second: build it only then.
        static thread_local qint64 second = -1;
        // thread_local keeps one cached date per thread, so threads building messages at once
        // never share the text.
        static thread_local QByteArray text;
        const qint64 nowSecs = QDateTime::currentSecsSinceEpoch();
        if (nowSecs != second) {
            const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSecs);
            // The offset is in minutes: -300 gives "-0500" and 330 gives "+0530".
            const int offset = now.offsetFromUtc() / 60;
            const QString zone = QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+',
                                                   std::abs(offset) / 60, std::abs(offset) % 60);
            // The C locale gives English day and month names whatever the user's locale is.
            text = (QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone)
                       .toLatin1();
            second = nowSecs;
        }
        return text;
    };
    // Milliseconds since the epoch; used in content IDs and boundaries.
    e.tickCount = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // Seconds since local midnight, with the milliseconds as a fraction.
    e.secondsSinceMidnight = [] { return QTime::currentTime().msecsSinceStartOfDay() / 1000.0; };
    // The upper bound of bounded is exclusive, so the values run from 1 to 31188.
    e.random31188 = [] { return static_cast<int>(QRandomGenerator::global()->bounded(1, 31189)); };
    // Unique per message: a random value drawn once per process, the clock
    // and a counter.
    e.messageId = [](const QString& sender) {
        // Drawn once per thread and written in base 36.
        static thread_local const QByteArray processPart =
            QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        static thread_local quint64 counter = 0;
        static thread_local QString lastSender;
        static thread_local QByteArray domain;
        // The domain is worked out again only when the sender changes. A sender with nothing after
        // '@' gives "localhost".
        if (sender != lastSender || domain.isEmpty()) {
            lastSender = sender;
            const QString d = sender.section(QLatin1Char('@'), 1).trimmed();
            domain = d.isEmpty() ? QByteArray("localhost") : HeaderSafe(d).toUtf8();
        }
        // The form is <time.counter.process@domain>, each number in base 36; the counter rises
        // with every id on this thread.
        QByteArray id;
        id.reserve(64);
        id += '<';
        id += QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36);
        id += '.';
        id += QByteArray::number(++counter, 36);
        id += '.';
        id += processPart;
        id += '@';
        id += domain;
        id += '>';
        return id;
    };
    return e;
}

namespace {
// The type the table gives for a lower-cased path; empty when none applies.
QString TableContentType(const QString& path, const QString& charset) {
    // Paths of three characters or fewer never match.
    if (path.size() <= 3) return QString();
    static const std::pair<const char*, const char*> table[] = {
        {"gif", "image/gif"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"bmp", "image/bmp"},
        {"wav", "audio/wav"},
        {"avi", "video/avi"},
        {"mp3", "audio/mpeg"},
        {"mpeg", "video/mpeg"},
        {"swf", "application/x-shockwave-flash"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain; charset="},
        {"htm", "text/html; charset="},
        {"html", "text/html; charset="},
    };
    // The first entry whose text ends the path wins; the match needs no dot before the ending.
    for (const auto& [end, type] : table) {
        if (!path.endsWith(QLatin1String(end))) continue;
        QString t = QLatin1String(type);
        // Text types get the given character set appended. With an empty set the result ends in
        // "charset=", which LoadAttachment cuts off.
        if (t.endsWith(QLatin1Char('='))) t += charset;
        return t;
    }
    return QString();
}

// One database, built on first use and shared by every caller.
const QMimeDatabase& MimeDb() {
    static const QMimeDatabase db;
    return db;
}
}  // namespace

QString GetContentType(QString& path, const QString& charset) {
    // The caller's path is changed in place to its trimmed, lower-case form.
    path = path.trimmed().toLower();
    const QString t = TableContentType(path, charset);
    if (!t.isEmpty()) return t;
    // With MatchExtension only the name is looked at. Qt answers application/octet-stream when no
    // extension matches.
    return MimeDb().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
}

namespace {
bool IsAtomChar(QChar c) {
    const ushort u = c.unicode();
    // Letters, digits, the atext punctuation and the space: a name such as Ann Lee can go out
    // unquoted.
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
    return u < 0x80 && QByteArrayView("!#$%&'*+-/=?^_`{|}~ ").contains(char(u));
}
}  // namespace

QByteArray MailboxHeader(const QString& name, const QString& address, const QString& charset,
                         bool quoteName) {
    QString addr = HeaderSafe(address).trimmed();
    const qsizetype open = addr.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = addr.indexOf(QLatin1Char('>'), open + 1);
    if (open >= 0 && close > open) addr = addr.mid(open + 1, close - open - 1);
    // The first address of a list, without the characters that delimit one.
    for (qsizetype i = 0; i < addr.size(); ++i) {
        if (addr[i].isSpace() || addr[i] == QLatin1Char(',') || addr[i] == QLatin1Char(';')) {
            addr.truncate(i);
            break;
        }
    }
    // ASCII delimiters that cannot stand in a bare address are removed; non-ASCII characters stay.
    addr.removeIf([](QChar c) {
        return QByteArrayView("<>():\"[]\\").contains(char(c.unicode())) && c.unicode() < 0x80;
    });
    QString n = HeaderSafe(name);
    n.replace(QLatin1Char('\t'), QLatin1Char(' '));
    n = n.trimmed();
    // Outer quotes are removed only when the inside holds no quote or backslash, so the name can
    // be quoted again below.
    if (n.size() > 1 && n.startsWith(QLatin1Char('"')) && n.endsWith(QLatin1Char('"'))) {
        const QString inside = n.mid(1, n.size() - 2);
        if (!inside.contains(QLatin1Char('"')) && !inside.contains(QLatin1Char('\\')))
            n = inside.trimmed();
    }
    // No name: the header is the bare address with no angle brackets.
    if (n.isEmpty()) return addr.toUtf8();
    QByteArray phrase;
    bool ascii = true, atoms = true;
    for (QChar c : n) {
        if (c.unicode() >= 0x80) ascii = false;
        if (!IsAtomChar(c)) atoms = false;
    }
    // Text that is not ASCII, that could be read as an encoded word, or that is very long is sent
    // as RFC 2047 encoded words.
    if (!ascii || n.contains(QLatin1String("=?")) || n.size() > 900) {
        phrase = EncodedWords(n, charset);
    } else if (atoms && !quoteName) {
        phrase = n.toLatin1();
    } else {
        // A quoted string with quote and backslash escaped: Lee, Ann gives "Lee, Ann" <addr>,
        // since a comma is not an atom character.
        phrase = "\"";
        for (QChar c : n) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\')) phrase += '\\';
            phrase += char(c.unicode());
        }
        phrase += '"';
    }
    return phrase + " <" + addr.toUtf8() + ">";
}

bool IsImageFile(const QString& path) {
    // A file that cannot be opened is not a picture.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(12);
    // Only the first bytes decide, never the name. WebP needs "RIFF" at the start and "WEBP" at
    // byte 8.
    return head.startsWith("GIF87a") || head.startsWith("GIF89a") ||
           head.startsWith("\xFF\xD8\xFF") || head.startsWith("\x89PNG\r\n\x1a\n") ||
           head.startsWith("BM") || (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP");
}

// The message record and the output are held by reference, so both must outlive the builder.
MessageBuilder::MessageBuilder(OutboundMessage& message, SessionOutput& out, BuildEnvironment env)
    : m_(message), out_(out), env_(std::move(env)), template_(std::make_unique<TextTemplate>()) {}

MessageBuilder::~MessageBuilder() = default;

bool MessageBuilder::TemplateCharset() {
    // -1 means not yet worked out; ResetCacheVars sets it back to -1.
    if (templateCharset_ < 0) {
        // The set the message is labelled with: the chosen one, or UTF-8
        // when that is unknown or cannot hold a text.
        const QString chosen = m_.CharsetName.trimmed();
        templateCharset_ = chosen.isEmpty() || LineByLineCharset(chosen) || !CharsetUsable(chosen);
    }
    return templateCharset_ == 1;
}

void MessageBuilder::SetSevenBitOnly(bool on) {
    // Setting the same value again keeps the cached text part.
    if (on == sevenBitOnly_) return;
    sevenBitOnly_ = on;
    cache_.text = {};  // encoded under the other rule
}

// Called before a new run: every cache and flag is cleared, so the next BuildMessage works
// everything out again from the record.
void MessageBuilder::ResetCacheVars() {
    runTextsCharset_.clear();
    runTextsFit_ = false;
    cache_ = RunCache();
    textHasTokens_ = false;
    subjectHasTokens_ = false;
    flagsKnown_ = false;
    attachmentCache_.clear();
    templateCharset_ = -1;
    template_ = std::make_unique<TextTemplate>();
}

bool MessageBuilder::ResolvePicture(const QString& ref, QString& path) const {
    QString r = ref;
    qsizetype at;
    while ((at = r.indexOf(QLatin1String("file://"), 0, Qt::CaseInsensitive)) >= 0) r.remove(at, 7);
    r = QUrl::fromPercentEncoding(r.toUtf8());
    // A reference left with any other scheme (http and so on) is not a local picture.
    if (r.isEmpty() || r.contains(QLatin1String("://"))) return false;
    QString candidate = r;
    // Relative references are taken from the folder of the HTML file: "img/a%20b.png" becomes
    // <folder>/img/a b.png.
    if (QFileInfo(r).isRelative()) {
        const QString folder = QFileInfo(m_.HtmlFile).absolutePath();
        candidate = folder + QLatin1Char('/') + r;
    }
    const QFileInfo fi(candidate);
    // The target must be a regular file that starts with a picture signature.
    if (!fi.isFile() || !IsImageFile(candidate)) return false;
    path = candidate;
    return true;
}

QString MessageBuilder::MakeCid(const QString& file) {
    return QString::number(env_.tickCount()) + QString::number(env_.random31188()) +
           QLatin1Char('@') + QFileInfo(file).fileName();
}

void MessageBuilder::PointAtCid(QString& html, qsizetype refStart, qsizetype refEnd,
                                const QString& path, const QString& freshId, QString& cid,
                                QString& file) const {
    // A path already in inline_ keeps its earlier id, and cid comes back as "1". Callers read "1"
    // as "already listed" and add no second part.
    QString id = freshId;
    cid = freshId;
    for (const InlineImage& img : inline_) {
        if (img.path == path) {
            id = img.cid;
            cid = QStringLiteral("1");
            break;
        }
    }
    // The reference text between the quotes becomes cid:<id>; the rest of the HTML stays as it is.
    html.replace(refStart, refEnd - refStart, QStringLiteral("cid:") + id);
    file = path;
}

bool MessageBuilder::ResolveMergedPicture(const QString& ref, const RecipientSource& recipient,
                                          QString& path) const {
    QString merged;
    // A failed field read while merging counts as no picture.
    try {
        merged = MergeData(ref, recipient);
    } catch (const RecipientReadError&) {
        return false;
    }
    if (!ResolvePicture(merged, path)) return false;
    // A recipient's value may name any file: only pictures inside the
    // message's own folder are taken.
    const QString folder = QFileInfo(QFileInfo(m_.HtmlFile).absolutePath()).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    return !folder.isEmpty() && real.startsWith(folder + QLatin1Char('/'));
}

bool MessageBuilder::FindImage(QString& html, QString& cid, QString& file,
                               const RecipientSource* recipient) {
    if (html.isEmpty()) return false;
    qsizetype pos = 0;
    while ((pos = html.indexOf(QLatin1String("src="), pos, Qt::CaseInsensitive)) >= 0) {
        // The reference is taken to start one character after "src=", that is, after an opening
        // quote.
        const qsizetype refStart = pos + 5;  // after the opening quote
        const qsizetype refEnd = html.indexOf(QLatin1Char('"'), refStart);
        if (refEnd < 0) return false;
        const QString ref = html.mid(refStart, refEnd - refStart);
        // The search goes on past this reference, so skipped ones are not read again in this call.
        pos = refEnd;
        // References that already start with "cid" were rewritten by an earlier call; each call
        // returns one picture and FindPictures calls again from the start.
        if (ref.startsWith(QLatin1String("cid"))) continue;
        QString path;
        if (HasMergeData(ref)) {
            // Resolved for this recipient; one that names no usable picture
            // is merged with the rest of the HTML and the search goes on.
            if (!recipient || !ResolveMergedPicture(ref, *recipient, path)) continue;
        } else if (!ResolvePicture(ref, path)) {
            // A plain reference that cannot be resolved ends the search, so later src= references
            // stay as written.
            return false;
        }
        PointAtCid(html, refStart, refEnd, path, MakeCid(path), cid, file);
        return true;
    }
    return false;
}

bool MessageBuilder::FindBackground(QString& html, QString& cid, QString& file,
                                    const RecipientSource* recipient) {
    if (html.isEmpty()) return false;
    const QLatin1String key("background=");
    // Only the first background= attribute is looked at.
    const qsizetype pos = html.indexOf(key, 0, Qt::CaseInsensitive);
    if (pos < 0) return false;
    const qsizetype refStart = pos + key.size() + 1;
    const qsizetype refEnd = html.indexOf(QLatin1Char('"'), refStart);
    if (refEnd < 0) return false;
    const QString ref = html.mid(refStart, refEnd - refStart);
    QString path;
    if (HasMergeData(ref) ? !recipient || !ResolveMergedPicture(ref, *recipient, path)
                          : !ResolvePicture(ref, path))
        return false;
    const qint64 tick = env_.tickCount();
    // The id adds a third part, the tick plus the seconds since midnight, written by NumberText.
    const QString id = QString::number(tick) + QString::number(env_.random31188()) +
                       QLatin1Char('@') +
                       NumberText(static_cast<double>(tick) + env_.secondsSinceMidnight());
    PointAtCid(html, refStart, refEnd, path, id, cid, file);
    return true;
}

MessageBuilder::EncodedBody MessageBuilder::EncodeBody(const QByteArray& bytes,
                                                       QString encodingName, bool encodingOn) {
    const QByteArray text = NormalizeLineEnds(bytes);
    // The old name "printed" is read as "print".
    if (encodingName == QLatin1String("printed")) encodingName = QStringLiteral("print");
    // With an encoding chosen, "print" means quoted-printable and any other name except "none"
    // means Base64.
    if (encodingOn && !encodingName.isEmpty() && encodingName != QLatin1String("none")) {
        if (encodingName == QLatin1String("print"))
            return {QuotedPrintableEncode(text), "quoted-printable"};
        return {Base64Encode(text), "base64"};
    }
    // SMTP limits lines to 998 octets: longer lines need an encoding; so does
    // 8-bit text for a server without 8BITMIME.
    const bool eightBit = Contains8bit(text);
    if (LongestLine(text) > 998 || (eightBit && sevenBitOnly_))
        return {QuotedPrintableEncode(text), "quoted-printable"};
    // Otherwise the encoding is chosen from the text: a 1200-octet line, or é in the text with
    // sevenBitOnly_ set, gives quoted-printable; é with 8-bit allowed gives 8bit; plain ASCII
    // gives 7bit.
    return {text, eightBit ? QByteArray("8bit") : QByteArray("7bit")};
}

QString MessageBuilder::ChooseCharset(const QStringList& texts, const QStringList& runTexts) {
    QString chosen = m_.CharsetName.trimmed();
    // No set named: iso-8859-1 is assumed.
    if (chosen.isEmpty()) chosen = QStringLiteral("iso-8859-1");
    if (!CharsetUsable(chosen)) {
        out_.SessionLine(QStringLiteral("Character set ") + chosen +
                         QStringLiteral(" is not known: this message is sent as utf-8"));
        return QStringLiteral("utf-8");
    }
    auto fits = [&](const QStringList& list) {
        for (const QString& t : list)
            if (!t.isEmpty() && !CharsetHolds(t, chosen)) return false;
        return true;
    };
    // Texts that stay the same for the whole run are tested once.
    if (runTextsCharset_ != chosen) {
        runTextsFit_ = fits(runTexts);
        runTextsCharset_ = chosen;
    }
    if (!runTextsFit_ || !fits(texts)) {
        out_.SessionLine(QStringLiteral("Character set ") + chosen +
                         QStringLiteral(" cannot hold the text of this message: sent as utf-8"));
        return QStringLiteral("utf-8");
    }
    return chosen;
}

namespace {
// The character set a text file's bytes are really in: "us-ascii", "utf-8"
// when they are valid UTF-8, else empty (unknown).
QByteArray TextCharsetOf(const QByteArray& bytes) {
    // No byte above 0x7F: us-ascii.
    if (!Contains8bit(bytes)) return "us-ascii";
    // Invalid sequences come back as U+FFFD and so differ from the bytes.
    return QString::fromUtf8(bytes).toUtf8() == bytes ? QByteArray("utf-8") : QByteArray();
}
}  // namespace

bool MessageBuilder::LoadAttachment(const QString& path, const QString& charset,
                                    AttachmentPart& part, bool inlineImage) {
    (void)charset;  // an attachment is labelled by its own bytes, never the message's set
    // The cache keeps the Base64 data and the text charset by path. The type and file name
    // parameters are worked out again on every call.
    auto cached = attachmentCache_.constFind(path);
    if (cached != attachmentCache_.constEnd()) {
        part.data = cached->data;
        part.textCharset = cached->textCharset;
    } else {
        QFile f(path);
        QByteArray raw;
        if (f.open(QIODevice::ReadOnly)) raw = f.readAll();
        // A file that fails to open or fails during the read writes an error line, and the whole
        // message fails.
        if (!f.isOpen() || f.error() != QFileDevice::NoError) {
            out_.ListLine(core::ErrorLine(QStringLiteral("MIME Error: Unable to read the file "),
                                          path, static_cast<int>(f.error())));
            return false;
        }
        // Every attached file goes out as Base64, 8-bit text files included.
        part.data = Base64Encode(raw);
        part.textCharset = TextCharsetOf(raw);
        attachmentCache_.insert(path, {QByteArray(), QByteArray(), part.data, part.textCharset});
    }
    const QString name = QFileInfo(path).fileName();
    const QByteArray nameParam = FileNameParam("name", name);
    const QByteArray writerType =
        MimeDb().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
    if (inlineImage) {
        // The type comes from the last three letters, so a ".jpeg" file takes the type Qt gives
        // for it. Inline parts get no disposition header.
        const QString end = path.toLower().right(3);
        if (end == QLatin1String("gif"))
            part.contentType = "image/gif; " + nameParam;
        else if (end == QLatin1String("jpg"))
            part.contentType = "image/jpeg; " + nameParam;
        else if (end == QLatin1String("swf"))
            part.contentType = "application/x-shockwave-flash; " + nameParam;
        else
            part.contentType = writerType + "; " + nameParam;
        part.disposition.clear();
        return true;
    }
    // An empty charset here gives "text/plain; charset=", and the next line cuts off its
    // ten-character "; charset=" tail.
    QByteArray type = TableContentType(path.trimmed().toLower(), QString()).toLatin1();
    if (type.isEmpty()) type = writerType;
    if (type.endsWith("; charset=")) type.chop(10);
    // Text is labelled with the set its bytes are in; text in an unknown set
    // goes out as plain bytes.
    if (type.startsWith("text/")) {
        // Example: notes.txt in UTF-8 gives text/plain; charset=utf-8; name="notes.txt", while a
        // text file in an unknown 8-bit set goes as application/octet-stream.
        if (part.textCharset.isEmpty())
            type = "application/octet-stream";
        else
            type += "; charset=" + part.textCharset;
    }
    part.contentType = type + "; " + nameParam;
    part.disposition = "attachment; " + FileNameParam("filename", name);
    return true;
}

bool MessageBuilder::Xsenddata(MimePart& root, const RecipientSource* recipient,
                               const QString& charset) {
    // Every part is Base64, as LoadAttachment made it. A Content-ID is set only for inline images.
    auto addPart = [&](const AttachmentPart& a, const QString& cid) {
        MimePart& p = root.AddPart();
        p.SetHeader("Content-Type", a.contentType);
        p.SetHeader("Content-Transfer-Encoding", "base64");
        if (!a.disposition.isEmpty()) p.SetHeader("Content-Disposition", a.disposition);
        if (!cid.isEmpty()) p.SetHeader("Content-ID", "<" + cid.toUtf8() + ">");
        p.SetBody(a.data);
    };
    // The list is looked at only when its first entry is not blank.
    if (!m_.Attachments.isEmpty() && !m_.Attachments.first().trimmed().isEmpty()) {
        out_.Status(QStringLiteral("Appending Attachments ..."));
        out_.SessionLine(QStringLiteral("Appending Attachments"));
        QSet<QString> seen;
        for (int i = 0; i < m_.Attachments.size(); ++i) {
            const QString& raw = m_.Attachments[i];
            // Duplicates are compared as stored, before trimming.
            if (seen.contains(raw)) continue;
            seen.insert(raw);
            const QString path = raw.trimmed();
            if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
            // The number is the 1-based place in the list, skipped entries included.
            out_.Status(QStringLiteral("Encoding Attachment ") + QString::number(i + 1));
            AttachmentPart a;
            if (!LoadAttachment(path, charset, a, false)) return false;
            addPart(a, QString());
        }
    }
    if (recipient && m_.CustomAttachments) {
        const bool chosen[4] = {m_.AttachField1, m_.AttachField2, m_.AttachField3, m_.AttachField4};
        // Fields 4 down to 1; each is used only when its box is set and the recipient's value
        // names an existing file.
        for (int k = 4; k >= 1; --k) {
            const QString path =
                recipient->Field(QStringLiteral("Field") + QString::number(k)).trimmed();
            if (path.isEmpty() || !chosen[k - 1] || !QFileInfo(path).isFile()) continue;
            out_.Status(QStringLiteral("Encoding Attachment ..."));
            out_.SessionLine(
                QStringLiteral("Appending Personalized Attachment From Additional Field ") +
                QString::number(k));
            AttachmentPart a;
            if (!LoadAttachment(path, charset, a, false)) return false;
            addPart(a, QString());
        }
    }
    if (!inline_.isEmpty()) {
        out_.Status(QStringLiteral("Appending Inline Images ..."));
        out_.SessionLine(QStringLiteral("Appending Inline Images"));
        for (const InlineImage& img : inline_) {
            AttachmentPart a;
            // Inline images come last, after the attachments, under the ids that FindPictures gave
            // them.
            if (!LoadAttachment(img.path, charset, a, true)) return false;
            addPart(a, img.cid);
        }
    }
    return true;
}

void MessageBuilder::NormalizeEncodingNames() {
    // The stored value "printed" means "print"; the record keeps the new form.
    if (m_.TextEncodingName == QLatin1String("printed"))
        m_.TextEncodingName = QStringLiteral("print");
    if (m_.HtmlEncodingName == QLatin1String("printed"))
        m_.HtmlEncodingName = QStringLiteral("print");
}

bool MessageBuilder::ReadTexts(MessageTexts& t) {
    // A path that is empty or names no file means a text-only message; a file that exists but
    // cannot be opened fails the build.
    if (!m_.HtmlFile.isEmpty() && QFileInfo(m_.HtmlFile).isFile()) {
        QFile f(m_.HtmlFile);
        if (!f.open(QIODevice::ReadOnly)) {
            out_.ListLine(core::ErrorLine(QStringLiteral("MIME Error: Unable to read the file "),
                                          m_.HtmlFile, static_cast<int>(f.error())));
            return false;
        }
        t.html = ReadHtml(f.readAll(), m_.CharsetName.trimmed());
        t.hasHtml = true;
    }
    t.body = m_.TextBody;
    // The signature follows the body after one blank line.
    if (!m_.SignatureText.isEmpty()) t.body += QStringLiteral("\r\n\r\n") + m_.SignatureText;
    t.subject = m_.Subject;
    return true;
}

void MessageBuilder::FindPictures(QString& html, const RecipientSource* recipient) {
    inline_.clear();
    QString cid, file;
    // The background picture goes first, the images after it, each only when it has not been
    // listed already.
    if (FindBackground(html, cid, file, recipient) && cid != QLatin1String("1"))
        inline_.prepend({file, cid});
    while (FindImage(html, cid, file, recipient))
        if (cid != QLatin1String("1")) inline_.append({file, cid});
}

bool MessageBuilder::MergeTexts(const RecipientSource& recipient, MessageTexts& t) {
    // The flags are set from the first message's texts before any merge and kept until
    // ResetCacheVars.
    if (!flagsKnown_) {
        // The unsubscribe token stands for an address made for each recipient.
        textHasTokens_ = HasMergeData(t.body) || t.body.contains(UnsubscribeToken());
        subjectHasTokens_ = HasMergeData(t.subject);
        flagsKnown_ = true;
    }
    try {
        // Before the merge, so that a recipient's value never becomes a token.
        t.templated = false;
        // The template path is used only when the body has tokens, templating is on and
        // TemplateCharset agrees.
        if (textHasTokens_ && templateOn_ && TemplateCharset()) {
            template_->Prepare(t.body, m_.WrapOn, m_.WrapColumn);
            t.templated = template_->Merge(recipient, m_);
        }
        // Otherwise, or when the template merge reports failure, the body is merged by plain
        // replacement.
        if (!t.templated) {
            t.body = FillUnsubscribeToken(t.body, m_, &recipient, false);
            if (textHasTokens_) t.body = MergeData(t.body, recipient);
        }
        // The HTML always gets the unsubscribe address; the token merge runs only when it has
        // text.
        t.html = FillUnsubscribeToken(t.html, m_, &recipient, true);
        if (!t.html.isEmpty()) t.html = MergeData(t.html, recipient);
        if (subjectHasTokens_) t.subject = MergeData(t.subject, recipient);
    } catch (const RecipientReadError& e) {
        out_.SessionLine(
            core::ErrorLine(QStringLiteral("MergeError: "), QString::fromUtf8(e.what()), e.number));
        return false;
    }
    return true;
}

QString MessageBuilder::SetCharset(const QStringList& perMessage, const QStringList& perRun) {
    const QString charset = ChooseCharset(perMessage, perRun);
    // lastCharset_ keeps the set of the last message built.
    lastCharset_ = charset;
    // Everything kept for the run was built for one character set.
    if (charset != cache_.charset) {
        cache_ = RunCache();
        cache_.charset = charset;
    }
    return charset;
}

void MessageBuilder::SetHeaders(MimePart& root, const RecipientSource* recipient,
                                const QString& toName, const QString& toAddress,
                                const QString& subject, const QString& charset) {
    root.SetHeader("Date", env_.dateString());
    // From is encoded once per run and character set.
    if (cache_.from.isEmpty()) cache_.from = MailboxHeader(m_.FromName, m_.FromAddress, charset);
    root.SetHeader("From", cache_.from);
    if (!m_.ReplyTo.trimmed().isEmpty())
        root.SetHeader("Reply-To", MailboxHeader(QString(), m_.ReplyTo, charset));
    SetUnsubscribeHeaders(root, m_, recipient);
    if (recipient) {
        root.SetHeader("To", MailboxHeader(toName, toAddress, charset));
    } else {
        // Bulk: the recipients are in the envelope only; To names the sender.
        if (cache_.bulkTo.isEmpty()) {
            // With no text set for bulk To, the sender's address serves as the display name.
            const QString name = m_.BulkToText.isEmpty() ? m_.FromAddress.trimmed() : m_.BulkToText;
            cache_.bulkTo = MailboxHeader(name, m_.FromAddress, charset, true);
        }
        root.SetHeader("To", cache_.bulkTo);
    }
    // A subject with tokens differs for each recipient and is encoded every time; any other
    // subject is encoded once and cached.
    if (recipient && subjectHasTokens_) {
        root.SetHeader("Subject", ISOEncode(subject, charset));
    } else {
        if (cache_.subject.isEmpty()) cache_.subject = ISOEncode(subject, charset);
        root.SetHeader("Subject", cache_.subject);
    }
    if (!m_.OrganisationText.isEmpty()) {
        if (cache_.org.isEmpty()) cache_.org = ISOEncode(m_.OrganisationText, charset);
        root.SetHeader("Organization", cache_.org);
    }
    // Only priorities 1 and 5 add headers; any other value adds none.
    if (m_.Priority == 1) {
        root.SetHeader("X-Priority", "1 (Highest)");
        root.SetHeader("Importance", "High");
    } else if (m_.Priority == 5) {
        root.SetHeader("X-Priority", "5 (Lowest)");
        root.SetHeader("Importance", "Low");
    }
    root.SetHeader("Message-ID", env_.messageId(m_.FromAddress.trimmed()));
    root.SetHeader("MIME-Version", "1.0");
}

MessageBuilder::EncodedBody MessageBuilder::TextPart(const QString& body, bool personal,
                                                     const QString& charset) {
    // Text with bare line feeds (as an editor hands it over) is given CR LF
    // line ends first, so wrapping keeps the lines apart.
    const bool rebuild = personal && textHasTokens_;
    // An empty transfer encoding means no encoded text is cached, which is the state after
    // RunCache is reset or SetSevenBitOnly clears it.
    if (!rebuild && !cache_.text.transferEncoding.isEmpty()) return cache_.text;
    QString wrapped;
    // The wrapped text is reused only when wrapping is on and the body is the same for every
    // recipient.
    if (m_.WrapOn && !rebuild && !cache_.wrapped.isEmpty()) {
        wrapped = cache_.wrapped;
    } else {
        wrapped = ToCrLf(body);
        if (m_.WrapOn) wrapped = WrapText(wrapped, m_.WrapColumn);
        if (!rebuild) cache_.wrapped = wrapped;
    }
    const EncodedBody part =
        EncodeBody(Convert(wrapped, charset), m_.TextEncodingName, m_.TextEncodingOn);
    if (!rebuild) cache_.text = part;
    return part;
}

bool MessageBuilder::AssembleBody(MimePart& root, const RecipientSource* recipient,
                                  const MessageTexts& t, const EncodedBody& textPart,
                                  const QString& charset) {
    const QByteArray cs = charset.toLatin1();
    auto fillText = [&](MimePart& p, const EncodedBody& e, const char* type) {
        p.SetHeader("Content-Type", QByteArray(type) + "; charset=" + cs);
        p.SetHeader("Content-Transfer-Encoding", e.transferEncoding);
        p.SetBody(e.data);
    };
    const bool firstAttachment =
        !m_.Attachments.isEmpty() && !m_.Attachments.first().trimmed().isEmpty();
    // No HTML and no attachments: the root is itself the text/plain part.
    if (!(t.hasHtml || firstAttachment || m_.CustomAttachments)) {
        fillText(root, textPart, "text/plain");
        return true;
    }
    const qint64 tick = env_.tickCount();
    // Example: tick 1700000000000 and 3600.5 seconds give the suffix "_1700000000000_3600.5". The
    // two boundaries differ in their fixed prefix, so they never match.
    const QByteArray suffix =
        ('_' + QString::number(tick) + '_' + NumberText(env_.secondsSinceMidnight())).toLatin1();
    const QByteArray outer = "----=_NextPart_000_001_" + suffix;
    const QByteArray inner = "----=_NextPart_001_002_" + suffix;
    MimePart* container = &root;
    // HTML with pictures: multipart/related holding a multipart/alternative for text and HTML. The
    // pictures and attachments are added to the related part by Xsenddata.
    if (t.hasHtml && !inline_.isEmpty()) {
        root.SetHeader("Content-Type", "multipart/related;\r\n\tboundary=\"" + outer + "\"");
        root.SetBoundary(outer);
        root.SetPreamble("This is a Multipart MIME message.");
        container = &root.AddPart();
        container->SetHeader("Content-Type",
                             "multipart/alternative;\r\n\tboundary=\"" + inner + "\"");
        container->SetBoundary(inner);
    } else {
        // Otherwise alternative when there is HTML, mixed when there are only attachments;
        // Xsenddata adds the attachments to this root too.
        root.SetHeader("Content-Type",
                       QByteArray(t.hasHtml ? "multipart/alternative" : "multipart/mixed") +
                           ";\r\n\tboundary=\"" + outer + "\"");
        root.SetBoundary(outer);
        root.SetPreamble("This is a Multipart MIME message.");
    }
    // The plain text always comes before the HTML, so readers that prefer the last alternative
    // show the HTML.
    fillText(container->AddPart(), textPart, "text/plain");
    if (t.hasHtml)
        fillText(container->AddPart(),
                 EncodeBody(Convert(t.html, charset), m_.HtmlEncodingName, m_.HtmlEncodingOn),
                 "text/html");
    return Xsenddata(root, recipient, charset);
}

bool MessageBuilder::BuildMessage(const RecipientSource* recipient, QByteArray& out) {
    NormalizeEncodingNames();
    MessageTexts t;
    if (!ReadTexts(t)) return false;
    out_.Status(QStringLiteral("Merging Data ..."));
    // Pictures are looked for in the HTML as written, before any recipient
    // value is merged in; a reference made of merge tokens is merged first.
    inline_.clear();
    // FindPictures reads the HTML before the merge, so a recipient's value cannot add a picture
    // except through a reference made of tokens.
    if (t.hasHtml) FindPictures(t.html, recipient);
    // Each field is read from the table once for the whole message.
    std::optional<RememberedRecipient> remembered;
    if (recipient) recipient = &remembered.emplace(*recipient);
    if (recipient && !MergeTexts(*recipient, t)) return false;
    // Bulk: the unsubscribe token is filled with no recipient, and no merge is done.
    if (!recipient) {
        t.body = FillUnsubscribeToken(t.body, m_, nullptr, false);
        t.html = FillUnsubscribeToken(t.html, m_, nullptr, true);
    }

    out_.SessionLine(QStringLiteral("Building Message"));
    out_.Status(QStringLiteral("Building Message ..."));
    QString toName, toAddress;
    if (recipient) {
        toName = (recipient->Field(QStringLiteral("FirstName")) + QLatin1Char(' ') +
                  recipient->Field(QStringLiteral("LastName")))
                     .trimmed();
        toAddress = recipient->Field(QStringLiteral("EmailAddress"));
    }
    // Texts that differ for each message are tested each time; texts fixed for the run are tested
    // once per character set in ChooseCharset.
    QStringList perMessage{t.html, toName};
    QStringList perRun{m_.FromName, m_.BulkToText, m_.OrganisationText};
    (recipient && subjectHasTokens_ ? perMessage : perRun) << t.subject;
    // A templated body is tested as its constant text plus the merged lines.
    if (t.templated)
        perMessage << template_->ConstantText() << template_->MergedLines();
    else
        (recipient && textHasTokens_ ? perMessage : perRun) << t.body;
    const QString charset = SetCharset(perMessage, perRun);

    MimePart root;
    SetHeaders(root, recipient, toName, toAddress, t.subject, charset);
    EncodedBody textPart;
    TextTemplate::Encoded encoded;
    lastTemplated_ = false;
    // When the template cannot encode in this set, the joined text goes through the usual TextPart
    // path.
    if (t.templated &&
        template_->Encode(charset, {m_.TextEncodingOn, m_.TextEncodingName, sevenBitOnly_},
                          encoded)) {
        textPart = {std::move(encoded.data), std::move(encoded.transferEncoding)};
        lastTemplated_ = true;
    } else {
        // A line the character set cannot hold: the whole text, as always.
        if (t.templated) t.body = template_->Joined();
        // personal is true for any recipient, so TextPart rebuilds only when the body also has
        // tokens.
        textPart = TextPart(t.body, recipient != nullptr, charset);
    }
    out_.Status(QStringLiteral("Encoding Message ..."));
    if (!AssembleBody(root, recipient, t, textPart, charset)) return false;
    out = root.ToBytes();
    return true;
}

bool MessageBuilder::SendToServer(const RecipientSource* recipient, MessageSubmitter& submitter) {
    QByteArray data;
    if (!BuildMessage(recipient, data)) return false;
    out_.Status(QStringLiteral("Sending Message ...."));
    out_.SessionLine(QStringLiteral("Sending Message"));
    const int status = submitter.SubmitMessage(data);
    if (status != 0) {
        // The submitter's error code is used when it is positive, otherwise the status from
        // SubmitMessage.
        const int code = submitter.ErrorCode() > 0 ? submitter.ErrorCode() : status;
        out_.WriteLError(QStringLiteral("x-Send: ") + QString::number(code) +
                         QStringLiteral(" XE:7"));
        out_.SessionLine(QStringLiteral("E> ") + ReturnErrorMessage(code, out_) +
                         QStringLiteral(" XE:7"));
        submitter.ClearError();
        if (submitter.ReplyCode() > 0)
            out_.SessionLine(QStringLiteral("S> ") + QString::number(submitter.ReplyCode()) +
                             QLatin1Char(' ') + submitter.ReplyText());
        return false;
    }
    // On success the server's reply, when there is one, is written to the session log.
    if (submitter.ReplyCode() > 0)
        out_.SessionLine(QStringLiteral("S> ") + QString::number(submitter.ReplyCode()) +
                         QLatin1Char(' ') + submitter.ReplyText());
    return true;
}

}  // namespace mail
