// Runs one group maintenance operation the way the Sort and Repair windows
// do, for bench/maintenance/run.sh to measure its time and peak memory:
//   bench_maintenance FOLDER GROUP sort "FIELD LABEL"
//   bench_maintenance FOLDER GROUP repair
// Prints the outcome's messages; exit status 1 when it failed.
#include <QCoreApplication>
#include <cstdio>

#include "groups/Maintenance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_maintenance FOLDER GROUP (sort LABEL | repair)\n");
        return 2;
    }
    groups::Outcome outcome;
    if (args[3] == QLatin1String("sort") && args.size() == 5) {
        outcome = groups::SortGroups(args[1], {args[2]}, args[4]);
    } else if (args[3] == QLatin1String("repair")) {
        outcome = groups::RepairGroup(args[1], args[2], false).outcome;
    } else {
        return 2;
    }
    for (const QString& text : outcome.Texts())
        std::printf("%s\n", text.left(200).toLocal8Bit().constData());
    return outcome.ok ? 0 : 1;
}
