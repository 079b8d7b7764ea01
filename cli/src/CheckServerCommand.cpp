/*
 * Runs the check-server command: it loads the stored general settings, turns them into mail send
 * settings and lets the command-line options override single fields before asking the mail layer
 * to probe the server. Parsing writes into the SendSettings built from the stored settings, so an
 * option changes only this run's copy and nothing is saved back. Each progress line from the check
 * goes to standard output as it arrives. Stop signals are caught before the check starts, so
 * Ctrl-C can end it early with the interrupted status.
 */
#include "cli/CheckServerCommand.h"

#include "cli/Arguments.h"
#include "cli/Errors.h"
#include "cli/Terminal.h"
#include "core/FixedNames.h"

#include <cstdio>

#include "core/ProgramFolder.h"
#include "mail/ServerCheck.h"
#include "sendrun/SettingsFill.h"
#include "settings/AppSettings.h"

namespace cli {

// The usage text ends with the shared exit-status lines, so the help of each command that appends
// them lists the same statuses.
QString CheckServerUsage() {
    const QString text = QStringLiteral(
        "Usage: flockpost-cli check-server [OPTIONS]\n"
        "Connects to the SMTP server of the settings (and logs in to the POP3 server first\n"
        "when the settings ask for it), reports the greeting, the encryption and the\n"
        "server's certificate, the extensions it offers and whether the log-in worked.\n"
        "No message is sent. The options replace single settings for this check only:\n"
        "  --server HOST          the SMTP server\n"
        "  --port N               its port (465: TLS from the start)\n"
        "  --implicit-tls         TLS from the first byte\n"
        "  --starttls             plain connection, encrypted with STARTTLS when offered\n"
        "  --allow-plain-auth     allow the log-in over an unencrypted connection\n"
        "  --user NAME            log in to the SMTP server as NAME\n"
        "  --password-stdin       read the SMTP password from the first line of standard input\n"
        "  --no-auth              do not log in to the SMTP server\n"
        "  --no-pop3              skip the POP3 log-in\n"
        "  --timeout SECONDS      how long each step may wait\n"
        "It fails when the server is not ready for sending.\n");
    return text + ExitStatusText();
}

// Options are applied to s in argument order, so the later option wins: "--no-auth --user bob"
// ends with SMTP log-in on, while "--user bob --no-auth" ends with it off.
CheckServerOptions ParseCheckServerArguments(const QStringList& args, mail::SendSettings& s) {
    CheckServerOptions o;
    o.offersPasswordStdin = true;
    ReadOptions(args, o, [&](qsizetype& i) {
        const QString& a = args[i];
        // Takes the argument after the option into the given field through TakeValue, which puts
        // its reason in o.error when there is none; a false result makes the option fail.
        auto value = [&](QString& into) { return TakeValue(args, i, into, &o.error); };
        if (a == QLatin1String("--server")) {
            if (!value(s.SmtpServer)) return OptionRead::Failed;
        } else if (a == QLatin1String("--port")) {
            // The port is stored as the given text; this function makes no number check on it.
            if (!value(s.SmtpPort)) return OptionRead::Failed;
        } else if (a == QLatin1String("--timeout")) {
            if (!value(s.Timeout)) return OptionRead::Failed;
            // toInt gives 0 for text that is not a number, so "--timeout abc", "--timeout 0" and
            // "--timeout -5" all fail here with the same message.
            if (s.Timeout.toInt() <= 0) {
                o.error = QStringLiteral("--timeout needs a number of seconds");
                return OptionRead::Failed;
            }
        } else if (a == QLatin1String("--implicit-tls")) {
            // This option and --starttls set the same flag, so whichever comes last decides.
            s.ImplicitTls = true;
        } else if (a == QLatin1String("--starttls")) {
            s.ImplicitTls = false;
        } else if (a == QLatin1String("--allow-plain-auth")) {
            s.AllowPlainAuth = true;
        } else if (a == QLatin1String("--user")) {
            if (!value(s.SmtpUsername)) return OptionRead::Failed;
            // Giving a user name turns SMTP log-in on, even when the stored settings had it off.
            s.SmtpAuthentication = true;
        } else if (a == QLatin1String("--password-stdin")) {
            o.passwordFromStdin = true;
            // Only the intent is recorded here; the line is read in CheckServerMain once parsing
            // has succeeded.
            s.SmtpAuthentication = true;
        } else if (a == QLatin1String("--no-auth")) {
            s.SmtpAuthentication = false;
        } else if (a == QLatin1String("--no-pop3")) {
            s.Pop3Authentication = false;
        } else {
            // Unknown leaves it to ReadOptions to report the argument as not understood.
            return OptionRead::Unknown;
        }
        return OptionRead::Taken;
    });
    return o;
}

int CheckServerMain(const QStringList& args) {
    settings::EditorFontSettings font;
    settings::AppSettings stored;
    // The stored settings are loaded before the arguments are parsed, so options override stored
    // values and not the other way round; the font settings are filled by the loader but not used
    // here.
    settings::LoadGeneralSettings(stored, font, settings::DefaultSettingsPlace());
    mail::SendSettings s = sendrun::FromAppSettings(stored);
    const CheckServerOptions o = ParseCheckServerArguments(args, s);
    // A non-negative status means help was printed or the arguments were refused, and the command
    // ends there before reading standard input or touching the network.
    if (const int status = AnswerHelpOrError(o, QStringLiteral("check-server"), CheckServerUsage());
        status >= 0)
        return status;
    // Reading the password only after the help and error check means "--help --password-stdin"
    // does not wait for input.
    if (o.passwordFromStdin) s.SmtpPassword = ReadPasswordLine();

    mail::FingerprintStore trust;
    // The fingerprint store is a local that outlives the CheckServer call, so the pointer in
    // options stays valid for the whole check.
    trust.Load(core::ProgramFolder() + QLatin1String(core::kCertificatesFile));
    mail::ConnectionOptions options;
    options.trust = &trust;

    // Installed just before the check so that StopRequested, polled by the check, can see a Ctrl-C
    // or SIGTERM.
    CatchStopSignals();
    const mail::ServerCheckResult r = mail::CheckServer(
        s, options,
        [](const QString& line) {
            Print(stdout, line + QLatin1Char('\n'));
            // Flushing after each line keeps the report visible line by line even when standard
            // output is a pipe or file and would otherwise be block-buffered.
            std::fflush(stdout);
        },
        [] { return StopRequested(); });
    // A cancelled check counts as interrupted, whatever it had found so far.
    if (r.cancelled) return kExitInterrupted;
    return r.Ok() ? kExitDone : kExitFailed;
}

}  // namespace cli
