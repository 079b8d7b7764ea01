// The search view and the copy and move dialog driven through their widgets
// offscreen: searching, the actions on the results (buttons and the popup's
// actions by name), and the main window's commands that open them.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "Fixture.h"
#include "core/ProgramFolder.h"
#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
#include "groups/ui/CopyMoveDialog.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/GroupsController.h"
#include "groups/ui/RecipientDialog.h"
#include "groups/ui/SearchWindow.h"

namespace groups::testing {
namespace {

using groups::ui::CopyMoveDialog;
using groups::ui::RecipientDialog;
using groups::ui::SearchWindow;

class SearchUi : public DataFolder {
  protected:
    void SetUp() override { MakeSearchGroups(); }
    std::unique_ptr<SearchWindow> Window(const QString& group) {
        groups::ui::SearchServices s;
        s.prompter = &prompter;
        s.today = [] { return kToday; };
        s.doubleByteSafe = [] { return false; };
        s.runDialog = [this](QDialog& d) {
            if (drive) drive(d);
            return d.result();
        };
        s.exportView = [this] {
            exported = Exists("Search Results.gdb") ? Emails("Search Results") : QStringList{"-"};
        };
        s.exclusionList = [this](const QString& address) { excluded << address; };
        auto w = std::make_unique<SearchWindow>(dir(), group, std::move(s));
        w->show();
        return w;
    }
    static QStringList Column(const SearchWindow& w, int column) {
        QStringList out;
        for (int r = 0; r < w.Results()->rowCount(); ++r)
            out << w.Results()->index(r, column).data().toString();
        return out;
    }
    static void Select(SearchWindow& w, std::initializer_list<int> rows) {
        w.lstResults->selectionModel()->clearSelection();
        for (int r : rows)
            w.lstResults->selectionModel()->select(
                w.Results()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    static void Trigger(SearchWindow& w, const char* entry) {
        auto* a = w.mnuSearch->findChild<QAction*>(QStringLiteral("Popup.Search.") + entry);
        ASSERT_NE(a, nullptr) << entry;
        a->trigger();
    }
    QStringList Shown() const {
        QStringList out;
        for (const auto& s : prompter.shown) out << s.text;
        return out;
    }
    core::ui::ScriptedPrompter prompter;
    std::function<void(QDialog&)> drive;
    QStringList exported = {"not opened"};
    QStringList excluded;
};

TEST_F(SearchUi, SearchShowsMatchesAndActsOnThem) {
    auto w = Window("Club");
    EXPECT_EQ(w->windowTitle(), "Search a Group");
    EXPECT_EQ(w->cboGroup->currentText(), "Club");
    EXPECT_EQ(w->cboField->currentText(), "Email Address");
    EXPECT_EQ(w->cboComparison->currentText(), "Equals");
    for (QPushButton* b :
         {w->cmdSelectAll, w->cmdCopy, w->cmdMove, w->cmdModify, w->cmdDelete, w->cmdExport})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();

    w->cboField->setCurrentText("Last Name");
    w->cboComparison->setCurrentText("Contains");
    w->txtValue->setText("smith");
    w->cmdSearch->click();
    EXPECT_EQ(Column(*w, 1), (QStringList{"Smithson", "SMITH", "Goldsmith"}));
    EXPECT_EQ(Column(*w, 2), (QStringList{"a@x.com", "b@x.com", "d@x.com"}));
    EXPECT_EQ(w->fraResults->title(), "Search returned 3 recipient(s)");
    EXPECT_EQ(w->SelectedRows(), QList<int>{0});
    EXPECT_TRUE(w->cmdExport->isEnabled());
    EXPECT_TRUE(Shown().isEmpty());

    // Export writes every match, not only the selected row, and the file goes
    // when the export view has closed.
    w->cmdExport->click();
    EXPECT_EQ(exported, (QStringList{"a@x.com", "b@x.com", "d@x.com"}));
    EXPECT_FALSE(Exists("Search Results.gdb"));

    // Modify (the popup's default entry): the recipient dialog for the row.
    Select(*w, {1});
    QString caption;
    drive = [&caption](QDialog& d) {
        auto& r = static_cast<RecipientDialog&>(d);
        caption = r.windowTitle();
        r.Box(RField::LastName)->setText("Smithers");
        r.cmdOK->click();
    };
    EXPECT_EQ(w->mnuSearch->defaultAction()->objectName(), "Popup.Search.Modify");
    Trigger(*w, "Modify");
    EXPECT_EQ(caption, "Modify an Existing Recipient ");
    EXPECT_EQ(Column(*w, 1), (QStringList{"Smithson", "Smithers", "Goldsmith"}));
    EXPECT_TRUE(w->GroupChanged());

    Select(*w, {2});
    Trigger(*w, "AddToExclusion");
    EXPECT_EQ(excluded, QStringList{"d@x.com"});

    // Delete two of three: refreshed without a message, one left, compacted.
    Trigger(*w, "SelectAll");
    EXPECT_EQ(w->SelectedRows(), (QList<int>{0, 1, 2}));
    Select(*w, {0, 2});
    prompter.answers = {QMessageBox::Yes};
    Trigger(*w, "Delete");
    EXPECT_EQ(Shown(), QStringList{"Are you sure you wish to delete the selected recipients"});
    EXPECT_EQ(Column(*w, 1), QStringList{"Smithers"});
    EXPECT_EQ(w->fraResults->title(), "Search returned 1 recipient(s)");
    EXPECT_EQ(Emails("Club"), (QStringList{"b@x.com", "c@x.com", "e@x.com"}));
    EXPECT_EQ(GroupRecordCount(dir(), "Club"), 3);

    // Another group empties the results; an empty group says so.
    prompter.shown.clear();
    w->cboGroup->setCurrentText("Empty");
    EXPECT_EQ(w->Results()->rowCount(), 0);
    EXPECT_FALSE(w->cmdModify->isEnabled());
    w->cmdSearch->click();
    EXPECT_EQ(Shown(),
              QStringList{"Unable to Search!! This Group doesn't contain any recipients."});
    EXPECT_EQ(prompter.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(w->fraResults->title(), "Search returned 0 recipients");
    prompter.shown.clear();
    w->cmdModify->setEnabled(true);  // the guards hold even when called
    w->Modify();
    w->Copy();
    w->Delete();
    EXPECT_EQ(Shown(), (QStringList{"There are no recipients in this group.",
                                    "There is nobody to Copy from this Search.",
                                    "There are no recipients to Delete!"}));
}

TEST_F(SearchUi, CopyAndMoveFromTheResultsThroughTheDialog) {
    AddRecipients("Other", {"c@x.com"});
    auto w = Window("Club");
    w->cboComparison->setCurrentText("Ends with");
    w->txtValue->setText(".com");
    w->cmdSearch->click();
    ASSERT_EQ(w->Results()->rowCount(), 5);

    prompter.shown.clear();
    w->lstResults->selectionModel()->clearSelection();
    w->Move();
    EXPECT_EQ(Shown(),
              QStringList{"Please select somebody to Move from the Search Results first."});

    // Copy rows 0 and 1, the second one unticked in the dialog.
    Select(*w, {0, 1});
    QStringList seen;
    drive = [&seen](QDialog& d) {
        auto& c = static_cast<CopyMoveDialog&>(d);
        seen << c.windowTitle() << c.fraRecipients->title() << c.cmdOK->text();
        for (int i = 0; i < c.cboGroup->count(); ++i) seen << c.cboGroup->itemText(i);
        c.lstRecipients->List()->SetChecked(1, false);
        c.cboGroup->setCurrentText("Other");
        c.cmdOK->click();
    };
    Trigger(*w, "Copy");
    EXPECT_EQ(seen, (QStringList{"Copy Recipients ...", "Copy the Following Recipients", "&Copy",
                                 "Other", "Empty"}));
    EXPECT_EQ(Emails("Other"), (QStringList{"c@x.com", "a@x.com"}));
    EXPECT_TRUE(w->ListsChanged());
    EXPECT_FALSE(w->GroupChanged());

    // Move rows 2 and 3 to Other, which holds c@x.com: No to overwrite, Yes
    // to deleting it anyway.
    Select(*w, {2, 3});
    drive = [](QDialog& d) {
        auto& c = static_cast<CopyMoveDialog&>(d);
        c.cboGroup->setCurrentText("Other");
        c.cmdOK->click();
    };
    prompter.shown.clear();
    prompter.answers = {QMessageBox::No, QMessageBox::Yes};
    w->cmdMove->click();
    EXPECT_EQ(Shown(),
              (QStringList{OverwriteQuestion("c@x.com"), DeleteAnywayQuestion("c@x.com", "Club")}));
    EXPECT_EQ(Emails("Club"), (QStringList{"a@x.com", "b@x.com", "e@x.com"}));
    EXPECT_EQ(Emails("Other"), (QStringList{"c@x.com", "a@x.com", "d@x.com"}));
    EXPECT_EQ(Column(*w, 2), (QStringList{"a@x.com", "b@x.com", "e@x.com"}));  // searched again
    EXPECT_TRUE(w->GroupChanged());

    // Cancel changes nothing.
    Select(*w, {0});
    drive = [](QDialog& d) { static_cast<CopyMoveDialog&>(d).cmdCancel->click(); };
    w->cmdMove->click();
    EXPECT_EQ(Emails("Club"), (QStringList{"a@x.com", "b@x.com", "e@x.com"}));
}

TEST_F(SearchUi, NewInTheDialogCreatesTheDestination) {
    std::function<void(QDialog&)> group = [](QDialog& d) {
        auto& g = static_cast<groups::ui::GroupDialog&>(d);
        g.txtGroupName->setText("Fresh");
        g.cmdOK->click();
    };
    CopyMoveDialog c(dir(), TransferMode::Move, "Club", {{"", "Jones", "c@x.com"}}, &prompter);
    c.SetToday(kToday);
    c.SetDialogRunner([&group](QDialog& d) {
        group(d);
        return d.result();
    });
    c.show();
    EXPECT_EQ(c.windowTitle(), "Move Recipients ...");
    EXPECT_EQ(c.cmdOK->text(), "&Move");
    c.cmdNew->click();
    EXPECT_EQ(c.cboGroup->currentText(), "Fresh");
    EXPECT_EQ(CatalogueGroups(dir()).last(), "Fresh");
    c.cmdOK->click();
    EXPECT_EQ(c.Result(), CopyMoveDialog::Report::Done);
    EXPECT_EQ(Emails("Fresh"), QStringList{"c@x.com"});
    EXPECT_EQ(Emails("Club").size(), 4);
}

}  // namespace
}  // namespace groups::testing
