// The catalogue "groups.lst": one line per group, the full path of its table
// file, in display order, lines ending in CR LF. Only the group name is taken
// from a line; the table is always looked for in the data folder.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "groups/Outcome.h"

namespace groups {

// The group a catalogue line stands for: the text after the line's last "/"
// or "\" without its last four characters. Names of earlier releases that
// today's rule refuses for new groups ("My_List") count; empty when the name
// is not safe as a file name (so a line can never point outside the data
// folder).
QString GroupNameFromLine(const QString& line);

// The non-empty lines of "groups.lst" in file order; none when it is missing.
QStringList ReadCatalogueLines(const QString& folder);

// The groups every chooser lists: catalogue lines whose table file exists in
// the data folder, by name, in file order.
QStringList CatalogueGroups(const QString& folder);

// A group's record count (deleted records included). Reads only the header:
// the count follows from the file size. Throws recbox::RecBoxError.
qint32 GroupRecordCount(const QString& folder, const QString& group);

struct GroupEntry {
    QString name;
    qint32 recordCount = 0;
};

struct GroupListing {
    QList<GroupEntry> groups;
    Outcome outcome;           // one error per damaged table that was skipped
    QStringList refusedLines;  // lines whose name is not safe as a file name
};

// The rows of the group lists. A table that can't be opened is reported as
// "LoadDBGroupsError: ..." and skipped; the groups after it still load and its
// line stays in the catalogue (see UpdateGroupList). Lines naming no safe file
// name are not listed but handed back in `refusedLines` for the caller to
// report (RefusedLinesText); the catalogue keeps them.
GroupListing LoadDBGroups(const QString& folder);

// The report of catalogue lines that name no usable group.
QString RefusedLinesText(const QStringList& lines);

// Rewrites "groups.lst" from the group list `rows` (names in list order):
// the row whose path equals oldPath is written as newPath; a path is written
// only when its table exists; a newPath not used up (a group just created) is
// written last. With no rows and no new group the catalogue is removed.
// Lines of the old catalogue for existing tables that the list doesn't hold
// (tables that failed to load), and lines whose name is not safe as a file
// name (kept byte for byte), stay after the row they followed. The file
// is replaced atomically; on failure the old one stays and the error is
// reported as "UpdateGroupList: ...".
Outcome UpdateGroupList(const QString& folder, const QStringList& rows, const QString& oldPath,
                        const QString& newPath);

}  // namespace groups
