/*
 * Replaces a file's contents so the target holds either its old bytes or all of the new ones.
 * WriteFileAtomically writes a sibling ".new" file and flushes it. CommitReplacement then renames
 * it over the target and flushes the folder. Each reported failure comes back as a WriteError with
 * errno, the path concerned and the system's text for the code. Any failure after the scratch file
 * is opened also removes it.
 */
#include "core/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace core {
namespace {

// Flushes a file's or folder's data to disk; false (errno set) when that fails.
bool SyncPath(const QByteArray& path, bool folder) {
    // Opening the folder itself lets fsync persist the renamed entry; O_DIRECTORY makes the open
    // fail when the path is not a folder.
    const int fd =
        ::open(path.constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    // errno is saved before close, which may overwrite it, so callers see the fsync error.
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    // A bare name lives in the current folder and "/x" in the root: "data.txt" gives "." and "/x"
    // gives "/".
    if (slash < 0) return ".";
    if (slash == 0) return "/";
    return path.left(slash);
}

// Writes all of `bytes` to the descriptor; false (errno set) on a short write.
bool WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that moves no bytes would loop forever, so it is reported as EIO.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

QString WriteError::Text() const {
    return path + QStringLiteral(": ") + reason;
}

WriteError ErrnoWriteError(int code, const QString& path) {
    return {code, path, QString::fromLocal8Bit(std::strerror(code))};
}

std::optional<WriteError> CommitReplacement(const QString& finished, const QString& target) {
    const QByteArray from = QFile::encodeName(finished);
    const QByteArray to = QFile::encodeName(target);
    // Flushing before the rename keeps the target from ever naming a file whose data is not yet on
    // disk.
    if (!SyncPath(from, false)) return ErrnoWriteError(errno, finished);
    if (::rename(from.constData(), to.constData()) != 0) return ErrnoWriteError(errno, target);
    SyncPath(FolderOf(to), true);  // best effort: the rename itself is done
    return std::nullopt;
}

std::optional<WriteError> WriteFileAtomically(const QString& path, const QByteArray& bytes,
                                              FileAccess access) {
    QString target = path;
    mode_t mode = 0600;
    bool keepMode = false;
    if (access == FileAccess::AsBefore) {
        const QFileInfo info(path);
        // A link is followed to its real file, so the rename replaces that file and the link stays
        // a link.
        if (info.isSymLink() && info.exists()) target = info.canonicalFilePath();
        struct stat st {};
        if (::stat(QFile::encodeName(target).constData(), &st) == 0) {
            mode = st.st_mode & 07777;
            keepMode = true;
        } else {
            mode = 0666;  // less the umask, as for any new file
        }
    }
    const QString scratch = target + QStringLiteral(".new");
    const QByteArray scratchName = QFile::encodeName(scratch);
    const int fd = ::open(scratchName.constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return ErrnoWriteError(errno, scratch);
    // A stale scratch file keeps its old rights through O_TRUNC: set them.
    if ((access == FileAccess::OwnerOnly || keepMode) && ::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(scratchName.constData());
        return ErrnoWriteError(err, scratch);
    }
    // Write and flush errors name the target, while open and chmod errors name the scratch file.
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(scratchName.constData());
        return ErrnoWriteError(err, target);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(scratchName.constData());
        return ErrnoWriteError(err, target);
    }
    if (auto error = CommitReplacement(scratch, target)) {
        ::unlink(scratchName.constData());
        return error;
    }
    return std::nullopt;
}

}  // namespace core
