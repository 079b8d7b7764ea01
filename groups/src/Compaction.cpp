/*
 * Rewrites a table file without its deleted records, either in place through the engine's own
 * compaction or by copying the live records into a fresh scratch table. CompactTable picks between
 * the two; RebuildDB does the copy and holds the source open for writing until CommitReplacement
 * has swapped the scratch file in. RebuildScratchPath supplies an unused temporary name beside the
 * table, and any failure removes that scratch file and is reported through the returned Outcome.
 */
#include "groups/Compaction.h"

#include <QString>
#include <vector>

#include "RecipientFields.h"
#include "groups/Files.h"
#include "groups/OpenTable.h"
#include "recbox/RecBox.h"

namespace groups {

namespace {

// Field names of tables this program knows, in the spelling they are created with.
std::string CanonicalName(const std::string& upper) {
    static const char* const kKnown[] = {"EmailAddress", "Group"};
    for (const char* k : kKnown) {
        // Field names from the engine are matched in upper case, here and in RebuildDB; a known
        // name comes back in its created spelling, so "GROUP" gives "Group".
        if (QString::fromLatin1(k).toUpper().toStdString() == upper) return k;
    }
    for (const auto& f : detail::RecipientFieldSpecs()) {
        if (QString::fromStdString(f.name).toUpper().toStdString() == upper) return f.name;
    }
    // An unknown field keeps the upper-case spelling it was read with.
    return upper;
}

}  // namespace

QString RebuildScratchPath(const QString& folder, const QString& name) {
    // Counts up from zero until a name is free: with Sales0.tmp present, "Sales" gives Sales1.tmp.
    // Only a regular file counts as taken.
    for (int n = 0;; ++n) {
        const QString path = FolderWithSlash(folder) + name + QString::number(n) + ".tmp";
        if (!IsFile(path)) return path;
    }
}

Outcome CompactTable(const QString& folder, const QString& name, const QString& extension,
                     bool doubleByteSafe, const QString& errorPrefix, const ProgressFn& progress) {
    // The rebuild reports errors under its own prefix, so errorPrefix goes unused on this path.
    if (doubleByteSafe) return RebuildDB(folder, name, extension, progress);
    Outcome out;
    recbox::RecBox db;
    if (progress) db.SetProgressChange([&](int16_t v) { progress(v, 100); });
    try {
        Report(progress, 0, 100);
        db.CompactDB(EnginePath(FolderWithSlash(folder) + name + extension));
        Report(progress, 0, 100);
    } catch (const std::exception& e) {
        out.Fail(ErrorText(errorPrefix, e));
    }
    return out;
}

Outcome RebuildDB(const QString& folder, const QString& name, const QString& extension,
                  const ProgressFn& progress) {
    Outcome out;
    const QString source = FolderWithSlash(folder) + name + extension;
    if (!IsFile(source)) return out;
    const QString scratch = RebuildScratchPath(folder, name);
    try {
        // Locked for writing until the rebuilt table has replaced it.
        OpenTable srcTable(EnginePath(source), recbox::Access::Write);
        recbox::RecBox& src = *srcTable;
        // A group gets the current recipient layout; another table keeps its fields.
        std::vector<detail::FieldSpec> fields;
        // Group tables, but not the exclusion list that is stored with the same extension, are
        // rebuilt with the current recipient fields; other tables keep their own fields, minus
        // DELETED.
        if (extension.compare(kTableExtension, Qt::CaseInsensitive) == 0 &&
            name != QLatin1String(kExclusionName)) {
            fields = detail::RecipientFieldSpecs();
        } else {
            for (const recbox::Fieldtype& f : src.Fields()) {
                if (f.Name == "DELETED") continue;
                fields.push_back({CanonicalName(f.Name), f.Fieldtype, f.Length});
            }
        }
        OpenTable dstTable;
        dstTable.Create(EnginePath(scratch), [&fields](recbox::RecBox& t, const std::string& p) {
            t.StartCreate();
            for (const auto& f : fields) t.AddField(f.name, f.type, f.width);
            t.CreateDb(p);
        });
        recbox::RecBox& dst = *dstTable;

        // Fields the source holds (an older layout may lack some).
        std::vector<std::string> copied;
        for (const auto& f : fields) {
            const std::string upper = QString::fromStdString(f.name).toUpper().toStdString();
            for (const recbox::Fieldtype& s : src.Fields()) {
                // Only fields present in both layouts are copied; a recipient field the older
                // source lacks is left unset in the rebuilt records.
                if (s.Name == upper) copied.push_back(f.name);
            }
        }

        const int32_t count = src.RecordCount();
        if (count > 0) {
            Report(progress, 0, count);
            src.MoveFirst();
            // The loop stops after handling the record on which EOF_ reports true. Progress is
            // reported every 50 records, so 120 records report at 50 and 100.
            for (int32_t i = 0;; ++i) {
                if (!src.Deleted()) {
                    dst.AddNew();
                    for (const std::string& f : copied) dst.SetField(f, src.Field(f));
                }
                if ((i + 1) % 50 == 0) Report(progress, i + 1, count);
                if (src.EOF_()) break;
                src.MoveNext();
            }
        }
        // The scratch table is closed before it replaces the source, and the source is closed only
        // afterwards, so it stays locked across the swap; an empty source is left as it is and its
        // scratch file is dropped.
        dstTable.Close();
        if (count == 0) {
            RemoveFile(scratch);
        } else if (auto error = core::CommitReplacement(scratch, source)) {
            throw ErrnoError(*error);
        }
        srcTable.Close();
        Report(progress, 0, count);
    } catch (const FileError& e) {
        RemoveFile(scratch);
        out.Fail(ErrorText("DB Compact Error : ", e));
    } catch (const std::exception& e) {
        RemoveFile(scratch);
        out.Fail(ErrorText("DB Compact Error : ", e));
    }
    return out;
}

}  // namespace groups
