/*
 * Holds an INI file as a list of lines with their CR LF ends removed. Reads search these lines and
 * writes edit single lines, leaving the text of the others unchanged. A section runs from its
 * header to the next header line, and keys are looked up only in that range by case-insensitive
 * match on the trimmed name. ReadIniValue and WriteIniValue each load a fresh IniDocument, and
 * WriteIniValue saves it through WriteFileAtomically.
 */
#include "core/IniFile.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace core {
namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString TrimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

bool HasLineBreakOrNul(const QString& s) {
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0));
}

// The section name of a header line, or a null string when the line is no header.
QString HeaderName(const QString& line) {
    const QString t = TrimBlanks(line);
    // A line with "[" but no "]" still counts as a header, its name running to the end: "[ Mail ]"
    // gives "Mail".
    if (!t.startsWith(u'[')) return {};
    qsizetype close = t.indexOf(u']');
    if (close < 0) close = t.size();
    QString name = TrimBlanks(t.mid(1, close - 1));
    // An empty name becomes an empty, not null, string, because null means "no header"; "[]" is a
    // header named "". KeyName does the same for "=x".
    if (name.isNull()) name = QLatin1String("");
    return name;
}

// The key of a "key=value" line, or a null string when the line holds no "=".
QString KeyName(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) return {};
    QString key = TrimBlanks(line.left(eq));
    if (key.isNull()) key = QLatin1String("");
    return key;
}

QString CleanValue(const QString& raw) {
    QString v = TrimBlanks(raw);
    // Quotes go only after trimming and only as one outer pair: '  "a b"  ' gives 'a b', while
    // '"a' stays as it is.
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"')) v = v.mid(1, v.size() - 2);
    if (v.size() > kIniValueMaxChars) {
        qsizetype cut = kIniValueMaxChars;
        // When the 127th unit is the first half of a surrogate pair, the cut falls at 126.
        if (v[cut - 1].isHighSurrogate()) --cut;  // never split a character
        v.truncate(cut);
    }
    return v;
}

// UTF-8 (a leading byte-order mark is dropped). A file that is not valid UTF-8 comes from
// an earlier release written in Windows-1252; it is read as such, so no character is lost
// when the file is written back (in UTF-8).
QString DecodeSettingsText(const QByteArray& bytes) {
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    // Decoding with error tracking lets hasError tell whether the whole file was valid UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (!utf8.hasError()) return text;
    QStringDecoder legacy("windows-1252");
    if (legacy.isValid()) {
        text = legacy.decode(data);
        if (!legacy.hasError()) return text;
    }
    // Latin-1 maps every byte to a character, so this last fallback cannot fail.
    return QString::fromLatin1(data);
}

}  // namespace

bool IniEntryAllowed(const QString& section, const QString& key, const QString& value) {
    if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value))
        return false;
    if (section.contains(u']')) return false;
    // A key starting with "[" would read back as a section header.
    if (key.contains(u'=') || TrimBlanks(key).startsWith(u'[')) return false;
    if (TrimBlanks(key).isEmpty() || TrimBlanks(section).isEmpty()) return false;
    return true;
}

IniDocument::IniDocument(const QString& file) : file_(file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        // Only an existing file that cannot be opened blocks saving; a missing file is simply
        // empty.
        unreadable_ = QFileInfo::exists(file);
        return;
    }
    const QString text = DecodeSettingsText(f.readAll());
    lines_ = text.split(u'\n');
    // The final line break leaves an empty last item, which is dropped so each save does not add a
    // blank line.
    if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
    for (QString& l : lines_)
        if (l.endsWith(u'\r')) l.chop(1);
}

int IniDocument::FindSection(const QString& section) const {
    const QString wanted = TrimBlanks(section);
    for (int i = 0; i < lines_.size(); ++i) {
        const QString name = HeaderName(lines_[i]);
        if (!name.isNull() && name.compare(wanted, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

int IniDocument::SectionEnd(int header) const {
    int i = header + 1;
    while (i < lines_.size() && HeaderName(lines_[i]).isNull()) ++i;
    return i;
}

int IniDocument::FindKey(int header, const QString& key) const {
    const QString wanted = TrimBlanks(key);
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QString k = KeyName(lines_[i]);
        if (!k.isNull() && k.compare(wanted, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QString IniDocument::Value(const QString& section, const QString& key, const QString& def) const {
    const int header = FindSection(section);
    if (header < 0) return def;
    const int line = FindKey(header, key);
    if (line < 0) return def;
    const QString& l = lines_[line];
    const QString v = CleanValue(l.mid(l.indexOf(u'=') + 1));
    return v.isEmpty() ? def : v;
}

bool IniDocument::SetValue(const QString& section, const QString& key, const QString& value) {
    if (!IniEntryAllowed(section, key, value)) return false;
    int header = FindSection(section);
    if (header < 0) {
        lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines_.append(key + QLatin1Char('=') + value);
        return true;
    }
    const int line = FindKey(header, key);
    if (line >= 0) {
        const QString& old = lines_[line];
        // The key keeps its spelling from the file with its whitespace trimmed, and the value is
        // written without added quotes.
        lines_[line] = old.left(old.indexOf(u'=')).trimmed() + QLatin1Char('=') + value;
        return true;
    }
    int insertAt = SectionEnd(header);
    while (insertAt > header + 1 && TrimBlanks(lines_[insertAt - 1]).isEmpty()) --insertAt;
    lines_.insert(insertAt, key + QLatin1Char('=') + value);
    return true;
}

QByteArray IniDocument::Bytes() const {
    QByteArray out;
    for (const QString& l : lines_) {
        out += l.toUtf8();
        out += "\r\n";
    }
    return out;
}

bool IniDocument::Save() const {
    // WriteFileAtomically returns a value only on failure, so its negation means success.
    return !unreadable_ && !WriteFileAtomically(file_, Bytes());
}

QString ReadIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& def) {
    return IniDocument(file).Value(section, key, def);
}

bool WriteIniValue(const QString& file, const QString& section, const QString& key,
                   const QString& value) {
    IniDocument doc(file);
    if (!doc.SetValue(section, key, value)) return false;
    return doc.Save();
}

}  // namespace core
