// "flockpost-cli bounces": reads the bounce mailbox of the settings (or the
// account given as options), adds hard bounces, unsubscribe requests and
// repeated soft bounces to the exclusion list, prints what it found and
// writes the report "Logs/bounces.csv". Sends nothing.
#pragma once

#include <QString>
#include <QStringList>

#include "cli/Arguments.h"

#include "bounces/Pop3Mailbox.h"

namespace cli {

struct BouncesOptions : CommandOptions {
    bool deleteProcessed = false;
    QString reportPath;  // "" : the default report
    QString unsubscribeAddress;
    bool unsubscribeGiven = false;
    QByteArray trustCertificate;  // 64 hex digits, or empty
};

// Applies the options that follow "bounces" to `account` (filled from the
// settings before). The password is never taken from the command line.
BouncesOptions ParseBouncesArguments(const QStringList& args, bounces::MailboxAccount& account);

QString BouncesUsage();

// Runs the command; `args` are those after "bounces". It fails when the
// mailbox cannot be read or the results cannot be kept.
int BouncesMain(const QStringList& args);

}  // namespace cli
