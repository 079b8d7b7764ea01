// Fault injection for tests of the record engine; not for production use.
#pragma once

#include "recbox/Export.h"

namespace recbox::testing {

// Points at which CompactDB and SortDB call the replace hook while they
// rewrite a table.
enum ReplaceStep {
    kScratchCreated = 1,  // the scratch file exists, empty
    kHeaderWritten = 2,   // its header is written
    kHalfWritten = 3,     // about half of the records are written
    kAllWritten = 4,      // every record is written, not yet flushed to disk
    kScratchSynced = 5,   // the scratch file is on disk, the table untouched
    kRenamed = 6,         // the scratch file has replaced the table
};

// Installs a function called with each ReplaceStep (nullptr removes it). A
// test may end the process from it to simulate a crash at that point.
RECBOX_API void SetReplaceHook(void (*hook)(int step));

}  // namespace recbox::testing
