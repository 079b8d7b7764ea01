#include "groups/OpenTable.h"

namespace groups {

// The one place where a failure to close is swallowed. It is reached on the
// ways out that are not the end of the work: after an error, which is the one
// to report; on an early return, where the table was only read; and where a
// caller is done with a table whose outcome no longer depends on it (copies
// already written, a scratch table finished, a replaced table's lock). A
// destructor must not throw, and the engine only fails to close a table that
// is not open, which this checks first.
void OpenTable::CloseQuietly() noexcept {
    try {
        if (db_.DBOpen()) db_.StopDb();
    } catch (...) {
    }
}

}  // namespace groups
