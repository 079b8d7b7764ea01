// The import windows under the offscreen platform: the wizard driven through
// its steps to a finished import, its checks, layouts, and the exclusion
// list's import.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <deque>

#include "TestFolder.h"
#include "core/ProgramFolder.h"
#include "core/ui/Prompter.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/GroupsController.h"
#include "settings/AppSettings.h"
#include "transfer/importer/ui/ExclusionImportWindow.h"
#include "transfer/importer/ui/ImporterWizard.h"
#include "transfer/importer/ui/RunWindow.h"
#include "transfer/ui/FilterListEditor.h"

using namespace transfer::importer;
using namespace transfer::importer::ui;

namespace {

// The messages shown: "W:", "I:", "E:" or "Q:" (a Yes/No question) and the text.
QStringList Shown(const core::ui::ScriptedPrompter& p) {
    QStringList out;
    for (const auto& m : p.shown) {
        const QString kind = m.icon == QMessageBox::Warning       ? QStringLiteral("W:")
                             : m.icon == QMessageBox::Information ? QStringLiteral("I:")
                             : m.icon == QMessageBox::Question    ? QStringLiteral("Q:")
                                                                  : QStringLiteral("E:");
        out << kind + m.text;
    }
    return out;
}

// Runs nested dialogs without exec(): the group dialog gets a name and OK,
// the run window runs and is closed.
struct Runner {
    // Name typed into a group dialog; an empty name makes the runner reject that dialog.
    QString newGroup;
    RunEnd end = RunEnd::Completed;
    QString status;
    // Filled as "added/duplicates/ignored/illegal" from the run window's labels.
    QString counters;
    // Stands in for exec(): it returns the dialog's result code so the wizard carries on as if the
    // dialog had closed.
    int operator()(QDialog& d) {
        if (auto* g = qobject_cast<groups::ui::GroupDialog*>(&d)) {
            if (newGroup.isEmpty()) return QDialog::Rejected;
            g->txtGroupName->setText(newGroup);
            g->cmdOK->click();
            return g->result();
        }
        // Runs the import at once, records how it ended and the final labels, then checks the
        // button reads Close and clicks it.
        if (auto* r = qobject_cast<RunWindow*>(&d)) {
            r->show();
            r->RunNow();
            end = r->End();
            status = r->lblStatus->text();
            counters = r->lblAdded->text() + QLatin1Char('/') + r->lblDuplicates->text() +
                       QLatin1Char('/') + r->lblIgnored->text() + QLatin1Char('/') +
                       r->lblIllegal->text();
            EXPECT_EQ(r->cmdStop->text(), QStringLiteral("&Close"));
            r->cmdStop->click();
            return r->result();
        }
        return QDialog::Rejected;
    }
};

// Each test gets its own folder, a scripted prompter that records messages and gives queued
// answers and file names, and the runner above.
class ImportUi : public ::testing::Test {
  protected:
    transfer::importer::testing::TestFolder t;
    core::ui::ScriptedPrompter script;
    Runner runner;
    QStringList opened;

    std::unique_ptr<ImporterWizard> Wizard(const QString& preselectedGroup = {}) {
        auto w = std::make_unique<ImporterWizard>(t.Path(), preselectedGroup, &script);
        w->SetDialogRunner([this](QDialog& d) { return runner(d); });
        // Records each document the wizard tries to open and reports failure, so the wizard goes
        // on to warn that the editor failed.
        w->SetDocumentOpener([this](const QString& p) {
            opened << p;
            return false;
        });
        w->show();
        return w;
    }
};

}  // namespace

TEST_F(ImportUi, DrivesTheWizardToAFinishedImportIntoANewGroup) {
    // Of four lines, Ann is filtered out by the City rule below and "Bad Line" has no valid
    // address. Cy's quoted address still counts, so the counters should read 2/0/1/1.
    const QString in = t.Write(QStringLiteral("people.csv"),
                               "Mr John Smith,john@example.com,Leeds\r\n"
                               "Ann Lee,ann@example.com,Paris\r\n"
                               "Bad Line,not-an-address,York\r\n"
                               "Cy Young,\"cy@example.com\",York\r\n");
    auto w = Wizard();
    EXPECT_EQ(w->lblTitle->text(), QStringLiteral("Input Selection"));
    EXPECT_FALSE(w->cmdPrevious->isEnabled());
    w->txtImport->setText(in);
    w->cmdNext->click();
    ASSERT_EQ(w->Step(), 2);
    EXPECT_TRUE(w->optDelimited->isChecked());  // commas found on the first line
    EXPECT_EQ(w->txtFieldCount->text(), QStringLiteral("3"));
    EXPECT_EQ(w->cmbDelimited->currentText(), QStringLiteral("COMMA"));
    QTest::mouseClick(w->chkNameInOneField, Qt::LeftButton);  // the name is in one field
    w->cmdNext->click();
    ASSERT_EQ(w->Step(), 3);
    // List 0 is the Email Address list; it is expected to pick field 2, where the address is.
    EXPECT_EQ(w->cmbMatchUp[0]->currentText(),
              QStringLiteral("Input Field 2    (john@example.com)"));
    EXPECT_EQ(w->cmbMatchUp[1]->itemText(1), QStringLiteral("Input Field 1    (Mr John Smith)"));
    EXPECT_TRUE(w->cmbMatchUp[1]->isEnabled());
    // With the name in one field, list 1 takes the full name and list 3 stays disabled.
    EXPECT_FALSE(w->cmbMatchUp[3]->isEnabled());
    w->cmbMatchUp[1]->setCurrentIndex(1);
    // Item 3 is Input Field 3, since item 0 of each list is the blank choice.
    w->cmbMatchUp[8]->setCurrentIndex(3);  // City
    w->cmdNext->click();
    ASSERT_EQ(w->Step(), 4);
    w->filters->SetList(
        transfer::FilterList(QStringList{QStringLiteral("IGNORE where 'City' Equals 'Paris'")}));
    w->cmdNext->click();
    ASSERT_EQ(w->Step(), 5);
    EXPECT_EQ(w->lstGroups->count(), 0);
    w->cmdNext->click();  // no group yet
    EXPECT_EQ(
        Shown(script).last(),
        QStringLiteral("W:Please select a valid destination Group for the data to be imported."));
    runner.newGroup = QStringLiteral("Imported People");
    // The runner answers the group dialog with runner.newGroup, so the new group is listed and
    // selected.
    w->cmdNewGroup->click();
    ASSERT_EQ(w->lstGroups->count(), 1);
    EXPECT_EQ(w->lstGroups->currentItem()->text(), QStringLiteral("Imported People"));
    EXPECT_TRUE(t.Read(QStringLiteral("groups.lst")).endsWith("Imported People.gdb\r\n"));
    w->cmdNext->click();
    ASSERT_EQ(w->Step(), 6);
    EXPECT_FALSE(w->cmdNext->isEnabled());
    // The wizard asks whether to review the failed lines; Yes makes it try to open the review
    // file, and the opener above reports failure.
    script.answers = {QMessageBox::Yes};  // review the failed lines: no program opens them
    w->cmdStart->click();
    EXPECT_EQ(runner.end, RunEnd::Completed);
    EXPECT_EQ(runner.status, QStringLiteral("Import Completed"));
    EXPECT_EQ(runner.counters, QStringLiteral("2/0/1/1"));
    const QString review = t.File(QStringLiteral("Illegal Import Data.txt"));
    EXPECT_EQ(opened, QStringList{review});
    EXPECT_EQ(Shown(script).mid(Shown(script).size() - 2),
              (QStringList{QStringLiteral("Q:") + ReviewQuestion(),
                           QStringLiteral("W:") + EditorFailedMessage(review)}));
    const auto& question = script.shown[script.shown.size() - 2];
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.caption, QStringLiteral("Flockpost"));
    EXPECT_EQ(w->cmdCancel->text(), QStringLiteral("&Close"));
    EXPECT_FALSE(w->lblDone->isHidden());

    const auto rows = t.Records(QStringLiteral("Imported People"),
                                {"Title", "FirstName", "LastName", "EmailAddress", "City"});
    // John's full name is split into title, first and last name. Ann (filtered) and Bad Line
    // (illegal) are not stored.
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                        {"Mr", "John", "Smith", "john@example.com", "Leeds"},
                        {"", "Cy", "Young", "cy@example.com", "York"}}));
    const QStringList lines = QString::fromUtf8(t.Read(QStringLiteral("Illegal Import Data.txt")))
                                  .split(QStringLiteral("\r\n"));
    // The layout line lists the input fields in the order the match-up uses them: the address
    // field, then the name, then the city.
    EXPECT_EQ(lines[4], QStringLiteral("# Expected Field layout :Field 2, Field 1, Field 3"));
    EXPECT_TRUE(lines.contains(QStringLiteral("** Filtered Email Address: ann@example.com")));
    EXPECT_TRUE(lines.contains(QStringLiteral("** Illegal Email Address: not-an-address")));
    EXPECT_TRUE(lines.contains(QStringLiteral("** Complete Record: Bad Line,not-an-address,York")));

    // Previous turns Close back into Cancel and hides the note.
    w->cmdPrevious->click();
    EXPECT_EQ(w->Step(), 5);
    EXPECT_EQ(w->cmdCancel->text(), QStringLiteral("&Cancel"));
    EXPECT_TRUE(w->lblDone->isHidden());
    EXPECT_TRUE(w->cmdNext->isEnabled());
}

TEST_F(ImportUi, AFirstLineOfFieldNamesIsRecognisedSkippedAndMatchedUp) {
    struct Case {
        const char* name;
        QByteArray data;
        bool delimited;
        bool header;
        bool nameInOneField;
        // Lists 1, 2, 4, 6 and 7 are cmbMatchUp indices 0, 1, 3, 5 and 6: address, full name,
        // first name, last name and Address1.
        QStringList matched;                         // texts of lists 1, 2, 4, 6, 7
        std::vector<std::vector<std::string>> rows;  // EmailAddress, FirstName, LastName, Address1
    } cases[] = {
        {"separate names, quoted line break",
         "Email,First,Last,Street\r\nann@example.com,Ann,Lee,\"1 High St\r\nLeeds\"\r\n"
         "bob@example.com,Bob,Ray,Mill Lane\r\n",
         true,
         true,
         false,
         {QStringLiteral("Input Field 1    (Email)"), QStringLiteral("(blank)"),
          QStringLiteral("Input Field 2    (First)"), QStringLiteral("Input Field 3    (Last)"),
          QStringLiteral("Input Field 4    (Street)")},
         {{"ann@example.com", "Ann", "Lee", "1 High St\r\nLeeds"},
          {"bob@example.com", "Bob", "Ray", "Mill Lane"}}},
        {"full name",
         "Name;E-Mail\nAnn Lee;ann@example.com\n",
         true,
         true,
         true,
         {QStringLiteral("Input Field 2    (E-Mail)"), QStringLiteral("Input Field 1    (Name)"),
          QStringLiteral("(blank)"), QStringLiteral("(blank)"), QStringLiteral("(blank)")},
         {{"ann@example.com", "Ann", "Lee", ""}}},
        {"one column",
         "E-mail Address\r\nann@example.com\r\n",
         false,
         false,
         false,
         {},
         {{"ann@example.com", "", "", ""}}},
        {"data on the first line",
         "ann@example.com,Ann\r\n",
         true,
         false,
         false,
         {QStringLiteral("Input Field 1    (ann@example.com)"), QStringLiteral("(blank)"),
          QStringLiteral("(blank)"), QStringLiteral("(blank)"), QStringLiteral("(blank)")},
         {{"ann@example.com", "", "", ""}}},
    };
    int n = 0;
    // Each case imports into its own group G1, G2 and so on, which is written to groups.lst so
    // step 5 can select it.
    for (const Case& c : cases) {
        const QString group = QStringLiteral("G%1").arg(++n);
        t.MakeGroup(group);
        t.Write(QStringLiteral("groups.lst"), (group + QStringLiteral(".gdb\r\n")).toUtf8());
        auto w = Wizard();
        w->txtImport->setText(t.Write(group + QStringLiteral(".csv"), c.data));
        w->cmdNext->click();
        ASSERT_EQ(w->Step(), 2) << c.name;
        EXPECT_EQ(w->optDelimited->isChecked(), c.delimited) << c.name;
        EXPECT_EQ(w->chkHeader->isChecked(), c.header) << c.name;
        EXPECT_EQ(w->chkNameInOneField->isChecked(), c.nameInOneField) << c.name;
        w->cmdNext->click();
        // A file that is not delimited skips the match-up, so step 3 is only checked for delimited
        // cases.
        if (c.delimited) {
            ASSERT_EQ(w->Step(), 3) << c.name;
            const QStringList matched{
                w->cmbMatchUp[0]->currentText(), w->cmbMatchUp[1]->currentText(),
                w->cmbMatchUp[3]->currentText(), w->cmbMatchUp[5]->currentText(),
                w->cmbMatchUp[6]->currentText()};
            EXPECT_EQ(matched, c.matched) << c.name;
            w->cmdNext->click();
        }
        ASSERT_EQ(w->Step(), 4) << c.name;
        w->cmdNext->click();
        // Selects the case's group by its name before going on to the last step.
        for (int i = 0; i < w->lstGroups->count(); ++i)
            if (w->lstGroups->item(i)->text() == group) w->lstGroups->setCurrentRow(i);
        w->cmdNext->click();
        w->cmdStart->click();
        EXPECT_EQ(runner.end, RunEnd::Completed) << c.name;
        EXPECT_EQ(t.Records(group, {"EmailAddress", "FirstName", "LastName", "Address1"}), c.rows)
            << c.name;
        // The review file must record no illegal address for any case.
        EXPECT_FALSE(t.Read(QStringLiteral("Illegal Import Data.txt")).contains("** Illegal"))
            << c.name;
    }
}

TEST_F(ImportUi, StepChecksAndTheFieldCountBox) {
    t.MakeGroup(QStringLiteral("Alpha"));
    t.MakeGroup(QStringLiteral("Beta"));
    // Group entries here carry a folder before the name, yet the list shows bare names and
    // preselects Beta.
    t.Write(QStringLiteral("groups.lst"), "/x/Alpha.gdb\r\n/x/Beta.gdb\r\n");
    auto w = Wizard(QStringLiteral("Beta"));
    EXPECT_EQ(w->lstGroups->currentItem()->text(), QStringLiteral("Beta"));

    w->cmdNext->click();
    EXPECT_EQ(Shown(script).last(),
              QStringLiteral("W:Please select a valid file to import first."));
    EXPECT_EQ(w->Step(), 1);
    w->optClipboard->setChecked(true);
    EXPECT_FALSE(w->txtImport->isEnabled());
    // An empty clipboard draws a warning and keeps the wizard on step 1.
    w->SetClipboardSource([] { return QString(); });
    w->cmdNext->click();
    EXPECT_TRUE(Shown(script).last().startsWith(
        QStringLiteral("W:These appears to be no data currently on the clipboard.")));
    w->SetClipboardSource([] { return QStringLiteral("name\tmail@example.org\r\nx\ty\r\n"); });
    w->cmdNext->click();
    ASSERT_EQ(w->Step(), 2);
    EXPECT_EQ(w->cmbDelimited->currentText(), QStringLiteral("TAB"));
    EXPECT_EQ(w->txtFieldCount->text(), QStringLiteral("2"));

    w->txtFieldCount->setFocus();
    const int before = int(Shown(script).size());
    // Typing a letter into the field count box draws one warning.
    QTest::keyClick(w->txtFieldCount, Qt::Key_A);
    EXPECT_EQ(Shown(script).size(), before + 1);
    EXPECT_EQ(Shown(script).last(), QStringLiteral("W:Numbers only please!"));
    w->txtFieldCount->setText(QStringLiteral("250"));
    w->cmdNext->click();
    ASSERT_EQ(w->Step(), 3);
    // A count of 250 is cut to 200, and list 0 then holds the blank choice plus 200 fields.
    EXPECT_EQ(w->txtFieldCount->text(), QStringLiteral("200"));
    EXPECT_EQ(w->cmbMatchUp[0]->count(), 201);
    EXPECT_EQ(w->cmbMatchUp[0]->currentIndex(), 2);  // the address column
    // Clearing the address list makes Next refuse with a warning.
    w->cmbMatchUp[0]->setCurrentIndex(0);
    w->cmdNext->click();
    EXPECT_EQ(Shown(script).last(),
              QStringLiteral("W:You must match up the Email Address field in the import file to "
                             "the Email Address field in the Flockpost database."));
    // Back and forward again without changes keeps the choices.
    w->cmbMatchUp[0]->setCurrentIndex(2);
    w->cmbMatchUp[6]->setCurrentIndex(1);
    w->cmdPrevious->click();
    w->cmdNext->click();
    EXPECT_EQ(w->cmbMatchUp[6]->currentIndex(), 1);
    // Address extraction skips the match-up both ways.
    w->cmdPrevious->click();
    // With address extraction both Next and Previous skip the match-up step.
    w->optExtractAddresses->setChecked(true);
    w->cmdNext->click();
    EXPECT_EQ(w->Step(), 4);
    w->cmdPrevious->click();
    EXPECT_EQ(w->Step(), 2);
}

TEST_F(ImportUi, LayoutsSavedAndOpened) {
    const QString in = t.Write(QStringLiteral("a.csv"), "x@example.com,b,c\r\n");
    auto w = Wizard();
    w->txtImport->setText(in);
    w->cmdNext->click();
    w->cmdNext->click();
    ASSERT_EQ(w->Step(), 3);
    w->cmbMatchUp[3]->setCurrentIndex(2);
    const QString gil = t.File(QStringLiteral("mine"));
    // The save dialog's answer is this name; the wizard adds ".gil" to it.
    script.files = {gil};
    w->SaveLayout();
    EXPECT_EQ(Shown(script).last(),
              QStringLiteral("I:Import Layout List saved to \r\n") + gil + QStringLiteral(".gil"));
    // The file starts with the field count 3 and a second line, then holds one selected index per
    // list. List 0 holds 1, list 3 holds 2 and the rest hold 0, 21 lists in all.
    QByteArray want = "3\r\nT2\r\n 1 \r\n 0 \r\n 0 \r\n 2 \r\n";
    for (int i = 4; i < 21; ++i) want += " 0 \r\n";
    EXPECT_EQ(t.Read(QStringLiteral("mine.gil")), want);

    w->cmbMatchUp[3]->setCurrentIndex(0);
    // The first queued file does not exist and draws a warning. The second is then opened and
    // brings back index 2 in list 3.
    script.files = {t.File(QStringLiteral("nothing.gil")), gil + QStringLiteral(".gil")};
    w->OpenLayout();
    EXPECT_TRUE(Shown(script).contains(QStringLiteral("W:Please select a valid Filter list!")));
    EXPECT_EQ(w->cmbMatchUp[3]->currentIndex(), 2);

    // This layout was saved for 4 fields. After Yes to the mismatch question it still fails,
    // because it holds only one list line.
    t.Write(QStringLiteral("t1.gil"), "4\r\nT1\r\n 1 \r\n");
    script.files = {t.File(QStringLiteral("t1.gil"))};
    script.answers = {QMessageBox::Yes};
    w->OpenLayout();
    EXPECT_EQ(Shown(script).last(), QStringLiteral("E:This is an Invalid Import Layout List."));
    EXPECT_TRUE(Shown(script)[Shown(script).size() - 2].startsWith(
        QStringLiteral("Q:This Import layout file contains a different number of fields")));
}

TEST_F(ImportUi, ExclusionImportAddsRowsToTheWorkingList) {
    groups::ExclusionList list;
    ExclusionImportWindow w(t.Path(), list, &script);
    w.SetDialogRunner([this](QDialog& d) { return runner(d); });
    EXPECT_EQ(w.cboGroup->currentText(), QStringLiteral("All Groups"));
    // Without a file, this window reports an error where the wizard warns.
    w.cmdStart->click();
    EXPECT_EQ(Shown(script).last(),
              QStringLiteral("E:Please select a valid file to import first."));
    w.optClipboard->setChecked(true);
    EXPECT_FALSE(w.txtFile->isEnabled());
    // Both addresses are taken out of the running text; the second becomes row 1 in the default
    // group "All Groups".
    w.SetClipboardSource([] { return QStringLiteral("mail jo@example.com and ed@example.org"); });
    w.cmdStart->click();
    EXPECT_EQ(runner.status, QStringLiteral("Import Completed"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Rows()[1].address, QStringLiteral("ed@example.org"));
    EXPECT_EQ(list.Rows()[1].group, QStringLiteral("All Groups"));
}

TEST_F(ImportUi, StartRunsTheImportInItsOwnModalWindow) {
    t.MakeGroup(QStringLiteral("Friends"));
    t.Write(QStringLiteral("groups.lst"), "Friends.gdb\r\n");
    QByteArray data;
    for (int i = 0; i < 3000; ++i) data += "p" + QByteArray::number(i) + "x@example.com\tP\r\n";
    const QString in = t.Write(QStringLiteral("in.tsv"), data);
    auto w = Wizard();
    // Here the run window really runs modally, so Start does not return until the window closes.
    w->SetDialogRunner(ExecDialog);  // the real modal window this time
    w->txtImport->setText(in);
    for (int i = 0; i < 5; ++i) w->cmdNext->click();
    ASSERT_EQ(w->Step(), 6);
    QString status;
    // Checks every 10 ms for a finished run window, then reads its status and clicks Close, which
    // ends the modal loop.
    std::function<void()> poll = [&] {
        auto* r = qobject_cast<RunWindow*>(QApplication::activeModalWidget());
        if (!r || !r->Finished()) {
            QTimer::singleShot(10, poll);
            return;
        }
        status = r->lblStatus->text();
        EXPECT_TRUE(r->lblStatus->font().bold());
        r->cmdStop->click();
    };
    // Queued before the click, because the click blocks until the run window is closed.
    QTimer::singleShot(0, poll);
    w->cmdStart->click();
    EXPECT_EQ(status, QStringLiteral("Import Completed"));
    EXPECT_EQ(t.Records(QStringLiteral("Friends"), {"EmailAddress"}).size(), 3000u);
    EXPECT_EQ(w->cmdCancel->text(), QStringLiteral("&Close"));

    // The finished run cannot be started again by a second click on Start.
    EXPECT_FALSE(w->cmdStart->isEnabled());
    int secondRuns = 0;
    w->SetDialogRunner([&](QDialog&) {
        ++secondRuns;
        return int(QDialog::Rejected);
    });
    // Clicking the disabled Start must not reach the dialog runner.
    QTest::mouseClick(w->cmdStart, Qt::LeftButton);
    EXPECT_EQ(secondRuns, 0);
    // Going back over the options makes a new run possible.
    w->cmdPrevious->click();
    w->cmdNext->click();
    ASSERT_EQ(w->Step(), 6);
    EXPECT_TRUE(w->cmdStart->isEnabled());
}
