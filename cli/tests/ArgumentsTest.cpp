// Every command reads its options through the same routine: the same answer
// to help, to an unknown option and to a password on the command line.
#include <gtest/gtest.h>

#include <functional>

#include "cli/BouncesCommand.h"
#include "cli/CheckServerCommand.h"
#include "cli/ExportCommand.h"
#include "cli/ImportCommand.h"
#include "cli/SendCommand.h"

namespace {

// One command's option parser, with whether its password refusal should point to --password-stdin.
struct Command {
    const char* name;
    bool offersPasswordStdin;
    std::function<cli::CommandOptions(const QStringList&)> parse;
};

// Each lambda converts the command's own result to CommandOptions, so one loop can compare the
// shared help, ok and error fields across all five commands.
const Command kCommands[] = {
    {"send", false,
     [](const QStringList& a) { return cli::CommandOptions(cli::ParseSendArguments(a)); }},
    {"import", false,
     [](const QStringList& a) { return cli::CommandOptions(cli::ParseImportArguments(a)); }},
    {"export", false,
     [](const QStringList& a) { return cli::CommandOptions(cli::ParseExportArguments(a)); }},
    {"bounces", true,
     [](const QStringList& a) {
         // This parser also fills an account object. A fresh default one is enough here, because
         // only the common answers are checked.
         bounces::MailboxAccount account;
         return cli::CommandOptions(cli::ParseBouncesArguments(a, account));
     }},
    {"check-server", true,
     [](const QStringList& a) {
         mail::SendSettings settings;
         return cli::CommandOptions(cli::ParseCheckServerArguments(a, settings));
     }},
};

TEST(CommandOptions, EveryCommandAnswersHelpUnknownOptionsAndPasswordsAlike) {
    for (const Command& c : kCommands) {
        // Tags every failure in this pass with the command's name.
        SCOPED_TRACE(c.name);
        const cli::CommandOptions help = c.parse({QStringLiteral("-h")});
        EXPECT_TRUE(help.help);

        const cli::CommandOptions unknown = c.parse({QStringLiteral("--shoe-size")});
        EXPECT_FALSE(unknown.ok);
        EXPECT_FALSE(unknown.help);
        EXPECT_EQ(unknown.error, QStringLiteral("unknown option \"--shoe-size\""));

        // The refusal text is identical for every command; the ": use --password-stdin" hint is
        // appended only where offersPasswordStdin is true.
        const cli::CommandOptions password = c.parse({QStringLiteral("--password=secret")});
        EXPECT_FALSE(password.ok);
        EXPECT_EQ(
            password.error,
            QStringLiteral("a password is never taken from the command line (others could "
                           "read it)") +
                (c.offersPasswordStdin ? QStringLiteral(": use --password-stdin") : QString()));

        const cli::CommandOptions noValue = c.parse({QStringLiteral("--filters")});
        // The --filters check runs only for send, import and export. For bounces and check-server
        // this test expects nothing either way.
        if (std::string(c.name) != "bounces" && std::string(c.name) != "check-server") {
            EXPECT_FALSE(noValue.ok);
            EXPECT_EQ(noValue.error, QStringLiteral("--filters needs a value"));
        }
    }
}

}  // namespace
