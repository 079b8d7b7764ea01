// Filters over recipient records read straight from a group table: rule field
// names are the recipient labels ("Email Address", "WEB URL", ...), turned into
// the table's field names with CleanName.
#pragma once

#include "recbox/RecBox.h"
#include "transfer/FilterEvaluator.h"

namespace transfer {

// A binding by CleanName: compile the rules with its resolver, then read
// records with RecipientCursorRecord(box, *binding.columns). Labels CleanName
// does not know (e.g. "Full Name") read as empty.
TableBinding RecipientTableBinding();

// The current record of an open group table, read field by field on demand.
using RecipientCursorRecord = TableCursorRecord<recbox::RecBox>;

}  // namespace transfer
