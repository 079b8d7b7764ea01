#include "groups/Maintenance.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <stdexcept>

#include "groups/Compaction.h"
#include "groups/Files.h"
#include "groups/OpenTable.h"
#include "groups/layout/RecipientLayout.h"
#include "recbox/Errors.h"
#include "recbox/RecBox.h"

namespace groups {

QStringList SortFieldLabels() {
    QStringList out;
    for (const auto& f : layout::FieldLabels()) {
        const QString label = QString::fromLatin1(f.label);
        if (label != QLatin1String("Group Name")) out << label;
    }
    return out;
}

Outcome SortGroups(const QString& folder, const QStringList& groups, const QString& label,
                   const ProgressFn& progress) {
    Outcome out;
    const std::string field = layout::CleanName(label.toStdString());
    for (const QString& group : groups) {
        recbox::RecBox db;
        try {
            Report(progress, 0, 100);
            db.SetProgressChange([&progress](int16_t v) { Report(progress, v, 100); });
            db.SortDB(EnginePath(TablePath(folder, group)), field);
            Report(progress, 0, 100);
        } catch (const std::exception& e) {
            out.Fail(ErrorText(QStringLiteral("Sort: "), e));
            return out;
        }
    }
    return out;
}

namespace {

// Writes the recipient header over a group whose header the engine refuses,
// on a copy first: the copy replaces the group only when its first records
// read as recipients (a flag of 0 or 1 and an address with "@"). False, with
// the group untouched, otherwise.
bool RebuildGroupHeader(const QString& folder, const QString& group) {
    const QString path = TablePath(folder, group);
    const QString copy = RebuildScratchPath(folder, group);
    QTemporaryDir patternDir;
    if (!patternDir.isValid()) throw std::runtime_error("no room for a scratch table");
    recbox::RecBox pattern;
    const std::string patternPath = EnginePath(patternDir.filePath(QStringLiteral("Pattern.gdb")));
    layout::CreateGroupTable(pattern, patternPath);
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) throw std::runtime_error("the group could not be copied");
    bool fits = false;
    try {
        OpenTable table;
        recbox::RecBox& db = *table;
        db.ReplaceHeader(EnginePath(copy), patternPath);
        table.Open(EnginePath(copy));
        const int probe = std::min(db.RecordCount(), 100);
        int sound = 0;
        for (int i = 0; i < probe; ++i) {
            db.SetRecord(i);
            const auto flag = std::get<uint8_t>(db.Field(1).Stored());
            if ((flag == 0 || flag == 1) &&
                db.Field("EmailAddress").ToText().find('@') != std::string::npos)
                ++sound;
        }
        table.Close();
        fits = probe == 0 || sound * 2 >= probe;
        if (fits) {
            if (auto error = core::CommitReplacement(copy, path))
                throw std::runtime_error(ErrnoError(*error).description.toStdString());
        }
    } catch (...) {
        QFile::remove(copy);
        throw;
    }
    if (!fits) QFile::remove(copy);
    return fits;
}

}  // namespace

RepairReport RepairGroup(const QString& folder, const QString& group, bool doubleByteSafe,
                         const ProgressFn& progress) {
    RepairReport r;
    const QString path = TablePath(folder, group);
    int count = 0;
    try {
        OpenTable table;
        recbox::RecBox& db = *table;
        try {
            table.Open(EnginePath(path));
        } catch (const recbox::RecBoxError& e) {
            if (e.Number() != recbox::err::kInvalidFileFormat &&
                e.Number() != recbox::err::kDuplicateKey)
                throw;
            if (!RebuildGroupHeader(folder, group)) {
                r.outcome.Fail(QStringLiteral("RepairError: The header of ") + group +
                               QStringLiteral(" is damaged and its records don't read as "
                                              "recipients; the group was left as it is. - ") +
                               QString::number(e.Number()));
                return r;
            }
            r.headerRebuilt = true;
            table.Open(EnginePath(path));
        }
        count = db.RecordCount();
        // Bytes after the last whole record: a record torn by a crash while
        // it was being appended.
        const qint64 header = 6 + 54 * (qint64(db.FieldCount()) + 1);
        r.tornBytes = QFileInfo(path).size() - header - qint64(count) * db.RecordLength();
        if (r.tornBytes < 0) r.tornBytes = 0;
        if (count > 0) {
            Report(progress, 0, count);
            db.MoveFirst();
            for (int i = 0; i < count; ++i) {
                if (i > 0) db.MoveNext();
                ++r.checked;
                if (!db.Deleted()) {
                    const std::string address = db.Field("EmailAddress").ToText();
                    if (address.find('@') == std::string::npos) {
                        db.Delete();
                        ++r.damaged;
                        r.removed << QString::fromUtf8(address.data(), qsizetype(address.size()));
                    }
                }
                if (i % 1024 == 1023 || i + 1 == count) Report(progress, i + 1, count);
            }
        }
        table.Close();
    } catch (const std::exception& e) {
        r.outcome.Fail(ErrorText(QStringLiteral("RepairError: "), e));
        return r;
    }
    if (r.damaged > 0 || r.tornBytes > 0) {
        // The engine's compaction needs a record; the rebuild takes an empty table.
        const bool rebuild = doubleByteSafe || count == 0;
        const Outcome compacted =
            CompactTable(folder, group, QLatin1String(kTableExtension), rebuild,
                         QStringLiteral("RepairError: "), rebuild ? ProgressFn{} : progress);
        if (!compacted.ok) {
            r.outcome = compacted;
            return r;
        }
    }
    QString text = QStringLiteral("Finished Checking ") + group + QStringLiteral("\n\n") +
                   QString::number(r.checked) + QStringLiteral(" Recipients were checked.\n") +
                   QString::number(r.damaged) +
                   QStringLiteral(" Recipients were damaged and deleted.");
    if (r.headerRebuilt) {
        text += QStringLiteral(
            "\n\nThe group's header was damaged and has been written anew; its records were "
            "kept.");
    }
    if (r.tornBytes > 0) {
        text += QStringLiteral(
                    "\n\nAn incomplete record at the end of the file (%1 bytes after record %2) "
                    "could not be read and was taken out.")
                    .arg(r.tornBytes)
                    .arg(count);
    }
    if (!r.removed.isEmpty()) {
        QStringList shown = r.removed.mid(0, 20);
        for (QString& s : shown)
            if (s.trimmed().isEmpty()) s = QStringLiteral("(no address)");
        text += QStringLiteral("\n\nTaken out (address as stored):\n") + shown.join('\n');
        if (r.removed.size() > 20)
            text += QStringLiteral("\n... and %1 more").arg(r.removed.size() - 20);
    }
    r.outcome.Inform(text);
    return r;
}

}  // namespace groups
