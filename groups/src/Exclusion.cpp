/*
 * Maintains the exclusion list, a table of address and group pairs, both on disk and as an
 * in-memory working copy. The free functions work directly on the table: they test whether an
 * address is excluded for a group, delete or rename a group's entries, and append new entries
 * while skipping those already present. ExclusionList holds the window's rows alongside two
 * counted hash indexes that Index keeps in step through Add, Remove and Load. Save writes the rows
 * to a scratch table that then replaces the file.
 */
#include "groups/Exclusion.h"

#include <algorithm>

#include "groups/Compaction.h"
#include "groups/Files.h"
#include "groups/OpenTable.h"
#include "recbox/RecBox.h"

namespace groups {

namespace {

std::string Utf8(const QString& s) {
    return s.toStdString();
}

QString Text(const recbox::Value& v) {
    return QString::fromStdString(v.ToText());
}

}  // namespace

ExclusionCheck CheckExclusionUser(const QString& folder, const QString& email,
                                  const QString& group) {
    ExclusionCheck out;
    const QString path = ExclusionPath(folder);
    // With no list on disk, no one is excluded and the outcome stays successful.
    if (!IsFile(path)) return out;
    try {
        OpenTable db(EnginePath(path));
        bool found = db->FindFirst("EmailAddress", "=", Utf8(email));
        while (found) {
            const QString g = Text(db->Field("Group"));
            // The group must match exactly, case included, unless the entry names all groups.
            if (g == group || g == QLatin1String(kAllGroups)) {
                out.excluded = true;
                break;
            }
            found = db->FindNext();
        }
        db.Close();
    } catch (const std::exception& e) {
        out.excluded = false;
        out.outcome.Fail(ErrorText("CheckExclusionUser: ", e));
    }
    return out;
}

Outcome CleanExclusionList(const QString& folder, const QString& group, bool doubleByteSafe,
                           const ProgressFn& progress) {
    Outcome out;
    const QString path = ExclusionPath(folder);
    if (!IsFile(path)) return out;
    bool deleted = false;
    try {
        OpenTable db(EnginePath(path));
        if (db->RecordCount() > 0 && db->FindFirst("Group", "=", Utf8(group))) {
            // Every record of the group is marked deleted; the loop ends at the table's end or
            // when no further match is found.
            for (;;) {
                db->Delete();
                deleted = true;
                if (db->EOF_() || !db->FindNext()) break;
            }
        }
        db.Close();
    } catch (const std::exception& e) {
        out.Fail(ErrorText("CleanExclusion: ", e));
        return out;
    }
    // Deleted records still occupy the file, so the list is compacted after any deletion. A
    // failure earlier returns without compacting.
    if (deleted) {
        out = CompactTable(folder, kExclusionName, kTableExtension, doubleByteSafe,
                           "CleanExclusion: ", progress);
    }
    return out;
}

Outcome UpdateExclusionList(const QString& folder, const QString& oldPath, const QString& newPath) {
    Outcome out;
    const QString path = ExclusionPath(folder);
    // Nothing is done when either path is empty, both are equal, or there is no list. Records are
    // compared only by the group names taken from the paths, so "/a/Sales.grp" renames entries for
    // "Sales".
    if (oldPath.isEmpty() || newPath.isEmpty() || oldPath == newPath || !IsFile(path)) return out;
    const QString oldName = GroupFromPath(oldPath);
    const QString newName = GroupFromPath(newPath);
    try {
        OpenTable db(EnginePath(path));
        if (db->RecordCount() > 0 && db->FindFirst("Group", "=", Utf8(oldName))) {
            for (;;) {
                db->SetField("Group", Utf8(newName));
                if (db->EOF_() || !db->FindNext()) break;
            }
        }
        db.Close();
    } catch (const std::exception& e) {
        out.Fail(ErrorText("UpdateExclusion: ", e));
    }
    return out;
}

Outcome AddExclusionEntries(const QString& folder, const QList<ExclusionEntry>& entries,
                            QList<bool>* added) {
    Outcome out;
    if (added) *added = QList<bool>(entries.size(), false);
    if (entries.isEmpty()) return out;
    const QString path = ExclusionPath(folder);
    try {
        OpenTable db;
        if (!IsFile(path)) {
            db->StartCreate();
            db->AddField("EmailAddress", recbox::kText, 75);
            db->AddField("Group", recbox::kText, 200);
            try {
                db->CreateDb(EnginePath(path));
            } catch (const recbox::RecBoxError&) {
                if (!IsFile(path)) throw;  // another program created it meanwhile
            }
        }
        db.Open(EnginePath(path), recbox::Access::Write);
        ExclusionList present;  // only its duplicate test is used
        int32_t count = db->RecordCount();
        // Live records are loaded only to build the duplicate index. Each new entry is added to it
        // as well, so an entry repeated within entries is written once.
        if (count > 0) {
            db->MoveFirst();
            for (;;) {
                if (!db->Deleted())
                    present.Add({Text(db->Field("EmailAddress")), Text(db->Field("Group"))});
                if (db->EOF_()) break;
                db->MoveNext();
            }
        }
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ExclusionEntry& e = entries[i];
            // Addresses are trimmed before the test and before writing, and the test ignores case,
            // so " a@x " is skipped when "A@X" already exists for that group.
            if (present.Searchlist(e.address.trimmed().toUpper(), e.group.toUpper())) continue;
            // Once the list reports full, the remaining entries are not written and their flags
            // stay false.
            if (present.IsFull()) {
                out.Fail(
                    QStringLiteral("Exclusionlist: The maximum size of the Exclusion List "
                                   "(32,000 recipients) has been reached."));
                break;
            }
            db->AddNew();
            db->SetField("EmailAddress", Utf8(e.address.trimmed()));
            db->SetField("Group", Utf8(e.group));
            present.Add({e.address.trimmed(), e.group});
            if (added) (*added)[i] = true;
        }
        db.Close();
    } catch (const std::exception& e) {
        out.Fail(ErrorText("Exclusionlist: ", e));
    }
    return out;
}

// --- the window's working copy ---------------------------------------------

void ExclusionList::Index(const ExclusionEntry& e, int delta) {
    // Both indexes count occurrences under upper-case keys. Two rows a@x/Sales make pairs_ hold 2
    // under "A@X\nSALES", and removing one leaves 1. A count that falls to zero or below drops its
    // key.
    const QString address = e.address.toUpper();
    const QString group = e.group.toUpper();
    auto bump = [delta](QHash<QString, int>& h, const QString& key) {
        int& n = h[key];
        n += delta;
        if (n <= 0) h.remove(key);
    };
    bump(pairs_, address + '\n' + group);
    // An all-groups entry is also counted by address alone, which lets Searchlist match it against
    // any group.
    if (group == QLatin1String("ALL GROUPS")) bump(allGroups_, address);
}

Outcome ExclusionList::Load(const QString& folder) {
    Outcome out;
    Clear();
    const QString path = ExclusionPath(folder);
    if (!IsFile(path)) return out;
    try {
        OpenTable db(EnginePath(path));
        const int32_t count = db->RecordCount();
        if (count > 0) {
            // Rows are appended directly rather than through Add, so the size limit does not stop
            // loading; only the reservation is capped.
            rows_.reserve(std::min(count, kMaxExclusionRows));
            db->MoveFirst();
            for (;;) {
                ExclusionEntry e{Text(db->Field("EmailAddress")), Text(db->Field("Group"))};
                Index(e, +1);
                rows_.push_back(std::move(e));
                if (db->EOF_()) break;
                db->MoveNext();
            }
        }
        db.Close();
    } catch (const std::exception& e) {
        out.Fail(ErrorText("Exclusionlist: ", e));
    }
    return out;
}

// Both arguments are expected in upper case, to match the index keys.
bool ExclusionList::Searchlist(const QString& upperEmail, const QString& upperGroup) const {
    return pairs_.contains(upperEmail + '\n' + upperGroup) || allGroups_.contains(upperEmail);
}

bool ExclusionList::Add(const ExclusionEntry& entry) {
    if (IsFull()) return false;
    Index(entry, +1);
    rows_.push_back(entry);
    return true;
}

void ExclusionList::Remove(QList<int> indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    // Indices are sorted, made unique and removed from the highest down, so each removal leaves
    // the lower positions valid. For example, {3, 1, 3} removes row 3 and then row 1. Out-of-range
    // indices are ignored.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        if (*it < 0 || *it >= rows_.size()) continue;
        Index(rows_[*it], -1);
        rows_.removeAt(*it);
    }
}

void ExclusionList::Clear() {
    rows_.clear();
    pairs_.clear();
    allGroups_.clear();
}

Outcome ExclusionList::Save(const QString& folder, bool exportWidths) const {
    Outcome out;
    const QString prefix = exportWidths ? "ExclusionExport: " : "Exclusionlist: ";
    const QString target = ExclusionPath(folder);
    // exportWidths widens both fields and switches the error prefix. The file is replaced only
    // after every row has been tried.
    const QString scratch = RebuildScratchPath(folder, kExclusionName);
    try {
        OpenTable current;  // the list being replaced, locked until it is
        if (IsFile(target)) current.Open(EnginePath(target), recbox::Access::Write);
        OpenTable db;
        db.Create(EnginePath(scratch), [exportWidths](recbox::RecBox& t, const std::string& p) {
            t.StartCreate();
            t.AddField("EmailAddress", recbox::kText, exportWidths ? 100 : 75);
            t.AddField("Group", recbox::kText, exportWidths ? 255 : 200);
            t.CreateDb(p);
        });
        for (const ExclusionEntry& e : rows_) {
            try {
                db->AddNew();
                db->SetField("EmailAddress", Utf8(e.address));
                db->SetField("Group", Utf8(e.group));
            } catch (const recbox::RecBoxError&) {
                // A record that can't be written is skipped; the rest go on.
            }
        }
        db.Close();
        if (auto error = core::CommitReplacement(scratch, target)) throw ErrnoError(*error);
    } catch (const FileError& e) {
        RemoveFile(scratch);
        out.Fail(ErrorText(prefix, e));
    } catch (const std::exception& e) {
        RemoveFile(scratch);
        out.Fail(ErrorText(prefix, e));
    }
    return out;
}

QString ExclusionList::TooltipText() const {
    return QString::number(rows_.size()) + " Recipients";
}

}  // namespace groups
