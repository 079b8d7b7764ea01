// The export windows under the offscreen platform: the view driven to a
// finished export, its checks and lists, Stop in the run window, and every
// command of the main window that opens it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "ExportFixture.h"
#include "core/ProgramFolder.h"
#include "core/ui/Prompter.h"
#include "groups/Catalogue.h"
#include "groups/Exclusion.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupsController.h"
#include "groups/ui/SearchWindow.h"
#include "transfer/exporter/ui/ExportView.h"

using namespace transfer::exporter;
using namespace transfer::exporter::ui;
using transfer::exporter::testing::Folder;

namespace {

// The messages shown: "W:", "I:" or "E:" followed by the text.
QStringList Shown(const core::ui::ScriptedPrompter& p) {
    QStringList out;
    for (const auto& m : p.shown) {
        // Any icon besides Warning and Information is labelled E:, matching the view's error
        // fallback.
        const QString kind = m.icon == QMessageBox::Warning       ? QStringLiteral("W:")
                             : m.icon == QMessageBox::Information ? QStringLiteral("I:")
                                                                  : QStringLiteral("E:");
        out << kind + m.text;
    }
    return out;
}

class ExportUi : public ::testing::Test {
  protected:
    // Each test starts from a folder holding the groups Friends and Work, which the view then
    // lists in that order.
    void SetUp() override { f.MakeFriendsAndWork(); }
    std::unique_ptr<ExportView> View(ExportSource source = ExportSource::Group,
                                     const QString& group = {}) {
        ExportViewServices s;
        // The lambdas read fixture members when called, so a test can change doubleByteSafe after
        // the view is built.
        s.doubleByteSafe = [this] { return doubleByteSafe; };
        s.lastExportDir = [this] { return f.Path(); };
        s.setLastExportDir = [this](const QString& d) { lastDir = d; };
        // Stands in for the modal exec: RunNow runs the export at once, and the labels are copied
        // out before Start destroys the stack window.
        s.runWindow = [this](ExportProgressWindow& w) {
            w.RunNow();
            status = w.lblStatus->text();
            exported = w.lblExported->text();
            ignored = w.lblIgnored->text();
        };
        return std::make_unique<ExportView>(f.Path(), source, group, s, script);
    }
    static void Tick(QListWidget* list, const QString& label) {
        // first() presumes the label is listed.
        list->findItems(label, Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    }
    Folder f;
    core::ui::ScriptedPrompter script;
    bool doubleByteSafe = false;
    QString lastDir, status, exported, ignored;
};

}  // namespace

TEST_F(ExportUi, ViewWritesTheTickedFieldsInTheirOrderAndRemembersThePath) {
    auto v = View(ExportSource::Group, QStringLiteral("Work"));
    EXPECT_EQ(v->cmbSource->currentText(), QStringLiteral("Work"));
    v->cmbSource->setCurrentText(QStringLiteral("Friends"));
    EXPECT_EQ(v->cmbSource->count(), 3);  // the groups, then "Exclusion List"
    EXPECT_EQ(v->lstFields->count(), 22);
    EXPECT_EQ(v->cmbSortField->count(), 21);
    EXPECT_EQ(v->cmbDelimiter->currentText(), QStringLiteral("COMMA"));

    // Start checks the output box, then the ticks, then the path.
    v->cmdStart->click();
    v->txtOutput->setText(f.File(QStringLiteral("never.csv")));
    // An output but no ticked fields gives the second error, and never.csv is never created.
    v->cmdStart->click();
    Tick(v->lstFields, QStringLiteral("Email Address"));
    Tick(v->lstFields, QStringLiteral("Full Name"));
    // The leading spaces are trimmed, then the group's own data file is refused by RefusedOutput,
    // giving the third error.
    v->txtOutput->setText(QStringLiteral("  ") + f.File(QStringLiteral("Friends.gdb")));
    v->cmdStart->click();
    // Full Name is at row 1; one Up puts it first, and a second Up at row 0 changes nothing.
    v->lstFields->setCurrentRow(1);
    v->cmdUp->click();  // Full Name first
    v->cmdUp->click();  // nothing above it
    EXPECT_EQ(v->lstFields->currentRow(), 0);
    v->chkHeader->setChecked(true);
    v->chkSort->setChecked(true);
    v->cmbSortField->setCurrentText(QStringLiteral("Email Address"));
    const QString file = f.File(QStringLiteral("friends.csv"));
    // Queues the answer the scripted save dialog will return.
    script.files = {file};
    v->cmdSelect->click();
    EXPECT_EQ(v->txtOutput->text(), file);
    // The remembered folder is the chosen file's folder with its trailing slash, here the fixture
    // path itself.
    EXPECT_EQ(lastDir, f.Path());
    v->cmdStart->click();
    const QStringList shown = Shown(script);
    ASSERT_EQ(shown.size(), 3) << shown.join('\n').toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("E:Please select a File to Export the Group to."));
    EXPECT_EQ(shown[1], QStringLiteral("E:Please select the Fields you wish to Export first."));
    EXPECT_TRUE(shown[2].contains(QLatin1String("own data files")));
    EXPECT_EQ(script.shown[0].caption, QStringLiteral("Flockpost"));
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].dialog, core::ui::ScriptedPrompter::FileDialog::Save);
    // The suggestion is the last folder, then the source name, then .txt.
    EXPECT_EQ(script.asked[0].folder, f.Path() + QStringLiteral("Friends.txt"));
    EXPECT_EQ(status, QStringLiteral("Export Completed"));
    EXPECT_EQ(exported, QStringLiteral("2"));
    const auto rows = transfer::exporter::testing::ReadCsv(file, ',');
    // The header follows the field order and the rows are sorted by email; a value containing the
    // delimiter reads back as one cell.
    const std::vector<QStringList> want = {
        {"Full Name", " Email Address"}, {"Al Ames", "al@x.com"}, {"Bo Berg, Jr", "bo@x.com"}};
    EXPECT_EQ(rows, want);

    // The next view proposes the path used last.
    auto again = View(ExportSource::Group, QStringLiteral("Friends"));
    EXPECT_EQ(again->txtOutput->text(), file);
    // Nothing was written to the path that failed the fields check.
    EXPECT_FALSE(QFile::exists(f.File(QStringLiteral("never.csv"))));
}

TEST_F(ExportUi, SourcesKeepOrResetTheFieldListAndSortNeedsDoubleByteSafetyOff) {
    auto v = View();
    EXPECT_EQ(v->cmbSource->currentText(), QStringLiteral("Friends"));
    // Ticks all 22 fields and relabels the button.
    v->cmdSelectAll->click();
    EXPECT_EQ(v->cmdSelectAll->text(), QStringLiteral("De-select All &Fields"));
    v->lstFields->setCurrentRow(3);
    v->cmdDown->click();
    const QString moved = v->lstFields->item(4)->text();
    // Moving from group to group keeps the list, the moved item and the ticks, but resets the
    // button label.
    v->cmbSource->setCurrentText(QStringLiteral("Work"));
    EXPECT_EQ(v->lstFields->item(4)->text(), moved);
    EXPECT_EQ(v->lstFields->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(v->cmdSelectAll->text(), QStringLiteral("Select all &Fields"));
    v->cmbSource->setCurrentText(QStringLiteral("Exclusion List"));
    EXPECT_EQ(v->lstFields->count(), 2);
    EXPECT_EQ(v->cmbSortField->count(), 2);
    // Coming back from the exclusion list's two labels, a group's list is rebuilt unticked.
    v->cmbSource->setCurrentText(QStringLiteral("Work"));
    EXPECT_EQ(v->lstFields->count(), 22);
    EXPECT_EQ(v->lstFields->item(0)->checkState(), Qt::Unchecked);

    doubleByteSafe = true;
    // doubleByteSafe is read at toggle time, so the sort field stays disabled and one message is
    // shown.
    v->chkSort->setChecked(true);
    EXPECT_FALSE(v->cmbSortField->isEnabled());
    ASSERT_EQ(Shown(script).size(), 1);
    EXPECT_TRUE(Shown(script)[0].startsWith(QLatin1String("I:Sorry but Sort is unavailable")));
    EXPECT_TRUE(v->Settings().doubleByteSafe);

    auto query = View(ExportSource::SearchResults);
    EXPECT_EQ(query->cmbSource->count(), 1);
    EXPECT_EQ(query->cmbSource->currentText(), QStringLiteral("Search Results"));
}

TEST_F(ExportUi, EachSourceOpensOnItsEntry) {
    const struct {
        ExportSource source;
        const char* group;
        QStringList offered;
        const char* chosen;
    } cases[] = {
        {ExportSource::Group, "Work", {"Friends", "Work", "Exclusion List"}, "Work"},
        {ExportSource::Group, "Gone", {"Friends", "Work", "Exclusion List"}, "Friends"},
        {ExportSource::ExclusionList,
         "Work",
         {"Friends", "Work", "Exclusion List"},
         "Exclusion List"},
        {ExportSource::SearchResults, "Work", {"Search Results"}, "Search Results"},
    };
    // Each case gives the expected combo entries and the selected one: an unknown group falls back
    // to the first entry, and SearchResults ignores the group.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        auto v = View(c.source, QLatin1String(c.group));
        QStringList offered;
        for (int i = 0; i < v->cmbSource->count(); ++i) offered << v->cmbSource->itemText(i);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(v->cmbSource->currentText(), QLatin1String(c.chosen));
    }
}

TEST_F(ExportUi, StopEndsTheRunAndCloseFollows) {
    // 3000 rows give the run enough work for the queued click to arrive before it ends.
    std::vector<transfer::exporter::testing::Fields> many(3000, {{"EmailAddress", "m@x.com"}});
    f.MakeGroup(QStringLiteral("Many"), many);
    ExportSettings s;
    s.source = QStringLiteral("Many");
    s.output = f.File(QStringLiteral("many.txt"));
    s.fields = {QStringLiteral("Email Address")};
    ExportProgressWindow w(s, f.Path(), script);
    // The zero-delay click is delivered through Pump's processEvents while RunNow is still running
    // the export.
    QTimer::singleShot(0, w.cmdStop, &QPushButton::click);
    w.RunNow();
    EXPECT_EQ(w.End(), RunEnd::Stopped);
    EXPECT_EQ(w.lblStatus->text(), QStringLiteral("Export Stopped"));
    EXPECT_EQ(w.cmdStop->text(), QStringLiteral("&Close"));
    EXPECT_LT(w.lblExported->text().toInt(), 3000);
    // Each exported row is one line and there is no header, so the file's line count matches the
    // counter shown.
    EXPECT_EQ(f.Read(s.output).count('\n'), w.lblExported->text().toInt());
}
