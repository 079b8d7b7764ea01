/*
 * Wraps Hunspell for spell checking. The constructor loads a main dictionary (a ".dic" with its
 * ".aff" beside it) and adds the user dictionary's words in memory, and each call converts words
 * to the dictionary's own encoding. Words splits a text into spans, leaving out web and mail
 * addresses, IsMisspelt applies the options before asking the speller, and NextMisspelt joins the
 * two into a search from a position.
 */
#include "messages/Spelling.h"

#include <hunspell/hunspell.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

namespace messages {

namespace {
// Words cross into Hunspell in its dictionary's own encoding.
std::string ToDic(const Hunspell& h, const QString& word) {
    // The cast lets this helper, which takes the Hunspell by const reference, call
    // get_dict_encoding.
    const std::string enc = const_cast<Hunspell&>(h).get_dict_encoding();
    if (enc.empty() || QByteArray::fromStdString(enc).toUpper() == "UTF-8")
        return word.toStdString();
    QStringEncoder e(enc.c_str());
    // A codec name Qt does not know falls back to UTF-8 bytes, as an empty or UTF-8 encoding does.
    if (!e.isValid()) return word.toStdString();
    const QByteArray b = e(word);
    return b.toStdString();
}
QString FromDic(const Hunspell& h, const std::string& word) {
    const std::string enc = const_cast<Hunspell&>(h).get_dict_encoding();
    if (enc.empty() || QByteArray::fromStdString(enc).toUpper() == "UTF-8")
        return QString::fromStdString(word);
    QStringDecoder d(enc.c_str());
    if (!d.isValid()) return QString::fromStdString(word);
    return d(QByteArray::fromStdString(word));
}
QString AffFor(const QString& dic) {
    QString aff = dic;
    // "x.DIC" gives "x.aff", and a name without ".dic" simply gets ".aff" appended.
    if (aff.endsWith(QLatin1String(".dic"), Qt::CaseInsensitive)) aff.chop(4);
    return aff + QStringLiteral(".aff");
}
}  // namespace

QString SystemEnglishDictionary() {
    // Tried in this order of names, each in both folders; the first ".dic" that has its ".aff"
    // beside it wins.
    for (const char* name : {"en_US", "en_GB", "en_CA", "en_AU"}) {
        for (const char* dir : {"/usr/share/hunspell/", "/usr/share/myspell/dicts/"}) {
            const QString dic = QLatin1String(dir) + QLatin1String(name) + QStringLiteral(".dic");
            if (QFileInfo::exists(dic) && QFileInfo::exists(AffFor(dic))) return dic;
        }
    }
    return {};
}

QString ResolveMainDictionary(QString& setting, const QString& programFolder) {
    // The default is written back into the caller's setting. Since it does not end in ".dic", it
    // always falls through to the system dictionary.
    if (setting.trimmed().isEmpty()) setting = programFolder + QStringLiteral("fk_ae.dct");
    if (setting.endsWith(QLatin1String(".dic"), Qt::CaseInsensitive) &&
        QFileInfo::exists(setting) && QFileInfo::exists(AffFor(setting)))
        return setting;
    return SystemEnglishDictionary();
}

Speller::Speller(const QString& mainDic, const QString& userDic) : userDic_(userDic) {
    // An empty or missing path leaves h_ null, so Check accepts every word and Suggest returns
    // nothing.
    if (!mainDic.isEmpty() && QFileInfo::exists(mainDic)) {
        const QByteArray aff = QFile::encodeName(AffFor(mainDic));
        const QByteArray dic = QFile::encodeName(mainDic);
        h_ = std::make_unique<Hunspell>(aff.constData(), dic.constData());
    }
    QFile f(userDic_);
    // User words are loaded only when a main dictionary exists. Lines are split at LF and trimmed,
    // so CR LF files read cleanly, and each is read as UTF-8.
    if (h_ && f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QByteArray w = line.trimmed();
            if (!w.isEmpty()) h_->add(ToDic(*h_, QString::fromUtf8(w)));
        }
    }
}

Speller::~Speller() = default;

bool Speller::Check(const QString& word) const {
    // Ignored words match exactly, letter case included.
    if (!h_ || ignored_.contains(word)) return true;
    return h_->spell(ToDic(*h_, word));
}

QStringList Speller::Suggest(const QString& word) const {
    QStringList out;
    if (!h_) return out;
    for (const std::string& s : h_->suggest(ToDic(*h_, word))) out << FromDic(*h_, s);
    return out;
}

bool Speller::AddToUserDictionary(const QString& word) {
    // The word is accepted in memory even when writing it to the file then fails.
    if (h_) h_->add(ToDic(*h_, word));
    QFile f(userDic_);
    if (!f.open(QIODevice::Append)) return false;
    // One word a line; a file that does not end in a line end gets one first.
    QByteArray line;
    // A second handle reads the last byte, since the append handle is opened for writing only.
    if (f.size() > 0) {
        QFile r(userDic_);
        if (r.open(QIODevice::ReadOnly)) {
            r.seek(r.size() - 1);
            if (r.read(1) != "\n") line += "\r\n";
        }
    }
    line += word.toUtf8() + "\r\n";
    // True only when every byte was written and flushed.
    return f.write(line) == line.size() && f.flush();
}

void Speller::IgnoreAlways(const QString& word) {
    ignored_ << word;
}

QList<WordSpan> Words(const QString& text) {
    QList<WordSpan> out;
    static const QRegularExpression skip(QStringLiteral(R"((?:https?://|ftp://|www\.)\S+|\S+@\S+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Apostrophes, straight or curly, join letters, so "don't" and "rock'n'roll" are one word
    // each, while "dogs'" yields "dogs".
    static const QRegularExpression word(QStringLiteral(R"([\p{L}\p{N}]+(?:['’][\p{L}]+)*)"));
    QList<std::pair<qsizetype, qsizetype>> skipped;
    for (auto it = skip.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        skipped.append({m.capturedStart(), m.capturedEnd()});
    }
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        bool inside = false;
        for (const auto& [a, b] : skipped)
            if (m.capturedStart() >= a && m.capturedStart() < b) inside = true;
        if (!inside) out.append({m.capturedStart(), m.capturedLength()});
    }
    return out;
}

bool IsMisspelt(const Speller& speller, const QString& w, const SpellOptions& o) {
    bool digits = false, upper = false, lower = false;
    for (qsizetype i = 0; i < w.size(); ++i) {
        const QChar c = w.at(i);
        if (c.isDigit()) digits = true;
        // Capitals are counted only after the first character, so "Hello" is not mixed case.
        if (c.isUpper() && i > 0) upper = true;
        if (c.isLower()) lower = true;
    }
    if (digits) {
        if (o.ignoreNumbers) return false;
        bool allDigits = true;
        for (QChar c : w) allDigits = allDigits && c.isDigit();
        // With ignoreNumbers off, a word made only of digits still passes, while a word like
        // "abc123" goes on to the case checks and the speller.
        if (allDigits) return false;
    }
    // All upper case needs at least two characters, no lower-case letter and a capital first:
    // "NASA" and "N2" qualify, "A" does not.
    const bool allUpper = w.size() > 1 && !lower && w.at(0).isUpper();
    if (allUpper && o.ignoreUpperCase) return false;
    // Mixed case means a capital after the first character together with some lower-case letter,
    // as in "iPhone".
    if (!allUpper && upper && lower && o.ignoreMixedCase) return false;
    return !speller.Check(w);
}

WordSpan NextMisspelt(const Speller& speller, const QString& text, qsizetype from,
                      const SpellOptions& o) {
    // The whole text is split again on each call; a word that starts before `from` is skipped even
    // when it reaches past it.
    for (const WordSpan& s : Words(text)) {
        if (s.start < from) continue;
        if (IsMisspelt(speller, text.mid(s.start, s.length), o)) return s;
    }
    return {-1, 0};
}

}  // namespace messages
