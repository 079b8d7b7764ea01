// The program's data folder and case-insensitive look-ups inside it.
#pragma once

#include <QString>

namespace core {

// The data folder, always ending in "/". Computed once, on first use:
//   1. $FLOCKPOST_HOME when set and not empty (created if missing);
//   2. the executable's folder when it already holds "ew.dat" (portable install);
//   3. ~/.local/share/flockpost/ (created 0700 if missing).
// Every data file of the program is addressed as ProgramFolder() + a relative name.
const QString& ProgramFolder();

// Replaces the cached folder (tests, and a caller that has already computed it).
// A missing final "/" is added.
void SetProgramFolder(const QString& folder);

// Runs the three rules above without caching; exeFolder is the executable's folder.
QString ComputeProgramFolder(const QString& exeFolder);

// The executable's folder without a final "/" ("/proc/self/exe" when no
// QCoreApplication exists yet).
QString ExecutableFolder();

// ProgramFolder() without its final "/": the default of the remembered folders.
QString ProgramFolderNoSlash();

// The path of `name` inside `folder`, matching an existing entry without regard to case
// ("logs" finds "Logs"). When nothing matches, folder + name as given. `folder` ends in "/".
QString ResolveNoCase(const QString& folder, const QString& name);

}  // namespace core
