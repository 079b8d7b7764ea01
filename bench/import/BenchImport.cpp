// The import run of the benchmark: creates an empty group table in FOLDER and
// imports a CSV into it exactly as the wizard and flockpost-cli do (duplicate
// check on, full name split, the engine's bulk append).
//   bench_import FOLDER GROUP FILE.csv
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "groups/layout/RecipientLayout.h"
#include "recbox/RecBox.h"
#include "transfer/importer/ImportRun.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_import FOLDER GROUP FILE.csv\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    const QString group = QString::fromLocal8Bit(argv[2]);
    {
        recbox::RecBox db;
        groups::layout::CreateGroupTable(
            db, QFile::encodeName(folder + group + QStringLiteral(".gdb")).toStdString());
    }
    transfer::importer::ImportSettings s;
    s.filePath = QString::fromLocal8Bit(argv[3]);
    s.group = group;
    s.fieldCount = 6;
    s.matchUp[0] = 1;   // Email Address
    s.matchUp[1] = 2;   // Full Name Macro
    s.matchUp[8] = 3;   // City
    s.matchUp[11] = 4;  // Country
    s.matchUp[12] = 5;  // Company
    s.matchUp[15] = 6;  // Telephone
    transfer::importer::ImportObserver quiet;
    transfer::importer::ImportRun run(s, folder, quiet);
    const transfer::importer::RunEnd end = run.Run();
    const auto& c = run.Counters();
    std::printf("%s: added %lld, duplicates %lld, ignored %lld, illegal %lld\n",
                transfer::importer::RunEndText(end).toUtf8().constData(), c.added, c.duplicates,
                c.ignored, c.illegal);
    return end == transfer::importer::RunEnd::Completed ? 0 : 1;
}
