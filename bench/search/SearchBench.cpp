// Times one search through the search view ("Search a Group") as a user runs
// it: the window is shown, the criterion set and "Search Now" clicked. Prints
// when the first rows were in the list, the total time, the rows found and
// the processor time of the search, as one line: "first_ms total_s rows cpu_s".
// Usage: QT_QPA_PLATFORM=offscreen bench_search FOLDER GROUP FIELD_LABEL
//        COMPARISON_LABEL VALUE
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <ctime>

#include "core/ui/Prompter.h"
#include "groups/ui/SearchWindow.h"

namespace {

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_search FOLDER GROUP FIELD COMPARISON VALUE\n");
        return 2;
    }
    core::ui::ScriptedPrompter prompter;  // messages go to standard error
    groups::ui::SearchServices services;
    services.prompter = &prompter;
    groups::ui::SearchWindow window(QString::fromLocal8Bit(argv[1]),
                                    QString::fromLocal8Bit(argv[2]), services);
    window.cboField->setCurrentText(QString::fromLocal8Bit(argv[3]));
    window.cboComparison->setCurrentText(QString::fromLocal8Bit(argv[4]));
    window.txtValue->setText(QString::fromLocal8Bit(argv[5]));
    window.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    if (qEnvironmentVariableIsSet("BENCH_LOGIC_ONLY")) {  // the search routine alone
        groups::SearchHits hits;
        const double cpu = CpuSeconds();
        clock.start();
        groups::RunSearch(QString::fromLocal8Bit(argv[1]),
                          {QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5])},
                          hits);
        std::printf("0 %.3f %d %.3f\n", double(clock.nsecsElapsed()) / 1e9, hits.Count(),
                    CpuSeconds() - cpu);
        return 0;
    }
    double firstMs = -1;
    QObject::connect(window.Results(), &QAbstractItemModel::rowsInserted, [&] {
        if (firstMs < 0) firstMs = double(clock.nsecsElapsed()) / 1e6;
    });
    const double cpu = CpuSeconds();
    clock.start();
    window.cmdSearch->click();
    QApplication::processEvents();  // the last rows laid out and painted
    const double totalS = double(clock.nsecsElapsed()) / 1e9;
    std::printf("%.1f %.3f %d %.3f\n", firstMs, totalS, window.Results()->rowCount(),
                CpuSeconds() - cpu);
    for (const auto& shown : prompter.shown)
        std::fprintf(stderr, "message: %s\n", shown.text.toLocal8Bit().constData());
    return 0;
}
