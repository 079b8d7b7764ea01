// flockpost-cli's commands, one row each: the program finds the row its first
// word names and runs it; the help and the answer to an unknown command are
// made from the same rows.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <memory>

namespace cli {

struct Command {
    const char* name;     // the first word of the command line
    const char* summary;  // its line in "flockpost-cli --help"
    // Runs the command on the words after its name; returns the exit status
    // (cli/Errors.h).
    int (*run)(const QStringList& args);
    // The application object the command needs, made from the program's
    // arguments; null: a QCoreApplication.
    std::unique_ptr<QCoreApplication> (*application)(int& argc, char** argv) = nullptr;
};

// The text of "flockpost-cli --help": the usage line, one line per command
// and the exit statuses.
QString CommandsUsage();

// The whole program: answers the help, a missing or unknown command, or runs
// the command argv[1] names with its application object. Returns the exit
// status.
int RunCommandLine(int& argc, char** argv);

}  // namespace cli
