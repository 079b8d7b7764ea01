// Where the group files live in the data folder, and the file operations
// that keep them whole: every rewrite goes through core::WriteFileAtomically
// (or core::CommitReplacement for a file the engine wrote), so a crash or a
// full disk leaves either the old file or the new one, never a mix.
#pragma once

#include "core/FixedNames.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>
#include <string>

#include "core/AtomicFile.h"
#include "groups/Outcome.h"

namespace groups {

using core::kCatalogueFile;
using core::kDetailsExtension;
using core::kExclusionName;
using core::kExclusionTable;
using core::kTableExtension;

// The data folder with exactly one trailing "/".
QString FolderWithSlash(const QString& folder);
// folder + name + ".gdb"
QString TablePath(const QString& folder, const QString& group);
// folder + name + ".fkp"
QString DetailsPath(const QString& folder, const QString& group);
QString CataloguePath(const QString& folder);
QString ExclusionPath(const QString& folder);
// The file name without folder and extension: ".../Friends.gdb" gives Friends.
QString GroupFromPath(const QString& path);

// A path in the form the engine takes (bytes of the local file name coding).
std::string EnginePath(const QString& path);

bool IsFile(const QString& path);

// Opens path for writing, emptied, without following a symbolic link at its
// end; a new file is readable by its owner only (0600). False (with errno set)
// when that fails; file stays closed then.
bool OpenPrivateForWriting(QFile& file, const QString& path);

// Creates a folder (and its parents) that only its owner may enter (0700);
// an existing folder is left as it is. False when it can't be made.
bool MakePrivateFolder(const QString& path);

// Renames from to to, refusing (error 58) when to already exists as another
// file. A rename that only changes letter case on a case-folding file system
// is allowed.
std::optional<FileError> RenameNoReplace(const QString& from, const QString& to);

// Flushes a file's data (also what a shared mapping changed) to disk.
std::optional<FileError> FlushFile(const QString& path);

// Removes a file; a missing file is not an error.
std::optional<FileError> RemoveFile(const QString& path);

// The error of the last failed system call, numbered like the engine's file
// errors (53 not found, 58 exists, 61 disk full, 70 permission, 76 path, 57 I/O).
FileError ErrnoError(int err, const QString& what);

// The numbered error of a failed whole-file write (core::WriteFileAtomically,
// core::CommitReplacement, which every rewrite of a group file goes through).
FileError ErrnoError(const core::WriteError& error);

}  // namespace groups
