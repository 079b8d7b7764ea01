#include "groups/Catalogue.h"

#include <QFile>
#include <QHash>

#include "groups/Files.h"
#include "groups/GroupNames.h"
#include "groups/OpenTable.h"
#include "recbox/RecBox.h"

namespace groups {

QString GroupNameFromLine(const QString& line) {
    qsizetype cut = std::max(line.lastIndexOf('/'), line.lastIndexOf('\\'));
    QString file = line.mid(cut + 1);
    if (file.size() < 4) return {};
    QString name = file.left(file.size() - 4);
    return IsSafeGroupFileName(name) ? name : QString();
}

namespace {

// The non-empty lines of "groups.lst" as bytes, line ends removed.
QList<QByteArray> ReadRawLines(const QString& folder) {
    QFile file(CataloguePath(folder));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') continue;
        if (i > start) lines << bytes.mid(start, i - start);
        if (i + 1 < bytes.size() && bytes[i] == '\r' && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    return lines;
}

// A line for display: control characters shown as "?".
QString Printable(QString line) {
    for (QChar& c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            c = u'?';
    }
    return line;
}

}  // namespace

QStringList ReadCatalogueLines(const QString& folder) {
    QStringList lines;
    for (const QByteArray& raw : ReadRawLines(folder)) lines << QString::fromUtf8(raw);
    return lines;
}

QStringList CatalogueGroups(const QString& folder) {
    QStringList names;
    for (const QString& line : ReadCatalogueLines(folder)) {
        const QString name = GroupNameFromLine(line);
        if (!name.isEmpty() && IsFile(TablePath(folder, name))) names << name;
    }
    return names;
}

qint32 GroupRecordCount(const QString& folder, const QString& group) {
    OpenTable db(EnginePath(TablePath(folder, group)));
    const qint32 count = db->RecordCount();
    db.Close();
    return count;
}

GroupListing LoadDBGroups(const QString& folder) {
    GroupListing out;
    for (const QString& name : CatalogueGroups(folder)) {
        try {
            out.groups.push_back({name, GroupRecordCount(folder, name)});
        } catch (const std::exception& e) {
            out.outcome.Fail(ErrorText("LoadDBGroupsError: ", e) + "\n\nGroup: " + name);
        }
    }
    for (const QString& line : ReadCatalogueLines(folder)) {
        if (GroupNameFromLine(line).isEmpty()) out.refusedLines << line;
    }
    out.outcome.ok = true;  // a skipped table doesn't stop the listing
    return out;
}

QString RefusedLinesText(const QStringList& lines) {
    QStringList shown;
    for (const QString& l : lines) shown << Printable(l);
    return QStringLiteral(
               "These lines of the group catalogue \"groups.lst\" name no group that can be "
               "used: a group name can't hold \"/\", \"\\\", \"..\" or control characters. "
               "They are not listed and are kept in the file as they are:\n\n") +
           shown.join(u'\n');
}

Outcome UpdateGroupList(const QString& folder, const QStringList& rows, const QString& oldPath,
                        const QString& newPath) {
    Outcome out;
    // Tables the list doesn't show but the catalogue names, keyed by the row
    // they followed ("" for the top).
    // Lines naming no safe file name are kept as they are, bytes and all.
    QHash<QString, QList<QByteArray>> keptAfter;
    {
        QString previous;
        for (const QByteArray& raw : ReadRawLines(folder)) {
            const QString name = GroupNameFromLine(QString::fromUtf8(raw));
            if (name.isEmpty()) {
                keptAfter[previous] << raw;
                continue;
            }
            const QString path = TablePath(folder, name);
            if (rows.contains(name)) {
                previous = name;
            } else if (path != oldPath && path != newPath && IsFile(path)) {
                keptAfter[previous] << path.toUtf8();
            }
        }
    }

    QList<QByteArray> paths = keptAfter.value(QString());
    QString pending = newPath;
    for (const QString& name : rows) {
        QString path = TablePath(folder, name);
        if (!oldPath.isEmpty() && path == oldPath && !pending.isEmpty()) {
            path = pending;
            pending.clear();
        }
        if (IsFile(path)) paths << path.toUtf8();
        paths += keptAfter.value(name);
    }
    if (!pending.isEmpty() && IsFile(pending)) paths << pending.toUtf8();

    if (rows.isEmpty() && newPath.isEmpty() && paths.isEmpty()) {
        if (auto error = RemoveFile(CataloguePath(folder))) {
            out.Fail(ErrorText("UpdateGroupList: ", *error));
        }
        return out;
    }
    QByteArray bytes;
    for (const QByteArray& p : paths) bytes += p + "\r\n";
    if (auto error = core::WriteFileAtomically(CataloguePath(folder), bytes)) {
        out.Fail(ErrorText("UpdateGroupList: ", ErrnoError(*error)));
    }
    return out;
}

}  // namespace groups
