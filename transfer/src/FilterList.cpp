/*
 * Holds an ordered list of rule texts and reads and writes them as list files. Adds are checked
 * for duplicates, and removals and moves by index ignore positions out of range. Files are written
 * as UTF-8 with a CR LF after every rule. Reading skips a UTF-8 byte order mark, falls back to
 * Latin-1, accepts CR, LF or CR LF line ends, and drops blank lines. Writing refuses a read-only
 * or non-file target, then writes through core::WriteFileAtomically.
 */
#include "transfer/FilterList.h"

#include "core/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace transfer {

bool FilterList::Contains(const QString& rule, int except) const {
    for (int i = 0; i < Size(); ++i) {
        // except skips the rule being edited; -1 matches no index, so every rule is compared.
        if (i != except && rules_.at(i) == rule) return true;
    }
    return false;
}

bool FilterList::Add(const QString& rule) {
    if (Contains(rule)) return false;
    rules_.append(rule);
    return true;
}

void FilterList::RemoveAt(int i) {
    if (i >= 0 && i < Size()) rules_.removeAt(i);
}

int FilterList::MoveUp(int i) {
    // At the first row or out of range, i comes back unchanged, so the caller's selection stays
    // put.
    if (i <= 0 || i >= Size()) return i;
    rules_.swapItemsAt(i, i - 1);
    return i - 1;
}

int FilterList::MoveDown(int i) {
    // At the last row or out of range nothing moves and i is returned as given.
    if (i < 0 || i >= Size() - 1) return i;
    rules_.swapItemsAt(i, i + 1);
    return i + 1;
}

QString FilterFileExtension(FilterFileKind kind) {
    return kind == FilterFileKind::Send ? QStringLiteral("gsf") : QStringLiteral("fkf");
}

QStringList ParseFilterListFile(const QByteArray& bytes) {
    QByteArrayView data(bytes);
    if (data.startsWith("\xEF\xBB\xBF")) data = data.sliced(3);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    // One invalid UTF-8 sequence makes the whole file read as Latin-1, so a file in a single-byte
    // encoding still loads.
    if (utf8.hasError()) text = QString::fromLatin1(data);

    QStringList rules;
    const QStringView all(text);
    qsizetype start = 0;
    // The loop exits through the break at the end of the text. Trace "a\r\n\r\nb\n": it reads "a",
    // "" (skipped) and "b", then an empty tail, and returns {a, b}.
    while (start <= all.size()) {
        qsizetype end = start;
        while (end < all.size() && all[end] != u'\r' && all[end] != u'\n') ++end;
        const QStringView line = all.sliced(start, end - start);
        // Kept lines are stored untrimmed; only the blank test trims.
        if (!line.trimmed().isEmpty()) rules.append(line.toString());
        if (end >= all.size()) break;
        // CR LF counts as one line end.
        start =
            end + ((all[end] == u'\r' && end + 1 < all.size() && all[end + 1] == u'\n') ? 2 : 1);
    }
    return rules;
}

QByteArray SerializeFilterList(const QStringList& rules) {
    QByteArray out;
    for (const QString& rule : rules) {
        out += rule.toUtf8();
        // The last rule also gets CR LF, so the file always ends with a line break.
        out += "\r\n";
    }
    return out;
}

bool ReadFilterListFile(const QString& path, QStringList* rules, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString();
        return false;
    }
    *rules = ParseFilterListFile(bytes);
    return true;
}

bool WriteFilterListFile(const QString& path, const QStringList& rules, QString* error) {
    const QFileInfo info(path);
    // The read-only attribute is the owner's write permission (root could write anyway).
    if (info.exists() && (!info.isFile() || !(info.permissions() & QFileDevice::WriteOwner))) {
        if (error) *error = QStringLiteral("The file is read-only.");
        return false;
    }
    const auto failure =
        core::WriteFileAtomically(path, SerializeFilterList(rules), core::FileAccess::AsBefore);
    // The reason comes from the failed atomic write.
    if (failure && error) *error = failure->reason;
    return !failure;
}

}  // namespace transfer
