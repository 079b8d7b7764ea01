// The exclusion list "Exclusion List.gdb": addresses that must not be mailed
// for one group (field "Group" = the group's name) or for every group ("All
// Groups"). Fields "EmailAddress" (75) and "Group" (200); the export writes
// them 100 and 255 wide.
#pragma once

#include "core/FixedNames.h"

#include <QHash>
#include <QList>
#include <QString>

#include "groups/Outcome.h"
#include "groups/Progress.h"

namespace groups {

using core::kAllGroups;
inline constexpr int kMaxExclusionRows = 32000;

struct ExclusionCheck {
    bool excluded = false;
    Outcome outcome;  // "CheckExclusionUser: ..." on an error (then not excluded)
};

// True when the list holds `email` (engine "=": case and surrounding spaces
// ignored) for `group` or for "All Groups" (both exactly, case included).
ExclusionCheck CheckExclusionUser(const QString& folder, const QString& email,
                                  const QString& group);

// Removes every entry whose group equals `group` without regard to case
// (never the "All Groups" entries unless so named), then compacts the list if
// anything went. Errors: "CleanExclusion: ...".
Outcome CleanExclusionList(const QString& folder, const QString& group, bool doubleByteSafe,
                           const ProgressFn& progress = {});

// After a group was given a new name: moves the entries of the old name (case
// ignored) to the new one. Does nothing unless both paths are set and differ.
// Errors: "UpdateExclusion: ...".
Outcome UpdateExclusionList(const QString& folder, const QString& oldPath, const QString& newPath);

struct ExclusionEntry {
    QString address;
    QString group;
    friend bool operator==(const ExclusionEntry&, const ExclusionEntry&) = default;
};

// Appends to the file (created when missing, fields 75 and 200) each entry
// the list does not hold yet by the window's duplicate test (same address and
// group, or the address for "All Groups", case ignored), holding the table
// for writing throughout so other programs wait. `added` gets, per entry,
// whether it went in. Nothing is ever removed or changed. Stops at the
// window's limit of 32,000 rows with its message. Errors: "Exclusionlist: ...".
Outcome AddExclusionEntries(const QString& folder, const QList<ExclusionEntry>& entries,
                            QList<bool>* added);

// The exclusion window's working copy: the rows in file order, changed in
// memory and written back whole by Save.
class ExclusionList {
  public:
    // Reads every record of the file (none when it is missing).
    // Errors: "Exclusionlist: ...".
    Outcome Load(const QString& folder);

    const QList<ExclusionEntry>& Rows() const { return rows_; }
    int Count() const { return int(rows_.size()); }
    bool IsFull() const { return rows_.size() >= kMaxExclusionRows; }

    // The duplicate test; both arguments upper-cased by the caller: a row with
    // the same address whose group is the same or "ALL GROUPS".
    bool Searchlist(const QString& upperEmail, const QString& upperGroup) const;

    // Appends a row. False (nothing added) when the list is full.
    bool Add(const ExclusionEntry& entry);
    // Removes the rows at these indices.
    void Remove(QList<int> indices);
    void Clear();

    // Replaces the file with the rows in order: a new table beside it, flushed,
    // renamed over the old. Widths 75 and 200, or 100 and 255 for the export.
    // A record that can't be written is skipped. On a failure to create or
    // replace the file the old file stays and the error comes back.
    Outcome Save(const QString& folder, bool exportWidths = false) const;

    // The list's tooltip: the row count and " Recipients".
    QString TooltipText() const;

  private:
    void Index(const ExclusionEntry& e, int delta);
    QList<ExclusionEntry> rows_;
    QHash<QString, int> pairs_;      // upper address + '\n' + upper group
    QHash<QString, int> allGroups_;  // upper address of "ALL GROUPS" rows
};

}  // namespace groups
