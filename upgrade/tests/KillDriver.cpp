// Runs the converter's Update on a data folder as the unattended program
// does, answering Yes to the exclusion question: the process the kill test
// stops at random points. Usage: upgrade_kill_driver FOLDER YYYY-MM-DD
#include <QDate>
#include <QString>
#include <cstdio>

#include "upgrade/Update.h"

namespace {

class YesHost : public upgrade::UpdateHost {
  public:
    void Show(const groups::Message& m) override {
        std::fprintf(stderr, "%s\n", qPrintable(m.text));
        if (m.kind == groups::MessageKind::Error) failed = true;
    }
    bool AskYesNo(const QString&) override { return true; }
    void Progress(const QString&, int) override {}
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QDate today = QDate::fromString(QString::fromLatin1(argv[2]), Qt::ISODate);
    YesHost host;
    upgrade::UpdateOptions options;
    options.unattended = true;
    options.convertExclusion = true;
    upgrade::RunUpdate(folder, upgrade::FindOldGroups(folder), options, today, host);
    return host.failed ? 1 : 0;
}
