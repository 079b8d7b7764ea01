// The one way the program writes a whole file.
//
// WriteFileAtomically never leaves a half-written file behind: the bytes go to
// a scratch file in the same folder (the target's name + ".new"), which is
// flushed to disk (fsync) and then renamed over the target, after which the
// folder entry is flushed too. On any failure (folder not writable, disk
// full, file size limit, rename refused) the scratch file is removed, the old
// file is left untouched byte for byte, and an error naming the cause comes
// back. A crash part-way leaves at most a stale "<name>.new" next to an intact
// old file; the next write replaces it.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace core {

// Why a whole-file write failed.
struct WriteError {
    int code = 0;    // the errno value of the failed step
    QString path;    // the file that step concerned (the target or its scratch file)
    QString reason;  // the system's text for `code`, e.g. "No space left on device"

    // path + ": " + reason
    QString Text() const;
};

// Who may read the written file.
enum class FileAccess {
    OwnerOnly,  // mode 0600, whatever the old file had (settings, logs, data files)
    AsBefore,   // the old file's permissions; a new file gets the usual 0666 less the
                // umask. A symbolic link is followed and its target replaced.
};

// Writes `bytes` over `path` as described at the top of this file. Empty on
// success; otherwise the error, and the old file is unchanged.
std::optional<WriteError> WriteFileAtomically(const QString& path, const QByteArray& bytes,
                                              FileAccess access = FileAccess::OwnerOnly);

// The second half of WriteFileAtomically, for a scratch file written by
// someone else (the record engine): flushes `finished` to disk, renames it
// over `target` and flushes the folder entry. On failure `target` is unchanged
// (and `finished` is left for the caller to remove).
std::optional<WriteError> CommitReplacement(const QString& finished, const QString& target);

// The error for an errno value concerning `path`.
WriteError ErrnoWriteError(int code, const QString& path);

}  // namespace core
