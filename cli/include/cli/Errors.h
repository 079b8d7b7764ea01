// What every flockpost-cli command answers alike: its exit status, and the
// words for the errors the commands share.
#pragma once

#include <QString>

#include <optional>

namespace cli {

// The exit status of every command.
enum ExitStatus : int {
    kExitDone = 0,           // the command did what it was asked
    kExitFailed = 1,         // it could not (the server, a file, the run said why)
    kExitBadArguments = 2,   // the command line cannot be run as given, or names no group
    kExitInterrupted = 130,  // stopped by Ctrl-C (SIGINT) or SIGTERM
};

// The closing paragraph of every command's --help: the exit statuses.
QString ExitStatusText();

// Writes "flockpost-cli: TEXT" and a line end to standard error.
void PrintError(const QString& text);

// Answers options that cannot be run: the error, then where the usage of
// `command` is to be read. Returns kExitBadArguments.
int BadArguments(const QString& command, const QString& error);

// The data folder (core::ProgramFolder(), ending in "/"), or nothing when it
// is not a folder and could not be made one: then "no data folder at PATH"
// is written to standard error.
std::optional<QString> DataFolder();

// True when `name` is a group of `folder`: a name the commands may use
// (never a path, never the exclusion list) with its table in the folder.
bool IsGroupOf(const QString& folder, const QString& name);

// The words for a name that is no group of `folder` (see IsGroupOf):
// "no group "NAME" in FOLDER".
QString NoGroupText(const QString& folder, const QString& name);

}  // namespace cli
