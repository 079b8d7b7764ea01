// Runs the converter's Update on a data folder as the unattended program
// does, answering Yes to the exclusion question: the process the kill test
// stops at chosen points.
// Usage: upgrade_kill_driver FOLDER YYYY-MM-DD [KILL-AT]
// With KILL-AT the process sends itself SIGKILL at that progress report (the
// first is 1); a run to the end prints "progress reports: N" on stdout.
#include <QDate>
#include <QString>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "upgrade/Update.h"

namespace {

class YesHost : public upgrade::UpdateHost {
  public:
    void Show(const groups::Message& m) override {
        std::fprintf(stderr, "%s\n", qPrintable(m.text));
        if (m.kind == groups::MessageKind::Error) failed = true;
    }
    bool AskYesNo(const QString&) override { return true; }
    void Progress(const QString&, int) override {
        if (++reports == killAt) std::raise(SIGKILL);
    }
    bool failed = false;
    long reports = 0;
    long killAt = 0;  // 0: never
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QDate today = QDate::fromString(QString::fromLatin1(argv[2]), Qt::ISODate);
    YesHost host;
    if (argc == 4) host.killAt = std::strtol(argv[3], nullptr, 10);
    upgrade::UpdateOptions options;
    options.unattended = true;
    options.convertExclusion = true;
    upgrade::RunUpdate(folder, upgrade::FindOldGroups(folder), options, today, host);
    std::printf("progress reports: %ld\n", host.reports);
    return host.failed ? 1 : 0;
}
