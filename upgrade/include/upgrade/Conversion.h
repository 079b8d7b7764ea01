// Turning the old lists into tables: each old group into a group table and a
// catalogue line, the old exclusion list into "Exclusion List.gdb".
//
// A conversion is safe to kill at any point and run again: a table is built
// under a scratch name beside its final one, flushed to disk, listed in the
// catalogue and only then given its name. A group whose table exists is done;
// one whose table doesn't is (re)built from scratch. So every recipient ends
// up in its table exactly once, and the old files are never changed.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <string>

#include "groups/Outcome.h"

namespace recbox {
class RecBox;
}

namespace upgrade {

// An old group found in the data folder.
struct OldGroup {
    QString name;  // the file name without its last four characters
    QString path;  // the old file
};

// Every "*.fkl" file in the folder (any letter case), in directory order.
QList<OldGroup> FindOldGroups(const QString& folder);

// The old exclusion list "rlist.fkr" (any letter case); empty when missing.
QString FindOldExclusionList(const QString& folder);

// True when "Exclusion List.gdb" exists in the folder (any letter case).
bool ExclusionTableExists(const QString& folder);

// Creates an empty table with the recipient fields in the converted widths
// (644-byte records): the same 21 fields and order as a group table, with
// narrower address, company and telephone fields. Throws recbox::RecBoxError.
void CreateConvertedGroupTable(recbox::RecBox& db, const std::string& path);

// The scratch file a table is built in before it gets its name.
QString ScratchPath(const QString& tablePath);

enum class GroupState {
    Converted,      // the table was built and listed
    AlreadyExists,  // a table of that name exists: skipped, nothing merged
    Skipped,        // not converted (damaged old file, unusable name, error)
};

struct GroupResult {
    GroupState state = GroupState::Skipped;
    int added = 0;            // recipients written to the new table
    groups::Outcome outcome;  // the messages to show, in order
};

// Converts one old group into folder + name + ".gdb". Each recipient is
// split with SplitName (salutation cut to 10 characters) and written with
// Title, FirstName, Initial, LastName, EmailAddress, Address1 (empty) and
// DateAdded (`today`); an address already in the new table (letter case and
// surrounding spaces aside) is left out. `added` runs after each recipient is
// written with the number so far. A write that fails abandons the group (its
// old file stays for another run) instead of listing a table with holes.
// Messages: the warning "Sorry, this group already exists in version 3
// format! ...", "AddNewDBUser: ...", "UpdateGroupList: ...", and a damaged
// file or unusable name.
GroupResult ConvertGroup(const QString& folder, const OldGroup& group, const QDate& today,
                         const std::function<void(int)>& added = {});

struct ExclusionResult {
    bool converted = false;
    int added = 0;
    groups::Outcome outcome;
};

// Builds "Exclusion List.gdb" from the old list at oldPath: one entry (trimmed
// address, "All Groups") per record that holds an address, duplicates kept.
// Refuses when the table exists already ("An Exclusion list already exists in
// version 3 format."). `added` as for ConvertGroup.
ExclusionResult ConvertExclusionList(const QString& folder, const QString& oldPath,
                                     const std::function<void(int)>& added = {});

}  // namespace upgrade
