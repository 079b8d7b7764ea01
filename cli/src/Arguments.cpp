#include "cli/Arguments.h"
#include "cli/Errors.h"
#include "cli/Terminal.h"

#include <QTextStream>

#include <csignal>
#include <cstdio>

namespace cli {

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnStop(int signal) {
    g_stop = 1;
    std::signal(signal, SIG_DFL);
}

}  // namespace

void ReadOptions(const QStringList& args, CommandOptions& o,
                 const std::function<OptionRead(qsizetype& i)>& take) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            o.help = true;
            return;
        }
        switch (take(i)) {
            case OptionRead::Taken:
                continue;
            case OptionRead::Failed:
                return;
            case OptionRead::Unknown:
                break;
        }
        if (a.startsWith(QLatin1String("--password")))
            o.error =
                QStringLiteral(
                    "a password is never taken from the command line "
                    "(others could read it)") +
                (o.offersPasswordStdin ? QStringLiteral(": use --password-stdin") : QString());
        else
            o.error = QStringLiteral("unknown option \"") + a + QLatin1Char('"');
        return;
    }
    o.ok = true;
}

int AnswerHelpOrError(const CommandOptions& o, const QString& command, const QString& usage) {
    if (o.help) {
        Print(stdout, usage);
        std::fflush(stdout);
        return kExitDone;
    }
    if (!o.ok) return BadArguments(command, o.error);
    return -1;
}

QString ReadPasswordLine() {
    QTextStream in(stdin);
    return in.readLine();
}

void CatchStopSignals() {
    g_stop = 0;
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
}

bool StopRequested() {
    return g_stop != 0;
}

}  // namespace cli
