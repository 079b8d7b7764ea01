// Screenshots of the import windows for the documentation: the six steps of
// the wizard, the run window after a run and the exclusion list's import.
//   import_screenshots OUTPUT_FOLDER     (QT_QPA_PLATFORM=offscreen works)
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextStream>

#include "TestFolder.h"
#include "core/ui/Prompter.h"
#include "groups/ui/GroupDialog.h"
#include "transfer/importer/ui/ExclusionImportWindow.h"
#include "transfer/importer/ui/ImporterWizard.h"
#include "transfer/importer/ui/RunWindow.h"
#include "transfer/ui/FilterListEditor.h"

using namespace transfer::importer::ui;

namespace {

void Save(QWidget* w, const QString& path) {
    QApplication::processEvents();
    w->grab().save(path);
    QTextStream(stdout) << path << '\n';
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Customers"));
    t.MakeGroup(QStringLiteral("Newsletter"));
    t.Write(QStringLiteral("groups.lst"), "Customers.gdb\r\nNewsletter.gdb\r\n");
    QByteArray data =
        "Name,E-mail Address,City\r\n"
        "Mr John Smith,john.smith@example.com,Leeds\r\n"
        "Ann Lee,ann.lee@example.org,York\r\n"
        "Bad Line,no-address-here,York\r\n";
    for (int i = 0; i < 500; ++i)
        data += "Reader " + QByteArray::number(i) + ",reader" + QByteArray::number(i) +
                "@example.net,Oslo\r\n";
    const QString in = t.Write(QStringLiteral("contacts.csv"), data);

    core::ui::ScriptedPrompter prompter;  // every message answered No or OK, no file chosen
    ImporterWizard w(t.Path(), QStringLiteral("Newsletter"), &prompter);
    w.SetDialogRunner([&](QDialog& d) {
        if (auto* r = qobject_cast<RunWindow*>(&d)) {
            r->show();
            r->RunNow();
            Save(r, out + QStringLiteral("/import-run-window.png"));
            r->cmdStop->click();
        }
        return int(QDialog::Accepted);
    });
    w.SetDocumentOpener([](const QString&) { return true; });
    w.show();
    w.txtImport->setText(in);
    Save(&w, out + QStringLiteral("/import-wizard-1-source.png"));
    w.Next();  // the first line names the fields: the name is in one field
    Save(&w, out + QStringLiteral("/import-wizard-2-format.png"));
    w.Next();  // the match-up comes from the names
    Save(&w, out + QStringLiteral("/import-wizard-3-matchup.png"));
    w.Next();
    w.filters->SetList(transfer::FilterList(
        QStringList{QStringLiteral("IGNORE where 'City' Equals 'Paris'"),
                    QStringLiteral("Import where 'Email Address'  Contains '@'")}));
    Save(&w, out + QStringLiteral("/import-wizard-4-filters.png"));
    w.Next();
    Save(&w, out + QStringLiteral("/import-wizard-5-destination.png"));
    w.Next();
    Save(&w, out + QStringLiteral("/import-wizard-6-start.png"));
    w.Start();
    Save(&w, out + QStringLiteral("/import-wizard-6-finished.png"));

    groups::ExclusionList list;
    ExclusionImportWindow x(t.Path(), list, &prompter);
    x.txtFile->setText(in);
    x.show();
    Save(&x, out + QStringLiteral("/import-exclusion-window.png"));
    return 0;
}
