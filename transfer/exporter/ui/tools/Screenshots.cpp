// Screenshots of the export windows for the documentation: the export view
// with fields, sort and a filter chosen, and the run window after a run.
//   export_screenshots OUTPUT_FOLDER     (QT_QPA_PLATFORM=offscreen works)
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTextStream>

#include "ExportFixture.h"
#include "core/ui/Prompter.h"
#include "transfer/exporter/ui/ExportView.h"
#include "transfer/ui/FilterListEditor.h"

using namespace transfer::exporter::ui;

namespace {

void Save(QWidget* w, const QString& path) {
    w->show();
    QApplication::processEvents();
    w->grab().save(path);
    QTextStream(stdout) << path << '\n';
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);
    transfer::exporter::testing::Folder f;
    std::vector<transfer::exporter::testing::Fields> records;
    for (int i = 0; i < 400; ++i)
        records.push_back({{"EmailAddress", "reader" + std::to_string(i) + "@example.net"},
                           {"FirstName", "Reader"},
                           {"LastName", std::to_string(i)},
                           {"City", i % 3 ? "Leeds" : "York"}});
    f.MakeGroup(QStringLiteral("Customers"), records);
    f.MakeGroup(QStringLiteral("Newsletter"), {});
    QFile cat(f.File(QStringLiteral("groups.lst")));
    cat.open(QIODevice::WriteOnly);
    cat.write("Customers.gdb\r\nNewsletter.gdb\r\n");
    cat.close();

    core::ui::ScriptedPrompter silent;  // every message answered No or OK, no file chosen
    ExportViewServices services;
    QString shotPath = out + QStringLiteral("/export-progress.png");
    services.runWindow = [&](ExportProgressWindow& w) {
        w.show();
        w.RunNow();
        Save(&w, shotPath);
    };
    ExportView view(f.Path(), ExportSource::Group, QStringLiteral("Customers"), services, silent);
    for (const char* label : {"Email Address", "First Name", "Last Name", "City"})
        view.lstFields->findItems(QLatin1String(label), Qt::MatchExactly)
            .first()
            ->setCheckState(Qt::Checked);
    view.chkHeader->setChecked(true);
    view.chkSort->setChecked(true);
    view.cmbSortField->setCurrentText(QStringLiteral("Last Name"));
    transfer::FilterList rules;
    rules.Add(QStringLiteral("IGNORE Export where 'City'  Equals 'York'"));
    view.filters->SetList(rules);
    view.txtOutput->setText(QStringLiteral("/home/user/Customers.txt"));
    Save(&view, out + QStringLiteral("/export-view.png"));
    view.txtOutput->setText(f.File(QStringLiteral("Customers.txt")));
    view.Start();
    return 0;
}
