// "flockpost-cli send": its options, the outbound message they describe,
// filled the way the Send command and the Prepare to Send dialog fill it, and
// the send run on it.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "cli/Arguments.h"
#include "mail/OutboundMessage.h"

namespace settings {
struct AppSettings;
}

namespace cli {

struct SendOptions {
    QString group;
    QString messageFile;  // --message FILE.fkx
    std::optional<QString> subject;
    QString bodyFile;
    QString htmlFile;
    QStringList attachments;
    bool bulk = false;
    bool dsn = false;
    bool partial = false;
    int partialStart = 0;
    int partialEnd = 0;
    QString blockFile;
    QString filtersFile;
    std::optional<QDate> addedAfter;
    std::optional<QDate> addedBefore;
    QString dryRunDir;
    bool sync = false;
    int connections = 0;           // --connections N (1..16); 0: the settings' "Connections"
    QByteArray trustCertificate;   // --trust-certificate: 64 lower-case hex digits
    QString retryJournal;          // --retry-failed JOURNAL
    bool resume = false;           // --resume: continue the group's interrupted run
    bool resendUncertain = false;  // --resend-uncertain (with --resume)
};

// The options of "send" (help, ok and error as for every command).
struct ParseResult : CommandOptions {
    SendOptions options;
};

// Reads the arguments that follow "send".
ParseResult ParseSendArguments(const QStringList& args);

// The text of "flockpost-cli send --help".
QString SendUsage();

// The whole command; `args` are those after "send". Runs the send run as the
// sending window does, with Ctrl-C as an orderly stop.
int SendMain(const QStringList& args);

// --retry-failed: reads the journal, takes its group when --group was not
// given (refusing a different one), and returns the lower-cased addresses to
// mail again in `only` (empty when the journal lists nobody). False with a
// message for the user.
bool ResolveRetry(SendOptions& o, QSet<QString>* only, QString* error);

// Fills `m` from the settings, the group's sender identity and the options,
// with the routines the Send command and the Prepare to Send dialog use.
// False with a message for the user when the options cannot be sent as given
// (missing group, file or sender, no server, tokens in a bulk message ...).
// `warning` (may be null) receives the notice that the group's own details
// lack an address and the program's identity is used.
bool PrepareOutbound(const SendOptions& o, const settings::AppSettings& settings,
                     const QString& programFolder, mail::OutboundMessage& m, QString* error,
                     QString* warning = nullptr);

}  // namespace cli
