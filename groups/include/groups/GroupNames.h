// The rules for group names. A group's name is its table file's name, so the
// rules keep every name a plain file name inside the data folder.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace groups {

inline constexpr int kMaxGroupNameLength = 75;

// Letters a-z and A-Z, digits, space and hyphen.
bool IsGroupNameChar(QChar c);

// 1 to 75 allowed characters without leading or trailing spaces. Says nothing
// about "Exclusion List" (see IsReservedGroupName).
bool IsValidGroupName(const QString& name);

// A name that can stand as a table file's name in the data folder: not
// empty, no "/" or backslash, no "..", no control characters. Names of earlier
// releases ("My_List", "Q3 list (old)") pass; they break only today's rule
// for new names (IsValidGroupName) and are offered for rename.
bool IsSafeGroupFileName(const QString& name);

// A usable name that today's rule would not accept for a new group.
bool IsOldStyleGroupName(const QString& name);

// The group dialog's note on a name of an earlier release.
QString OldStyleNameNote();
// The status line shown while such a group is selected.
QString OldStyleNameHint(const QString& name);

// "Exclusion List", exactly, letter case included, and "Search Results" in
// any letter case (the search view's scratch table).
bool IsReservedGroupName(const QString& name);

// A name a command may send to or import into: IsSafeGroupFileName (so never
// a path) and neither "Exclusion List" nor "Search Results" in any letter case. Every command that
// takes a group name from its user checks it with this.
bool IsTargetGroupName(const QString& name);

// The information shown when a name holds anything else.
QString InvalidGroupCharsText();

// The first name of `existing` equal to `name` without regard to letter case,
// or an empty text.
QString FindNameIgnoringCase(const QStringList& existing, const QString& name);

}  // namespace groups
