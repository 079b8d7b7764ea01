// A table locked as another program would lock it while changing it: an
// advisory lock of an open file description of its own. (Kept out of the
// tests' own files: <fcntl.h> declares a struct the name of a namespace.)
#pragma once

namespace transfer::importer::testing {

// Locks the file at path for writing; the descriptor, or -1 on failure.
int LockLikeAnotherProgram(const char* path);
// Lets go of the lock (closes the descriptor).
void Unlock(int fd);

}  // namespace transfer::importer::testing
