/*
 * Dispatches the first command-line word to one of a fixed table of subcommands. When that word is
 * missing, is a help word or is unknown, it prints a usage list built from the table instead. Once
 * a command is found, it installs the table-lock notice, creates the Qt application object (a
 * command may supply its own factory), sets the application identity and runs the command with the
 * arguments after the command word.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/BouncesCommand.h"
#include "cli/CheckServerCommand.h"
#include "cli/Errors.h"
#include "cli/ExportCommand.h"
#include "cli/ImportCommand.h"
#include "cli/SendCommand.h"
#include "cli/Terminal.h"
#include "recbox/RecBox.h"

namespace cli {

namespace {

// Each entry gives the command word, its one-line summary and its entry point; only import also
// supplies a factory for the application object. The usage list follows this order.
const Command kCommands[] = {
    {"send", "mail a message to every recipient of a group", &SendMain},
    {"import", "add recipients from delimited text to a group", &ImportMain, &ImportApplication},
    {"export", "write a group or the exclusion list to delimited text", &ExportMain},
    {"check-server", "try the mail server settings without sending anything", &CheckServerMain},
    {"bounces", "add bounces and unsubscribe requests to the exclusion list", &BouncesMain},
};

bool IsHelp(const char* word) {
    return std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0 ||
           std::strcmp(word, "help") == 0;
}

}  // namespace

QString CommandsUsage() {
    qsizetype width = 0;
    // The longest name sets the column width, so the summaries line up: "check-server" has 12
    // characters, so "send" is padded to 12.
    for (const Command& c : kCommands) width = std::max(width, qsizetype(std::strlen(c.name)));
    QString text = QStringLiteral("Usage: flockpost-cli COMMAND [OPTIONS]\n");
    for (const Command& c : kCommands)
        text += QStringLiteral("  ") + QString::fromLatin1(c.name).leftJustified(width) +
                QStringLiteral("  ") + QString::fromUtf8(c.summary) + QLatin1Char('\n');
    return text +
           QStringLiteral("\"flockpost-cli COMMAND --help\" describes a command's options.\n") +
           ExitStatusText();
}

int RunCommandLine(int& argc, char** argv) {
    // Without a command word, usage goes to standard error and the status is bad arguments; an
    // explicit help word instead prints it to standard output with success.
    if (argc < 2) {
        Print(stderr, CommandsUsage());
        return kExitBadArguments;
    }
    if (IsHelp(argv[1])) {
        Print(stdout, CommandsUsage());
        return kExitDone;
    }
    const auto command =
        std::find_if(std::begin(kCommands), std::end(kCommands),
                     [&](const Command& c) { return std::strcmp(c.name, argv[1]) == 0; });
    if (command == std::end(kCommands)) {
        PrintError(QStringLiteral("unknown command \"") + QString::fromLocal8Bit(argv[1]) +
                   QLatin1Char('"'));
        Print(stderr, CommandsUsage());
        return kExitBadArguments;
    }
    // A table another program has in hand is waited for, with a word on why.
    recbox::RecBox::SetLockWaitNotice([](const std::string& table) {
        std::fprintf(stderr, "flockpost-cli: %s is in use by another program; waiting for it\n",
                     table.c_str());
    });
    // The application object must exist before QCoreApplication::arguments is read below; the
    // unique_ptr keeps it alive until the command has returned.
    const std::unique_ptr<QCoreApplication> app =
        command->application ? command->application(argc, argv)
                             : std::make_unique<QCoreApplication>(argc, argv);
    // The organisation and application names are set before the command runs, so anything in the
    // command that depends on them sees these values.
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane Flockpost"));
    // mid(2) drops the program path and the command word, so each command sees only its own
    // options.
    return command->run(QCoreApplication::arguments().mid(2));
}

}  // namespace cli
