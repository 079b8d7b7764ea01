/*
 * Converts the old list files into record-engine tables. ConvertGroup checks the group's name,
 * skips it when a table of that name exists in any letter case, and reads the old file. It then
 * builds the table under its scratch name, writing each distinct address once, appends the
 * catalogue line, and finally flushes the table and renames it without replacing anything. The
 * catalogue line is written before the rename, so a table that has its name is always listed; a
 * run killed in between leaves only the listing, and the next run rebuilds the table without
 * listing it twice. ConvertExclusionList follows the same scratch, flush and rename path, but
 * keeps duplicates and writes no catalogue line.
 */
#include "upgrade/Conversion.h"

#include "core/FixedNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "groups/GroupNames.h"
#include "groups/OpenTable.h"
#include "groups/Recipients.h"
#include "recbox/RecBox.h"
#include "upgrade/OldLists.h"

namespace upgrade {
namespace {

// A file of that name in the folder, matched without regard to letter case
// (compared whole: old names may hold "[" or "*", which a name filter would
// take as patterns).
bool ExistsNoCase(const QString& folder, const QString& fileName) {
    // Lists every plain, hidden and system file and compares each whole name, ignoring case, so
    // group "WORK" with ".gdb" matches "Work.GDB".
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& f : files) {
        if (f.compare(fileName, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// QString::toStdString yields UTF-8, which is the form the engine's SetField is given here.
std::string Utf8(const QString& s) {
    return s.toStdString();
}

// Flushes a finished file's data to disk before it is given its name.
std::optional<groups::FileError> SyncFile(const QString& path) {
    // encodeName gives the path in the file system's local encoding for the POSIX open call.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return groups::ErrnoError(errno, path);
    const bool ok = ::fsync(fd) == 0;
    // errno is saved before close, because close may overwrite it.
    const int err = errno;
    ::close(fd);
    if (!ok) return groups::ErrnoError(err, path);
    return std::nullopt;
}

// Gives a finished scratch table its name: flushed first, never over an
// existing file.
std::optional<groups::FileError> Commit(const QString& scratch, const QString& target) {
    // Data is flushed before the rename, so a table that has its final name already has its
    // records on disk. RenameNoReplace makes the commit fail rather than overwrite a table that
    // appeared meanwhile.
    if (auto error = SyncFile(scratch)) return error;
    return groups::RenameNoReplace(scratch, target);
}

// Appends the table's line to "groups.lst" unless a line names the group
// already (a run killed between this step and the rename wrote it). The file
// is rewritten whole and atomically, its old lines byte for byte.
std::optional<groups::FileError> ListInCatalogue(const QString& folder, const QString& group) {
    // Group names are compared ignoring case, so an existing line for "friends" stops "Friends"
    // from being listed again.
    for (const QString& line : groups::ReadCatalogueLines(folder)) {
        if (groups::GroupNameFromLine(line).compare(group, Qt::CaseInsensitive) == 0)
            return std::nullopt;
    }
    // The raw bytes are reread rather than the parsed lines, so every existing line is kept
    // exactly.
    QByteArray bytes;
    QFile old(groups::CataloguePath(folder));
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) return groups::ErrnoError(errno, old.fileName());
        bytes = old.readAll();
    }
    // A last line without a line end gets CRLF first: "…/Work.gdb" becomes "…/Work.gdb\r\n",
    // followed by the new line.
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += "\r\n";
    // The line holds the table's full path, not just the group name.
    bytes += groups::TablePath(folder, group).toUtf8() + "\r\n";
    if (auto error = core::WriteFileAtomically(groups::CataloguePath(folder), bytes))
        return groups::ErrnoError(*error);
    return std::nullopt;
}

// Added after the failure's own message whenever a group is abandoned.
QString NotConverted(const QString& group) {
    return QStringLiteral(
               "The group %1 was not converted; its old file is left as it was, so "
               "that it can be converted by another run.")
        .arg(group);
}

}  // namespace

QList<OldGroup> FindOldGroups(const QString& folder) {
    QList<OldGroup> out;
    const QDir dir(folder);
    // Matches "*.fkl" in any letter case, plain and hidden files only, so a folder named "x.fkl"
    // is not picked up. The results are sorted by name with case ignored.
    const QStringList files =
        dir.entryList({QStringLiteral("*") + kOldGroupSuffix}, QDir::Files | QDir::Hidden,
                      QDir::Name | QDir::IgnoreCase);
    // Cuts the four-character suffix whatever its case: "WORK.FKL" gives "WORK".
    for (const QString& f : files) out.push_back({f.left(f.size() - 4), dir.filePath(f)});
    return out;
}

QString FindOldExclusionList(const QString& folder) {
    const QDir dir(folder);
    const QStringList files =
        dir.entryList({QString::fromLatin1(kOldExclusionFile)}, QDir::Files | QDir::Hidden);
    // When several names differ only in letter case, the first one listed is used.
    return files.isEmpty() ? QString() : dir.filePath(files.front());
}

bool ExclusionTableExists(const QString& folder) {
    return ExistsNoCase(folder, QString::fromLatin1(groups::kExclusionTable));
}

void CreateConvertedGroupTable(recbox::RecBox& db, const std::string& path) {
    struct Field {
        const char* name;
        int16_t type;
        int16_t width;
    };
    // 21 fields whose widths add up to 643 bytes; with the engine's one-byte deletion flag that
    // makes the 644-byte record. Callers and the tests read the columns by position, so the order
    // matters.
    static const Field fields[] = {
        {"Title", recbox::kText, 10},     {"FirstName", recbox::kText, 30},
        {"LastName", recbox::kText, 30},  {"EmailAddress", recbox::kText, 75},
        {"Initial", recbox::kText, 10},   {"Address1", recbox::kText, 25},
        {"Address2", recbox::kText, 25},  {"City", recbox::kText, 20},
        {"State", recbox::kText, 20},     {"Zip", recbox::kText, 10},
        {"Country", recbox::kText, 25},   {"Company", recbox::kText, 20},
        {"JobTitle", recbox::kText, 20},  {"WEB", recbox::kText, 75},
        {"Telephone", recbox::kText, 20}, {"FAX", recbox::kText, 20},
        {"Field1", recbox::kText, 50},    {"Field2", recbox::kText, 50},
        {"Field3", recbox::kText, 50},    {"Field4", recbox::kText, 50},
        {"DateAdded", recbox::kDate, 8},
    };
    // The engine is told StartCreate, then each AddField, then CreateDb; the file exists only
    // after CreateDb.
    db.StartCreate();
    for (const Field& f : fields) db.AddField(f.name, f.type, f.width);
    db.CreateDb(path);
}

// "Friends.gdb" is built as "Friends.gdb.converting" beside it.
QString ScratchPath(const QString& tablePath) {
    return tablePath + QStringLiteral(".converting");
}

GroupResult ConvertGroup(const QString& folder, const OldGroup& group, const QDate& today,
                         const std::function<void(int)>& added) {
    GroupResult out;
    const QString oldFile = QFileInfo(group.path).fileName();
    // A name that IsSafeGroupFileName rejects, or one equal to the exclusion list's name ignoring
    // case, is refused before any file is touched.
    if (!groups::IsSafeGroupFileName(group.name) ||
        group.name.compare(QLatin1String(groups::kExclusionName), Qt::CaseInsensitive) == 0) {
        out.outcome.Fail(QStringLiteral("The old group file \"%1\" can't be converted: its name "
                                        "can't be used as a group name.")
                             .arg(oldFile));
        return out;
    }
    const QString target = groups::TablePath(folder, group.name);
    // Existence is checked before reading, so an existing table is never opened or merged into.
    if (ExistsNoCase(folder, group.name + groups::kTableExtension)) {
        out.state = GroupState::AlreadyExists;
        out.outcome.Warn(QStringLiteral(
            "Sorry, this group already exists in version 3 format! Please rename it from "
            "Flockpost if you wish to later update this Group."));
        return out;
    }
    // A damaged file ends the conversion before any scratch file is made; the state stays Skipped.
    const OldList old = ReadOldList(group.path);
    if (old.damaged) {
        out.outcome.Fail(QStringLiteral("The old group file \"%1\" is damaged: %2. It was not "
                                        "converted and is left as it was.")
                             .arg(oldFile, old.problem));
        return out;
    }

    // Build the table under its scratch name; a leftover of a killed run goes.
    const QString scratch = ScratchPath(target);
    groups::OpenTable db;
    // Records every failure the same way: added goes back to 0 because the table is thrown away,
    // and the table is closed before its scratch file is deleted.
    const auto abandon = [&](const QString& message) {
        out.outcome.Fail(message);
        out.outcome.Fail(NotConverted(group.name));
        out.added = 0;
        db.CloseQuietly();  // the failure is the message, not the close
        groups::RemoveFile(scratch);
    };
    // A scratch file left by a killed run is deleted so that Create starts from an empty name.
    groups::RemoveFile(scratch);
    try {
        db.Create(groups::EnginePath(scratch), CreateConvertedGroupTable);
    } catch (const recbox::RecBoxError& e) {
        abandon(groups::ErrorText(QStringLiteral("CreateGroup: "), e));
        return out;
    }
    // The day is converted once and written into every record.
    const recbox::OleDate dateAdded =
        recbox::OleDate::FromCivil(today.year(), today.month(), today.day());
    QSet<QString> seen;  // addresses as the engine's "=" compares them
    for (const OldRecipient& r : old.recipients) {
        const QString key = r.address.trimmed().toCaseFolded();
        if (seen.contains(key)) continue;
        groups::NameParts name;
        // An empty full name leaves every name part empty.
        if (!r.fullName.isEmpty()) name = groups::SplitName(r.fullName);
        try {
            db->AddNew();
            // Title is cut to 10 characters, the width of the Title field.
            db->SetField("Title", Utf8(name.title.left(10)));
            db->SetField("FirstName", Utf8(name.firstName));
            db->SetField("Initial", Utf8(name.initial));
            db->SetField("LastName", Utf8(name.lastName));
            db->SetField("EmailAddress", Utf8(r.address));
            db->SetField("Address1", std::string());
            db->SetField("DateAdded", dateAdded);
        } catch (const std::exception& e) {
            abandon(groups::ErrorText(QStringLiteral("AddNewDBUser: "), e));
            return out;
        }
        // The key is recorded only after its record is written.
        seen.insert(key);
        ++out.added;
        // The callback gets the running count 1, 2, 3 and so on.
        if (added) added(out.added);
    }
    db.CloseQuietly();  // every record is written: closing only lets the table go

    // Listing comes before the rename; ListInCatalogue skips a line that already names the group,
    // so a rerun after a kill here doesn't duplicate it.
    if (auto error = ListInCatalogue(folder, group.name)) {
        abandon(groups::ErrorText(QStringLiteral("UpdateGroupList: "), *error));
        return out;
    }
    if (auto error = Commit(scratch, target)) {
        abandon(groups::ErrorText(QStringLiteral("CreateGroup: "), *error));
        return out;
    }
    // This is the only place the state becomes Converted.
    out.state = GroupState::Converted;
    return out;
}

ExclusionResult ConvertExclusionList(const QString& folder, const QString& oldPath,
                                     const std::function<void(int)>& added) {
    ExclusionResult out;
    // Refuses before reading, so an existing table is never touched.
    if (ExclusionTableExists(folder)) {
        out.outcome.Fail(QStringLiteral("An Exclusion list already exists in version 3 format."));
        return out;
    }
    const OldList old = ReadOldList(oldPath);
    if (old.damaged) {
        out.outcome.Fail(QStringLiteral("The old exclusion list \"%1\" is damaged: %2. It was not "
                                        "converted and is left as it was.")
                             .arg(QFileInfo(oldPath).fileName(), old.problem));
        return out;
    }
    const QString target = groups::ExclusionPath(folder);
    const QString scratch = ScratchPath(target);
    groups::RemoveFile(scratch);
    try {
        groups::OpenTable db;
        // The table has two fields: EmailAddress, 75 wide, and Group, 200 wide.
        db.Create(groups::EnginePath(scratch), [](recbox::RecBox& t, const std::string& p) {
            t.StartCreate();
            t.AddField("EmailAddress", recbox::kText, 75);
            t.AddField("Group", recbox::kText, 200);
            t.CreateDb(p);
        });
        // There is no duplicate check: "spam@…" and "Spam@…" each get an entry.
        for (const OldRecipient& r : old.recipients) {
            db->AddNew();
            db->SetField("EmailAddress", Utf8(r.address));
            db->SetField("Group", std::string(core::kAllGroups));
            ++out.added;
            if (added) added(out.added);
        }
        // Close sits inside the try, so an exception it throws is handled like a failed write.
        db.Close();
    } catch (const std::exception& e) {
        // db is declared inside the try, so it is destroyed before this handler deletes the
        // scratch file.
        groups::RemoveFile(scratch);
        out.added = 0;
        out.outcome.Fail(groups::ErrorText(QStringLiteral("ConvertExclusionList: "), e));
        return out;
    }
    // The exclusion table gets no catalogue line; only the rename remains.
    if (auto error = Commit(scratch, target)) {
        groups::RemoveFile(scratch);
        out.added = 0;
        out.outcome.Fail(groups::ErrorText(QStringLiteral("ConvertExclusionList: "), *error));
        return out;
    }
    out.converted = true;
    return out;
}

}  // namespace upgrade
