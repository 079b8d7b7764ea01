#include "groups/Catalogue.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include "groups/Files.h"
#include "groups/GroupNames.h"
#include "recbox/RecBox.h"

namespace groups {

QString GroupNameFromLine(const QString& line) {
    qsizetype cut = std::max(line.lastIndexOf('/'), line.lastIndexOf('\\'));
    QString file = line.mid(cut + 1);
    if (file.size() < 4) return {};
    QString name = file.left(file.size() - 4);
    return IsSafeGroupFileName(name) ? name : QString();
}

QStringList ReadCatalogueLines(const QString& folder) {
    QFile file(CataloguePath(folder));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList lines;
    for (const QString& raw : text.split(QRegularExpression("\r\n|\n|\r"))) {
        if (!raw.isEmpty()) lines << raw;
    }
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
    recbox::RecBox db;
    db.StartDb(EnginePath(TablePath(folder, group)));
    const qint32 count = db.RecordCount();
    db.StopDb();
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
    out.outcome.ok = true;  // a skipped table doesn't stop the listing
    return out;
}

Outcome UpdateGroupList(const QString& folder, const QStringList& rows, const QString& oldPath,
                        const QString& newPath) {
    Outcome out;
    // Tables the list doesn't show but the catalogue names, keyed by the row
    // they followed ("" for the top).
    QHash<QString, QStringList> keptAfter;
    {
        QString previous;
        for (const QString& line : ReadCatalogueLines(folder)) {
            const QString name = GroupNameFromLine(line);
            if (name.isEmpty()) continue;
            const QString path = TablePath(folder, name);
            if (rows.contains(name)) {
                previous = name;
            } else if (path != oldPath && path != newPath && IsFile(path)) {
                keptAfter[previous] << path;
            }
        }
    }

    QStringList paths = keptAfter.value(QString());
    QString pending = newPath;
    for (const QString& name : rows) {
        QString path = TablePath(folder, name);
        if (!oldPath.isEmpty() && path == oldPath && !pending.isEmpty()) {
            path = pending;
            pending.clear();
        }
        if (IsFile(path)) paths << path;
        paths += keptAfter.value(name);
    }
    if (!pending.isEmpty() && IsFile(pending)) paths << pending;

    if (rows.isEmpty() && newPath.isEmpty() && paths.isEmpty()) {
        if (auto error = RemoveFile(CataloguePath(folder))) {
            out.Fail(ErrorText("UpdateGroupList: ", *error));
        }
        return out;
    }
    QByteArray bytes;
    for (const QString& p : paths) bytes += p.toUtf8() + "\r\n";
    if (auto error = WriteFileAtomically(CataloguePath(folder), bytes)) {
        out.Fail(ErrorText("UpdateGroupList: ", *error));
    }
    return out;
}

}  // namespace groups
