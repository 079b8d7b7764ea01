// "flockpost-cli check-server": tries the mail server settings of the data
// folder (or the values given as options) and prints the report of the
// e-mail server dialog's "Test connection". Sends no message.
#pragma once

#include <QString>
#include <QStringList>

#include "cli/Arguments.h"

#include "mail/OutboundMessage.h"

namespace cli {

struct CheckServerOptions : CommandOptions {};

// Applies the options that follow "check-server" to `s` (filled from the
// settings before). The password is never taken from the command line.
CheckServerOptions ParseCheckServerArguments(const QStringList& args, mail::SendSettings& s);

// The text of "flockpost-cli check-server --help".
QString CheckServerUsage();

// Runs the command; `args` are those after "check-server". It fails when the
// server is not ready for sending.
int CheckServerMain(const QStringList& args);

}  // namespace cli
