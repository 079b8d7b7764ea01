// Compaction: every deletion of recipients or exclusion entries is followed
// by rewriting the table without its deleted records.
#pragma once

#include <QString>

#include "groups/Outcome.h"
#include "groups/Progress.h"

namespace groups {

// Compacts folder + name + extension. With doubleByteSafe off, the engine's
// CompactDB (progress 0..100 from its ProgressChange); its errors come back as
// errorPrefix + description + " - " + number. With it on, RebuildDB.
// The table must not be open in any engine object.
Outcome CompactTable(const QString& folder, const QString& name, const QString& extension,
                     bool doubleByteSafe, const QString& errorPrefix,
                     const ProgressFn& progress = {});

// Rebuilds a table field by field into a scratch file folder + name + n +
// ".tmp" (the smallest free n), leaving out deleted records: a group gets the
// current recipient fields and widths, any other table keeps its own fields.
// The scratch file is flushed and then renamed over the table, so the table
// is never missing or half-written; on any error (including one thrown by
// `progress`) the scratch file is removed, the table stays as it was and the
// error comes back as "DB Compact Error : " + description + " - " + number.
// A missing table is left alone. Progress: maximum = record count, value every
// 50 records.
Outcome RebuildDB(const QString& folder, const QString& name, const QString& extension,
                  const ProgressFn& progress = {});

// The scratch file name RebuildDB would use now.
QString RebuildScratchPath(const QString& folder, const QString& name);

}  // namespace groups
