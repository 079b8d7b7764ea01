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
#include "groups/ui/GroupDialog.h"
#include "importer/ui/ExclusionImportWindow.h"
#include "importer/ui/ImporterWizard.h"
#include "importer/ui/RunWindow.h"
#include "shell/ui/Prompter.h"
#include "transfer/ui/FilterListEditor.h"

using namespace importer::ui;

namespace {

// Lets pending layout and paint events run before the grab, so the image shows the widget's
// current state; the printed path lists each screenshot as it is written.
void save(QWidget* w, const QString& path) {
    QApplication::processEvents();
    w->grab().save(path);
    QTextStream(stdout) << path << '\n';
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // With no argument the images go to a "docs" folder under the working directory; mkpath
    // creates it, and any missing parents, when absent.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);
    // A scratch program folder with two groups, and the groups.lst that lists them, so the
    // destination step has groups to offer.
    importer::testing::TestFolder t;
    t.makeGroup(QStringLiteral("Customers"));
    t.makeGroup(QStringLiteral("Newsletter"));
    t.write(QStringLiteral("groups.lst"), "Customers.gdb\r\nNewsletter.gdb\r\n");
    // A header line, two good rows and one row whose address field holds no "@", followed by 500
    // generated readers so the run window shows real counts and progress.
    QByteArray data =
        "Name,E-mail Address,City\r\n"
        "Mr John Smith,john.smith@example.com,Leeds\r\n"
        "Ann Lee,ann.lee@example.org,York\r\n"
        "Bad Line,no-address-here,York\r\n";
    for (int i = 0; i < 500; ++i)
        data += "Reader " + QByteArray::number(i) + ",reader" + QByteArray::number(i) +
                "@example.net,Oslo\r\n";
    const QString in = t.write(QStringLiteral("contacts.csv"), data);

    shell::ui::ScriptedPrompter prompter;  // every message answered No or OK, no file chosen
    // The marker preselects "Newsletter" as the destination group.
    QString marker = QStringLiteral("Newsletter");
    ImporterWizard w(t.path(), &marker, &prompter);
    // Every dialog the wizard opens comes here and counts as accepted; only the run window is
    // shown, run at once, captured and then stopped.
    w.setDialogRunner([&](QDialog& d) {
        if (auto* r = qobject_cast<RunWindow*>(&d)) {
            r->show();
            r->runNow();
            save(r, out + QStringLiteral("/import-run-window.png"));
            r->cmdStop->click();
        }
        return int(QDialog::Accepted);
    });
    // Reports that the document opened without starting any program.
    w.setDocumentOpener([](const QString&) { return true; });
    w.show();
    w.txtImport->setText(in);
    save(&w, out + QStringLiteral("/import-wizard-1-source.png"));
    w.next();  // the first line names the fields: the name is in one field
    save(&w, out + QStringLiteral("/import-wizard-2-format.png"));
    w.next();  // the match-up comes from the names
    save(&w, out + QStringLiteral("/import-wizard-3-matchup.png"));
    w.next();
    // Two rules give the filter step a list to show.
    w.filters->setList(transfer::FilterList(
        QStringList{QStringLiteral("IGNORE where 'City' Equals 'Paris'"),
                    QStringLiteral("Import where 'Email Address'  Contains '@'")}));
    save(&w, out + QStringLiteral("/import-wizard-4-filters.png"));
    w.next();
    save(&w, out + QStringLiteral("/import-wizard-5-destination.png"));
    w.next();
    save(&w, out + QStringLiteral("/import-wizard-6-start.png"));
    // Starts the run; the run window it opens goes through the dialog runner above.
    w.start();
    save(&w, out + QStringLiteral("/import-wizard-6-finished.png"));

    // An empty exclusion list as the window's working list.
    groups::ExclusionList list;
    ExclusionImportWindow x(t.path(), list, &prompter);
    x.txtFile->setText(in);
    x.show();
    save(&x, out + QStringLiteral("/import-exclusion-window.png"));
    return 0;
}
