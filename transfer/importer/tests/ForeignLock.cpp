/*
 * Takes a write lock on the whole file through an open-file-description lock, which conflicts even
 * with locks of the same process, and releases it by closing the descriptor.
 */
#include "ForeignLock.h"

#include <fcntl.h>
#include <unistd.h>

namespace transfer::importer::testing {

int LockLikeAnotherProgram(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Unlock(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace transfer::importer::testing
