// Creating, renaming and deleting groups: the group dialog's checks and what
// its OK and the Delete command do to the files.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

#include "groups/GroupDetails.h"
#include "groups/Outcome.h"
#include "groups/Progress.h"

namespace groups {

enum class GroupDialogMode { Add, Modify };

// The group dialog's input; `details.useDefault` is the tick box unticked.
struct GroupInput {
    QString name;
    GroupDetails details;
};

// The names of the groups in the data folder as their table files name them
// (the exclusion list's own table excepted).
QStringList ExistingGroupTables(const QString& folder);

// The group dialog's checks, in order: name given, not "Exclusion List",
// only allowed characters (typed or pasted), the identity when the group has
// its own, and no other group of that name in any letter case. In Modify mode
// `oldName` is the group being changed: keeping it (also a name of an earlier
// release that today's rule refuses) or changing only its letter case is
// allowed. Gives the first warning, with the control to focus.
std::optional<Message> CheckGroupInput(const QString& folder, GroupDialogMode mode,
                                       const GroupInput& input, const QString& oldName = {});

// What a finished group dialog hands to UpdateGroupList and
// UpdateExclusionList.
struct GroupChange {
    Outcome outcome;
    bool cancelled = false;  // an error closed the dialog as if cancelled
    QString oldPath;         // set when a group was given a new name
    QString newPath;         // the new group, or the new path of a renamed one
};

// The group dialog's OK after CheckGroupInput passed (it is run again here).
// Add: creates the table with the recipient fields and writes the details
// file. Modify: renames the table when the name changed (letter case counts)
// and writes the details under the (new) name; the old details file stays.
// Errors: "Error Creating Group\n" + description + " - " + number (cancelled);
// a details file that can't be written: the warning "Error saving Group
// Details.".
GroupChange AcceptGroup(const QString& folder, GroupDialogMode mode, GroupInput input,
                        const QString& oldName, const QDate& today);

// After the dialog: moves the exclusion entries to a new name, rewrites the
// catalogue from `rows` (the group list in its order).
Outcome ApplyGroupChange(const QString& folder, const QStringList& rows, const GroupChange& change);

// The Delete command's question.
QString DeleteGroupQuestion(const QString& group);
QString RemoveExclusionEntriesQuestion();

// Deletes the group's table (the engine refuses a file that is not a table)
// and its details file, removes its exclusion entries when asked, and rewrites
// the catalogue from `rows`. Errors: "DelGroup: ...".
Outcome DeleteGroup(const QString& folder, const QString& group, const QStringList& rows,
                    bool removeExclusionEntries, bool doubleByteSafe,
                    const ProgressFn& progress = {});

}  // namespace groups
