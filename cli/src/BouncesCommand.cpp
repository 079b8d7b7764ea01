#include "cli/BouncesCommand.h"

#include "cli/Arguments.h"
#include "cli/Errors.h"
#include "cli/Terminal.h"
#include "core/FixedNames.h"

#include "bounces/BounceSettings.h"
#include "sendrun/Certificates.h"
#include "settings/AppSettings.h"

namespace cli {

QString BouncesUsage() {
    const QString text = QStringLiteral(
        "Usage: flockpost-cli bounces [OPTIONS]\n"
        "Reads the bounce mailbox of the settings over POP3 (STLS when the server offers\n"
        "it, or POP3S), recognises bounces and unsubscribe requests, and adds hard\n"
        "bounces, unsubscribe requests and addresses that bounced softly in 3 checks in a\n"
        "row to the exclusion list, for the group the message went to (else \"All\n"
        "Groups\"). Nothing is sent and nothing is taken off any list. The report goes to\n"
        "Logs/bounces.csv. The options replace single settings for this run only:\n"
        "  --server HOST          the POP3 server of the bounce mailbox\n"
        "  --port N               its port (995: POP3S)\n"
        "  --pop3s                TLS from the first byte\n"
        "  --stls                 plain connection, encrypted with STLS when offered\n"
        "  --allow-plain-auth     allow the log-in over an unencrypted connection\n"
        "  --user NAME            the mailbox user\n"
        "  --password-stdin       read the password from the first line of standard input\n"
        "  --unsubscribe-address ADDRESS\n"
        "                         where unsubscribe requests are sent (default: the setting)\n"
        "  --delete-processed     delete the bounces and requests that were processed\n"
        "                         (other messages always stay)\n"
        "  --report FILE          write the report there instead\n"
        "  --timeout SECONDS      how long each step may wait\n"
        "  --trust-certificate SHA256\n"
        "                         trust this certificate of the server from now on\n"
        "It fails when the mailbox cannot be read or the results cannot be kept.\n");
    return text + ExitStatusText();
}

BouncesOptions ParseBouncesArguments(const QStringList& args, bounces::MailboxAccount& account) {
    BouncesOptions o;
    o.offersPasswordStdin = true;
    ReadOptions(args, o, [&](qsizetype& i) {
        const QString& a = args[i];
        auto value = [&](QString& into) { return TakeValue(args, i, into, &o.error); };
        if (a == QLatin1String("--server")) {
            if (!value(account.host)) return OptionRead::Failed;
        } else if (a == QLatin1String("--port")) {
            if (!value(account.port)) return OptionRead::Failed;
        } else if (a == QLatin1String("--pop3s")) {
            account.implicitTls = true;
        } else if (a == QLatin1String("--stls")) {
            account.implicitTls = false;
        } else if (a == QLatin1String("--allow-plain-auth")) {
            account.allowPlainLogin = true;
        } else if (a == QLatin1String("--user")) {
            if (!value(account.user)) return OptionRead::Failed;
        } else if (a == QLatin1String("--password-stdin")) {
            o.passwordFromStdin = true;
        } else if (a == QLatin1String("--unsubscribe-address")) {
            if (!value(o.unsubscribeAddress)) return OptionRead::Failed;
            o.unsubscribeGiven = true;
        } else if (a == QLatin1String("--trust-certificate")) {
            QString fp;
            if (!value(fp)) return OptionRead::Failed;
            o.trustCertificate = sendrun::ParseFingerprint(fp);
            if (o.trustCertificate.isEmpty()) {
                o.error = QStringLiteral("--trust-certificate needs a SHA-256 fingerprint");
                return OptionRead::Failed;
            }
        } else if (a == QLatin1String("--delete-processed")) {
            o.deleteProcessed = true;
        } else if (a == QLatin1String("--report")) {
            if (!value(o.reportPath)) return OptionRead::Failed;
        } else if (a == QLatin1String("--timeout")) {
            QString t;
            if (!value(t)) return OptionRead::Failed;
            account.timeoutSeconds = t.toInt();
            if (account.timeoutSeconds <= 0) {
                o.error = QStringLiteral("--timeout needs a number of seconds");
                return OptionRead::Failed;
            }
        } else {
            return OptionRead::Unknown;
        }
        return OptionRead::Taken;
    });
    return o;
}

int BouncesMain(const QStringList& args) {
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        settings::SetProcessSecretStore(settings::MakeKeychainSecretStore(1500));
    settings::EditorFontSettings font;
    settings::AppSettings settings;
    const settings::SettingsPlace place = settings::DefaultSettingsPlace();
    settings::LoadGeneralSettings(settings, font, place);
    bounces::MailboxAccount account = bounces::AccountFromSettings(settings);
    const BouncesOptions o = ParseBouncesArguments(args, account);
    if (const int status = AnswerHelpOrError(o, QStringLiteral("bounces"), BouncesUsage());
        status >= 0)
        return status;
    const std::optional<QString> dataFolder = DataFolder();
    if (!dataFolder) return kExitFailed;
    const QString& folder = *dataFolder;
    if (o.passwordFromStdin) account.password = ReadPasswordLine();
    bounces::BounceRunOptions options;
    options.dataFolder = folder;
    options.unsubscribeAddress =
        o.unsubscribeGiven ? o.unsubscribeAddress : bounces::UnsubscribeSetting(settings);
    options.deleteProcessed = o.deleteProcessed;
    options.stopRequested = [] { return StopRequested(); };

    const QString certificates = folder + QLatin1String(core::kCertificatesFile);
    if (!o.trustCertificate.isEmpty()) {
        QString error;
        if (!sendrun::AcceptCertificate(certificates, account.host.trimmed(), o.trustCertificate,
                                        &error)) {
            PrintError(error);
            return kExitBadArguments;
        }
    }
    mail::FingerprintStore trust;
    trust.Load(certificates);
    mail::ConnectionOptions connection;
    connection.trust = &trust;
    connection.pump = [] {};

    CatchStopSignals();
    mail::RejectedCertificate rejected;
    const bounces::BounceRunResult r =
        bounces::CheckBounceMailbox(account, options, connection, &rejected);

    for (const bounces::ReportRow& row : r.rows)
        Print(stdout, QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                          .arg(row.address, row.kind,
                               row.status.isEmpty() ? QStringLiteral("-") : row.status, row.group,
                               bounces::RowActionText(row.action, row.softRuns)));
    for (const QString& s : r.skipped) Print(stdout, QStringLiteral("skipped ") + s + u'\n');
    if (r.messages > 0 || r.ok) {
        const QString reportPath =
            o.reportPath.isEmpty() ? bounces::DefaultReportPath(folder) : o.reportPath;
        QString error;
        if (bounces::WriteBounceReport(reportPath, r, &error))
            Print(stderr,
                  bounces::BounceSummary(r) + QStringLiteral(" Report in ") + reportPath + u'\n');
        else
            PrintError(error);
    }
    if (!r.ok) {
        PrintError(r.error);
        if (!rejected.IsNull())
            PrintError(QStringLiteral("the certificate of ") + rejected.host +
                       QStringLiteral(" could not be verified (") + rejected.problem +
                       QStringLiteral("); if you trust it, run again with --trust-certificate ") +
                       QString::fromLatin1(rejected.sha256Hex));
        return StopRequested() ? kExitInterrupted : kExitFailed;
    }
    return kExitDone;
}

}  // namespace cli
