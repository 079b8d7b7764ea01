// Group maintenance: sorting groups by a field, and checking and repairing a
// group (records whose address holds no "@" are taken out).
#pragma once

#include <QString>
#include <QStringList>

#include "groups/Outcome.h"
#include "groups/Progress.h"

namespace groups {

// The labels of the sort window, "Email Address" first and "Date Added" last.
QStringList SortFieldLabels();

// Sorts each group in order by the field the label names (the engine's
// SortDB: text without regard to case, dates by day; the file is rewritten
// and replaced whole). Stops at the first error, "Sort: " + description +
// " - " + number; the groups before it stay sorted. Progress 0..100 per group.
Outcome SortGroups(const QString& folder, const QStringList& groups, const QString& label,
                   const ProgressFn& progress = {});

struct RepairReport {
    int checked = 0;
    int damaged = 0;             // records taken out
    QStringList removed;         // what each removed record held as its address
    bool headerRebuilt = false;  // the header was damaged and written anew
    qint64 tornBytes = 0;        // an incomplete record at the end, taken out
    Outcome outcome;             // the finishing message, or "RepairError: ..."
};

// Checks every record of the group: one whose address holds no "@" is
// deleted and counted as damaged; then, only when something was deleted or an
// incomplete record ends the file (a torn tail, left by a crash while
// appending), the group is compacted, which drops both. A header the engine
// refuses (error 321 or 457) is written anew with the recipient fields,
// keeping every record, when the records then read as recipients; otherwise
// the file is left as it is. Every other record stays. The finishing message
// names the counts, the rebuilt header, the torn tail (its size and place)
// and the address text of each record taken out, so
// that nothing goes without the user seeing it. A pass keeps only a few
// megabytes of the table resident.
RepairReport RepairGroup(const QString& folder, const QString& group, bool doubleByteSafe,
                         const ProgressFn& progress = {});

}  // namespace groups
