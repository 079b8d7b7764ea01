/*
 * Cuts a personal message's plain text into lines once, then rebuilds the encoded body for each
 * recipient. Prepare splits and classifies the lines, Merge fills in only the token lines, and
 * Joined and Encode walk lines_ with a second index into merged_. Merge therefore has to run after
 * Prepare and before those two for each recipient. Encode keeps the converted bytes and
 * quoted-printable of constant lines per character set in constants_, and converts only the merged
 * lines on each call.
 */
#include "TextTemplate.h"

#include <QRegularExpression>
#include <algorithm>

#include "mail/Encoding.h"
#include "mail/Unsubscribe.h"

namespace mail {

// Searches the cache linearly. The first read of a name asks the inner source and caches the
// result, even an empty one. A throw from the inner source leaves nothing cached.
QString RememberedRecipient::Field(const QString& name) const {
    for (const auto& [key, value] : values_)
        if (key == name) return value;
    QString value = inner_.Field(name);
    values_.emplace_back(name, value);
    return value;
}

bool LineByLineCharset(const QString& charset) {
    static const QRegularExpression names(
        QStringLiteral("^(utf-?8|us-ascii|ascii|latin1|iso-8859-\\d{1,2}|windows-125\\d|"
                       "cp125\\d)$"),
        QRegularExpression::CaseInsensitiveOption);
    // Trimmed and case-insensitive. Example: " UTF8 " and "iso-8859-15" match, but "utf-16" does
    // not.
    return names.match(charset.trimmed()).hasMatch();
}

namespace {
bool IsUtf8Name(const QString& charset) {
    const QString c = charset.trimmed().toLower();
    return c == QLatin1String("utf-8") || c == QLatin1String("utf8");
}

bool HasToken(const QString& line) {
    // The "!*" check is a cheap filter that runs before the full token checks.
    if (!line.contains(QLatin1String("!*"))) return false;
    return HasMergeData(line) || line.contains(UnsubscribeToken());
}
}  // namespace

void TextTemplate::Prepare(const QString& body, bool wrapOn, int wrapColumn) {
    // Nothing is redone for the same body and wrap setting. Any change clears every cache,
    // including the encoded constant lines, because wrapping changes them.
    if (prepared_ && wrapOn == wrapOn_ && wrapColumn == wrapColumn_ && body == source_) return;
    source_ = body;
    wrapOn_ = wrapOn;
    wrapColumn_ = wrapColumn;
    prepared_ = true;
    lines_.clear();
    variable_.clear();
    unsubscribe_.clear();
    plans_.clear();
    constants_.clear();
    merged_.clear();
    // CR LF, a lone CR and a lone LF are each one line break.
    const QChar* p = body.constData();
    const QChar* end = p + body.size();
    for (;;) {
        const QChar* stop = p;
        while (stop < end && *stop != QLatin1Char('\r') && *stop != QLatin1Char('\n')) ++stop;
        lines_.append(QString(p, stop - p));
        if (stop == end) break;
        if (*stop == QLatin1Char('\r') && stop + 1 < end && stop[1] == QLatin1Char('\n')) ++stop;
        p = stop + 1;
    }
    QStringList constant;
    for (const QString& line : std::as_const(lines_)) {
        variable_.push_back(HasToken(line));
        unsubscribe_.push_back(line.contains(UnsubscribeToken()));
        plans_.push_back(variable_.back() ? PlanMerge(line) : MergePlan());
        if (!variable_.back()) constant << line;
    }
    // Only constant lines go in here; merged lines are checked separately through MergedLines.
    constantText_ = constant.join(QLatin1String("\r\n"));
}

bool TextTemplate::Merge(const RecipientSource& recipient, const OutboundMessage& message) {
    MergeValues values;
    // k counts token lines only. Existing merged_ strings are reused and the surplus is trimmed at
    // the end.
    qsizetype k = 0;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        if (!variable_[size_t(i)]) continue;
        if (k == merged_.size()) merged_.append(QString());
        QString& line = merged_[k++];
        if (unsubscribe_[size_t(i)])
            line =
                MergeData(FillUnsubscribeToken(lines_[i], message, &recipient, false), recipient);
        else if (!ApplyMergePlan(plans_[size_t(i)], lines_[i], recipient, line, &values))
            line = MergeData(lines_[i], recipient);
        // A value with a line break of its own would change where lines end.
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) return false;
    }
    merged_.resize(k);
    return true;
}

QString TextTemplate::Joined() const {
    QString out;
    qsizetype k = 0;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        if (i > 0) out += QLatin1String("\r\n");
        // merged_.value gives an empty string when fewer merged lines exist than token lines.
        out += variable_[size_t(i)] ? merged_.value(k++) : lines_[i];
    }
    return out;
}

void TextTemplate::EncoderFor(const QString& charset) {
    // The encoder and form_ are kept until the character set name changes.
    if (charset == encoderCharset_) return;
    // As ConvertToCharset converts: UTF-8 by name, then Qt's own converters,
    // then the system's.
    const QByteArray name = charset.trimmed().toLatin1();
    const std::optional<QStringConverter::Encoding> builtin =
        QStringConverter::encodingForName(name.constData());
    encoder_ = builtin ? QStringEncoder(*builtin) : QStringEncoder(name.constData());
    form_ = IsUtf8Name(charset)                               ? Form::Utf8
            : builtin && *builtin == QStringConverter::Latin1 ? Form::Latin1
                                                              : Form::Other;
    encoderCharset_ = charset;
}

// Wrapping goes into the shared wrapped_ buffer. beforeBreak tells WrapLine whether a line break
// follows, which is true for every line but the last.
bool TextTemplate::ConvertUnit(const QString& line, bool beforeBreak, Unit& unit) {
    const QString* text = &line;
    if (wrapOn_) {
        WrapLine(line, wrapColumn_, beforeBreak, wrapped_);
        text = &wrapped_;
    }
    unit.ok = true;
    switch (form_) {
        case Form::Utf8:
            unit.bytes = text->toUtf8();
            break;
        case Form::Latin1: {
            // What Qt's Latin-1 encoder gives, and its error for a character
            // above U+00FF.
            const qsizetype n = text->size();
            unit.bytes.resize(n);
            const auto* p = reinterpret_cast<const char16_t*>(text->constData());
            char* o = unit.bytes.data();
            char16_t all = 0;
            for (qsizetype i = 0; i < n; ++i) {
                // ORing all code units tests the whole line in one pass. The result exceeds 0xff
                // only if some unit does, and reaches 0x80 only if some byte is 8-bit; "café" is
                // one example.
                all |= p[i];
                o[i] = static_cast<char>(p[i]);
            }
            if (all > 0xff) {
                for (qsizetype i = 0; i < n; ++i)
                    if (p[i] > 0xff) return unit.ok = false;
            }
            unit.eightBit = all >= 0x80;
            unit.longest = LongestLine(unit.bytes);
            return true;
        }
        case Form::Other:
            // State is reset so nothing carries over from the previous line.
            encoder_.resetState();
            if (!encoder_.isValid()) return unit.ok = false;
            unit.bytes = encoder_.encode(*text);
            if (encoder_.hasError()) return unit.ok = false;
            break;
    }
    unit.eightBit = Contains8bit(unit.bytes);
    unit.longest = LongestLine(unit.bytes);
    return true;
}

bool TextTemplate::Encode(const QString& charset, const Encoding& how, Encoded& out) {
    if (!prepared_) return false;
    EncoderFor(charset);
    const qsizetype n = lines_.size();
    std::vector<Unit>& constants = constants_[charset];
    // The units for a character set are built once after each Prepare. A constant line that fails
    // conversion keeps ok false and fails every later Encode in that set.
    if (constants.size() != size_t(n)) {
        constants.assign(size_t(n), Unit());
        for (qsizetype i = 0; i < n; ++i) {
            if (variable_[size_t(i)]) continue;
            Unit& u = constants[size_t(i)];
            if (ConvertUnit(lines_[i], i + 1 < n, u)) u.qp = QuotedPrintableEncode(u.bytes);
        }
    }
    std::vector<Unit>& variables = variableUnits_;
    variables.resize(size_t(merged_.size()));
    bool eightBit = false;
    int longest = 0;
    qsizetype size = 0;
    for (qsizetype i = 0, k = 0; i < n; ++i) {
        Unit* u = &constants[size_t(i)];
        if (variable_[size_t(i)]) {
            u = &variables[size_t(k)];
            if (!ConvertUnit(merged_.value(k), i + 1 < n, *u)) return false;
            ++k;
        }
        if (!u->ok) return false;
        eightBit = eightBit || u->eightBit;
        longest = std::max(longest, u->longest);
        // Counts each line's bytes plus 2 for CR LF.
        size += u->bytes.size() + 2;
    }
    // An explicit encoding other than "none" wins: "print" gives quoted-printable, and any other
    // name gives base64. Otherwise quoted-printable is used when a line exceeds 998 bytes or 8-bit
    // data must be 7-bit. Example: encoding off and a 1200-byte line gives quoted-printable.
    enum { Raw, QuotedPrintable, Base64 } form = Raw;
    if (how.encodingOn && !how.encodingName.isEmpty() && how.encodingName != QLatin1String("none"))
        form = how.encodingName == QLatin1String("print") ? QuotedPrintable : Base64;
    else if (longest > 998 || (eightBit && how.sevenBitOnly))
        form = QuotedPrintable;

    QByteArray data;
    // A quarter more room is reserved to allow for quoted-printable growth.
    data.reserve(form == QuotedPrintable ? size + size / 4 + 16 : size);
    for (qsizetype i = 0, k = 0; i < n; ++i) {
        if (i > 0) data.append("\r\n", 2);
        const bool var = variable_[size_t(i)];
        const Unit& u = var ? variables[size_t(k++)] : constants[size_t(i)];
        // Quoted-printable is applied per line, with cached output for constant lines. Base64
        // encodes the joined bytes as a whole.
        if (form != QuotedPrintable)
            data.append(u.bytes);
        else if (var)
            AppendQuotedPrintable(u.bytes, data);
        else
            data.append(u.qp);
    }
    switch (form) {
        case QuotedPrintable:
            out = {data, "quoted-printable"};
            break;
        case Base64:
            out = {Base64Encode(data), "base64"};
            break;
        case Raw:
            out = {data, eightBit ? QByteArray("8bit") : QByteArray("7bit")};
            break;
    }
    return true;
}

}  // namespace mail
