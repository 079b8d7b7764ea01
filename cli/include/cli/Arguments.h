// Reading flockpost-cli's command lines, and what the commands that read a
// password and stop on Ctrl-C share.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace cli {

// The value after the option args[i]: true with `out` set and `i` moved onto
// it; false when the option is the last word, with "OPTION needs a value" in
// `error` (when given).
inline bool TakeValue(const QStringList& args, qsizetype& i, QString& out, QString* error) {
    if (i + 1 >= args.size()) {
        if (error) *error = args[i] + QStringLiteral(" needs a value");
        return false;
    }
    out = args[++i];
    return true;
}

// What every command's options hold besides its own.
struct CommandOptions {
    bool help = false;  // -h or --help: print the usage and nothing else
    bool ok = false;    // every option was read
    QString error;      // why not
    bool passwordFromStdin = false;
    // Set by a command that reads a password with --password-stdin, so a
    // password given on the command line is answered with that option.
    bool offersPasswordStdin = false;
};

// What a command made of one option.
enum class OptionRead { Taken, Unknown, Failed };

// Reads `args`: "-h" or "--help" stops the reading with `o.help` set; every
// other word goes to `take(i)`, which reads the command's own option args[i]
// (moving `i` onto a value it takes) and returns Failed with `o.error` set
// when it is bad. An option that `take` does not know is refused, one that
// starts "--password" as a password on the command line, which others could
// read. Sets `o.ok` when every option was read.
void ReadOptions(const QStringList& args, CommandOptions& o,
                 const std::function<OptionRead(qsizetype& i)>& take);

// Answers the help or a bad option of `command`: prints `usage` on standard
// output for the help (returns kExitDone), or answers the error with
// BadArguments (returns kExitBadArguments). Returns -1 when the command is to
// run.
int AnswerHelpOrError(const CommandOptions& o, const QString& command, const QString& usage);

// The first line of standard input, without its line end.
QString ReadPasswordLine();

// From now on the first SIGINT or SIGTERM makes StopRequested() true (the
// command ends in order); a second one ends the process.
void CatchStopSignals();
bool StopRequested();

}  // namespace cli
