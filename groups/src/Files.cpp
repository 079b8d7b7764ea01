/*
 * Builds the paths of group files within a folder and wraps the POSIX calls the groups code uses:
 * existence checks, private files and folders, removal, flushing to disk, and a rename that does
 * not overwrite. Failures become FileError values through ErrnoError, which folds errno into a few
 * numbers and adds the system message. Paths pass through QFile::encodeName before reaching the
 * system or the engine.
 */
#include "groups/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace groups {

namespace {

// Flushes an open descriptor's data to disk.
bool SyncPath(const QByteArray& path, bool directory) {
    // Opened read-only, since fsync needs only a descriptor. A folder is opened the same way so
    // that a rename inside it can be made durable.
    int fd = ::open(path.constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QByteArray FolderOf(const QByteArray& path) {
    // Gives the parent of a path: "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
    int slash = path.lastIndexOf('/');
    if (slash < 0) return ".";
    if (slash == 0) return "/";
    return path.left(slash);
}

}  // namespace

QString FolderWithSlash(const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith('/')) f.chop(1);
    return f + '/';
}

QString TablePath(const QString& folder, const QString& group) {
    return FolderWithSlash(folder) + group + kTableExtension;
}

QString DetailsPath(const QString& folder, const QString& group) {
    return FolderWithSlash(folder) + group + kDetailsExtension;
}

QString CataloguePath(const QString& folder) {
    return FolderWithSlash(folder) + kCatalogueFile;
}

QString ExclusionPath(const QString& folder) {
    return FolderWithSlash(folder) + kExclusionTable;
}

QString GroupFromPath(const QString& path) {
    // Either separator is accepted and only the last extension is dropped: "/x/Sales.grp" gives
    // "Sales" and "a.b.c" gives "a.b".
    qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    QString file = path.mid(cut + 1);
    qsizetype dot = file.lastIndexOf('.');
    return dot < 0 ? file : file.left(dot);
}

std::string EnginePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool IsFile(const QString& path) {
    struct stat st {};
    // stat follows symbolic links, and a directory or other non-regular file counts as absent.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

FileError ErrnoError(int err, const QString& what) {
    int number = 75;  // path/file access error
    switch (err) {
        case ENOENT:
            number = 53;
            break;
        case ENOTDIR:
            number = 76;
            break;
        case EEXIST:
            number = 58;
            break;
        case ENOSPC:
        case EDQUOT:
            number = 61;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            number = 70;
            break;
        case EIO:
            number = 57;
            break;
        default:
            break;
    }
    return {number, what + ": " + QString::fromLocal8Bit(std::strerror(err))};
}

bool OpenPrivateForWriting(QFile& file, const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    file.setFileName(path);
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        // errno is set so that a caller reading it after a false return sees a failure.
        errno = EIO;
        return false;
    }
    return true;
}

bool MakePrivateFolder(const QString& path) {
    // An existing folder is accepted as it is. For a new one, only the last folder gets mode 0700.
    if (QFileInfo(path).isDir()) return true;
    if (!QDir().mkpath(path)) return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

FileError ErrnoError(const core::WriteError& error) {
    return ErrnoError(error.code, error.path);
}

std::optional<FileError> RenameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) {
        // The destination's folder is flushed so the rename survives a crash; a failure there is
        // ignored.
        SyncPath(FolderOf(b), true);
        return std::nullopt;
    }
    int err = errno;
    if (err == EEXIST) {
        // On a case-folding file system a case-only rename names the same file.
        struct stat sa {
        }, sb{};
        // The same device and inode mean both names reach one file, so the plain rename only
        // changes case.
        if (::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0 &&
            sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
            if (::rename(a.constData(), b.constData()) == 0) return std::nullopt;
            return ErrnoError(errno, to);
        }
        return ErrnoError(EEXIST, to);
    }
    if (err == EINVAL || err == ENOSYS) {
        // The file system can't refuse for us: check, then rename.
        if (IsFile(to)) return ErrnoError(EEXIST, to);
        if (::rename(a.constData(), b.constData()) == 0) return std::nullopt;
        return ErrnoError(errno, to);
    }
    return ErrnoError(err, from);
}

std::optional<FileError> FlushFile(const QString& path) {
    if (SyncPath(QFile::encodeName(path), false)) return std::nullopt;
    return ErrnoError(errno ? errno : EIO, path);
}

std::optional<FileError> RemoveFile(const QString& path) {
    // A file that is already gone counts as removed.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return std::nullopt;
    return ErrnoError(errno, path);
}

}  // namespace groups
