/*
 * Shared error helpers for the commands: a fixed prefix for messages on standard error, the
 * exit-status text that usage texts append, a check that the data folder exists, and a group test
 * that needs both a valid group name and an existing table file.
 */
#include "cli/Errors.h"

#include <QFileInfo>

#include "cli/Terminal.h"
#include "core/ProgramFolder.h"
#include "groups/Files.h"
#include "groups/GroupNames.h"

namespace cli {

namespace {

// Removes only one trailing slash, and leaves a lone "/" as it is so the root folder still prints.
QString WithoutSlash(QString folder) {
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

}  // namespace

QString ExitStatusText() {
    return QStringLiteral(
        "Exit status: 0 done, 1 failed, 2 bad arguments or no such group, 130 interrupted\n"
        "(Ctrl-C or SIGTERM).\n");
}

void PrintError(const QString& text) {
    Print(stderr, QStringLiteral("flockpost-cli: ") + text + QLatin1Char('\n'));
}

// Returns the bad-arguments status, so a caller can end with "return BadArguments(...)".
int BadArguments(const QString& command, const QString& error) {
    PrintError(error);
    Print(stderr, QStringLiteral("See flockpost-cli ") + command + QStringLiteral(" --help\n"));
    return kExitBadArguments;
}

std::optional<QString> DataFolder() {
    const QString& folder = core::ProgramFolder();
    // A missing path or a plain file both give nullopt, after the message has been printed.
    if (QFileInfo(folder).isDir()) return folder;
    PrintError(QStringLiteral("no data folder at ") + WithoutSlash(folder));
    return std::nullopt;
}

bool IsGroupOf(const QString& folder, const QString& name) {
    // The name is checked first, so an invalid group name fails without touching the disk.
    return groups::IsTargetGroupName(name) && QFileInfo(groups::TablePath(folder, name)).isFile();
}

QString NoGroupText(const QString& folder, const QString& name) {
    return QStringLiteral("no group \"") + name + QStringLiteral("\" in ") + WithoutSlash(folder);
}

}  // namespace cli
