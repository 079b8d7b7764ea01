// flockpost-cli: the send run without a window, on the program's data folder
// and settings.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <unistd.h>
#include <csignal>
#include <cstdio>

#include <cstring>
#include "cli/BouncesCommand.h"
#include "cli/CheckServerCommand.h"
#include "cli/SendCommand.h"
#include "cli/Terminal.h"

#include "cli/ExportCommand.h"
#include "cli/ImportCommand.h"
#include "core/ProgramFolder.h"
#include "recbox/RecBox.h"
#include "sendrun/Certificates.h"
#include "sendrun/SendRun.h"
#include "settings/AppSettings.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitError = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitStopped = 130;

sendrun::SendRun* g_run = nullptr;

// The first Ctrl-C stops the run in order; a second one ends the program.
extern "C" void OnStopSignal(int signal) {
    if (g_run) g_run->RequestStop();
    std::signal(signal, SIG_DFL);
}

using cli::Print;

// Session lines to standard output; on a terminal, a progress line on
// standard error, redrawn at most ten times a second.
class CliObserver : public sendrun::RunObserver {
  public:
    CliObserver()
        : progress_(::isatty(STDERR_FILENO) == 1), stdoutTty_(::isatty(STDOUT_FILENO) == 1) {
        clock_.start();
    }
    void SessionLine(const QString& line) override {
        ClearProgress();
        Print(stdout, line);
        std::fputc('\n', stdout);
        if (stdoutTty_) std::fflush(stdout);
        dirty_ = true;
    }
    void ListLine(const QString& line) override { SessionLine(line); }
    void Status(const QString& text) override { status_ = text; }
    void Counters(const sendrun::RunCounters& c) override { counters_ = c; }
    void Pump() override {
        if (clock_.elapsed() - last_ < 100) return;
        last_ = clock_.elapsed();
        std::fflush(stdout);
        if (progress_) DrawProgress();
    }
    bool AskYesNo(const QString& text) override {
        ClearProgress();
        Print(stderr, text + QLatin1Char('\n'));
        if (::isatty(STDIN_FILENO) != 1) {
            Print(stderr, QStringLiteral("(no terminal to answer: No)\n"));
            return false;
        }
        Print(stderr, QStringLiteral("[y/N] "));
        QTextStream in(stdin);
        const QString answer = in.readLine().trimmed().toLower();
        return answer == QLatin1String("y") || answer == QLatin1String("yes");
    }
    void ShowError(const QString& text) override {
        ClearProgress();
        Print(stderr, QStringLiteral("flockpost-cli: ") + text + QLatin1Char('\n'));
    }
    void Finish() {
        std::fflush(stdout);
        ClearProgress();
    }

  private:
    void DrawProgress() {
        const QString line =
            QStringLiteral("\r\033[K%1 of %2  sent %3  excluded %4  filtered %5  errors %6  %7")
                .arg(counters_.position)
                .arg(counters_.total)
                .arg(counters_.sentTo)
                .arg(counters_.excluded)
                .arg(counters_.filtered)
                .arg(counters_.errors)
                .arg(status_.left(40));
        Print(stderr, line);
        std::fflush(stderr);
        shown_ = true;
    }
    void ClearProgress() {
        if (!shown_) return;
        std::fflush(stdout);
        Print(stderr, QStringLiteral("\r\033[K"));
        std::fflush(stderr);
        shown_ = false;
    }

    bool progress_;
    bool stdoutTty_;
    bool shown_ = false;
    bool dirty_ = false;
    QElapsedTimer clock_;
    qint64 last_ = -1000;
    QString status_;
    sendrun::RunCounters counters_;
};

// The commands, one line each.
QString CommandsUsage() {
    QString text = QStringLiteral(
        "Usage: flockpost-cli COMMAND [OPTIONS]\n"
        "  send    mail a message to every recipient of a group (flockpost-cli send --help)\n"
        "  check-server  try the mail server settings without sending anything\n"
        "                (flockpost-cli check-server --help)\n"
        "  bounces add bounces and unsubscribe requests from the bounce mailbox to the\n"
        "          exclusion list (flockpost-cli bounces --help)\n");
    text += QStringLiteral(
        "  import  add recipients from delimited text to a group (flockpost-cli import --help)\n");
    text += QStringLiteral(
        "  export  write a group or the exclusion list to delimited text (flockpost-cli export "
        "--help)\n");
    return text;
}

int Usage(FILE* f, int code) {
    Print(f, QStringLiteral(
                 "Usage: flockpost-cli send --group NAME ... (see flockpost-cli send --help)\n"));
    return code;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A table another program has in hand is waited for, with a word on why.
    recbox::RecBox::SetLockWaitNotice([](const std::string& table) {
        std::fprintf(stderr, "flockpost-cli: %s is in use by another program; waiting for it\n",
                     table.c_str());
    });
    if (argc > 1 && std::strcmp(argv[1], "import") == 0) return cli::ImportMain(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane Flockpost"));

    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        Print(stderr, CommandsUsage());
        return kExitBadArguments;
    }
    if (args[0] == QLatin1String("-h") || args[0] == QLatin1String("--help") ||
        args[0] == QLatin1String("help")) {
        Print(stdout, CommandsUsage());
        return kExitCompleted;
    }
    if (args[0] == QLatin1String("check-server")) return cli::CheckServerMain(args.mid(1));
    if (args[0] == QLatin1String("bounces")) return cli::BouncesMain(args.mid(1));
    if (args[0] == QLatin1String("export")) return cli::ExportMain(args.mid(1));
    if (args[0] != QLatin1String("send")) {
        Print(stderr, QStringLiteral("flockpost-cli: unknown command \"") + args[0] +
                          QStringLiteral("\"\n") + CommandsUsage());
        return kExitBadArguments;
    }
    cli::ParseResult parsed = cli::ParseSendArguments(args.mid(1));
    if (parsed.help) {
        Print(stdout, cli::SendUsage());
        return kExitCompleted;
    }
    if (!parsed.ok) {
        Print(stderr, QStringLiteral("flockpost-cli: ") + parsed.error + QLatin1Char('\n'));
        return Usage(stderr, kExitBadArguments);
    }

    const QString folder = core::ProgramFolder();
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        settings::SetProcessSecretStore(settings::MakeKeychainSecretStore(1500));
    settings::EditorFontSettings font;
    settings::LoadGeneralSettings(settings::GlobalSettings(), font,
                                  settings::DefaultSettingsPlace());

    mail::OutboundMessage message;
    QString error;
    QSet<QString> retry;
    if (!parsed.options.retryJournal.isEmpty() &&
        !cli::ResolveRetry(parsed.options, &retry, &error)) {
        Print(stderr, QStringLiteral("flockpost-cli: ") + error + QLatin1Char('\n'));
        return kExitBadArguments;
    }
    if (!parsed.options.retryJournal.isEmpty() && retry.isEmpty()) {
        Print(stderr, QStringLiteral("flockpost-cli: ") + parsed.options.retryJournal +
                          QStringLiteral(" lists nobody whose message failed for a passing "
                                         "reason; nothing to send\n"));
        return kExitCompleted;
    }
    QString notice;
    if (!cli::PrepareOutbound(parsed.options, settings::GlobalSettings(), folder, message, &error,
                              &notice)) {
        Print(stderr, QStringLiteral("flockpost-cli: ") + error + QLatin1Char('\n'));
        return kExitBadArguments;
    }
    if (!notice.isEmpty())
        Print(stderr, QStringLiteral("flockpost-cli: ") + notice + QLatin1Char('\n'));

    sendrun::RunEnvironment env = sendrun::RunEnvironment::System(folder);
    if (!parsed.options.trustCertificate.isEmpty()) {
        // The user's word for this server's certificate, kept for later runs.
        const QString host = message.ServerHost.trimmed();
        if (!sendrun::AcceptCertificate(env.certificateFile, host, parsed.options.trustCertificate,
                                        &error)) {
            Print(stderr, QStringLiteral("flockpost-cli: ") + error + QLatin1Char('\n'));
            return kExitBadArguments;
        }
        Print(stderr, QStringLiteral("flockpost-cli: certificate ") +
                          QString::fromLatin1(parsed.options.trustCertificate) +
                          QStringLiteral(" trusted for ") + host + QLatin1Char('\n'));
    }

    CliObserver observer;
    env.syncEachSentLine = parsed.options.sync;
    if (!parsed.options.retryJournal.isEmpty()) env.onlyRecipients = retry;
    if (!parsed.options.dryRunDir.isEmpty()) {
        const QString dir = parsed.options.dryRunDir;
        env.makeTransport = [dir](mail::OutboundMessage& m, mail::SessionOutput& out) {
            return std::unique_ptr<sendrun::RunTransport>(
                std::make_unique<sendrun::DryRunTransport>(m, out, dir));
        };
    }
    sendrun::SendRun run(message, observer, env);
    g_run = &run;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const sendrun::RunState state = run.Run();
    g_run = nullptr;
    observer.Finish();

    const sendrun::RunCounters& c = run.Counters();
    Print(stderr,
          QStringLiteral("%1: sent %2, excluded %3, filtered %4, errors %5 (%6 of %7 records). "
                         "Logs in %8\n")
              .arg(sendrun::ResultStatusText(state, message.PartialSend, c.sentTo))
              .arg(c.sentTo)
              .arg(c.excluded)
              .arg(c.filtered)
              .arg(c.errors)
              .arg(c.position)
              .arg(c.total)
              .arg(run.LogFolderPath()));
    switch (state) {
        case sendrun::RunState::Completed:
            return kExitCompleted;
        case sendrun::RunState::StoppedByUser:
            return kExitStopped;
        case sendrun::RunState::StoppedByError:
            break;
    }
    if (!run.LastError().isEmpty())
        Print(stderr, QStringLiteral("flockpost-cli: ") + run.LastError() + QLatin1Char('\n'));
    if (const mail::RejectedCertificate& c = run.RejectedCertificate(); !c.IsNull())
        Print(stderr, QStringLiteral("flockpost-cli: the certificate of ") + c.host +
                          QStringLiteral(" could not be verified (") + c.problem +
                          QStringLiteral("); if you trust it, send again with "
                                         "--trust-certificate ") +
                          QString::fromLatin1(c.sha256Hex) + QLatin1Char('\n'));
    return kExitError;
}
