// The main window's commands reach the windows of the other subsystems: each
// command, button and popup entry the wiring registers opens its window on
// the selected group, and the lists follow what the window changed.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "Fixture.h"
#include "TestFolder.h"
#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/ProgramFolder.h"
#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
#include "groups/Exclusion.h"
#include "groups/GroupManager.h"
#include "groups/ui/CopyMoveDialog.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupsController.h"
#include "groups/ui/SearchWindow.h"
#include "sendrun/ui/PrepareToSend.h"
#include "settings/AppSettings.h"
#include "settings/ui/MailSetupDialog.h"
#include "support/ui/SupportRequestDialog.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WidgetsApp.h"
#include "transfer/exporter/ui/ExportView.h"
#include "transfer/importer/ui/ExclusionImportWindow.h"
#include "transfer/importer/ui/ImporterWizard.h"

namespace app {
namespace {

// ---- Help › Technical Support ----------------------------------------------------------

class SupportUi : public ::testing::Test {
  protected:
    // Each fixture points the program folder at a scratch or prepared folder and installs a
    // ScriptedPrompter in place of message boxes; TearDown removes it again. Each test wires a
    // MainWindow with the Wire functions it needs, dispatches command ids and catches the modal
    // window they open with OnModal or a zero-delay QTimer::singleShot set before Dispatch.
    // Dispatch blocks inside that window's modal loop, which is where the timer fires; it reads
    // which group the window opened on and closes it. A singleShot nested inside the callback
    // catches a second modal window opened from the first one.
    void SetUp() override {
        ASSERT_TRUE(dir.IsValid());
        core::SetProgramFolder(dir.Dir());
        core::ui::SetPrompter(&prompts);
    }
    // Set back to null so later tests do not reach this fixture's prompter once it is destroyed.
    void TearDown() override { core::ui::SetPrompter(nullptr); }
    testkit::ScratchFolder dir;
    core::ui::ScriptedPrompter prompts;
};

using support::ui::SupportRequestDialog;
using testkit::OnModal;

TEST_F(SupportUi, HelpCommandOpensTheRequestDialog) {
    MainWindow window;
    WireSupport(window);
    bool seen = false;
    // The handler registered before Dispatch runs on the request dialog; cancelling it lets
    // Dispatch return.
    OnModal<SupportRequestDialog>([&](SupportRequestDialog* d) {
        seen = true;
        d->CancelButton()->click();
    });
    EXPECT_TRUE(window.Dispatcher().Dispatch("ID_TechnicalSupport"));
    EXPECT_TRUE(seen);
}

// ---- the Send command's server setup ---------------------------------------------------

using SendSetupUi = SupportUi;

// Prepare to Send's "&Setup" opens the e-mail server dialog through its
// command and goes on unless the dialog was cancelled.
TEST_F(SendSetupUi, ServerSetupGoesOnUnlessTheDialogWasCancelled) {
    settings::GlobalSettings() = settings::AppSettings();
    MainWindow window;
    WireSetup(window);
    // WireSending takes what WireMessages returns, so messages are wired first.
    sendrun::ui::PrepareToSend& send = WireSending(window, WireMessages(window));
    const struct {
        const char* how;
        bool goesOn;
    } cases[] = {{"cancel", false}, {"ok", true}, {"escape", false}, {"close button", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const QString how = c.how;
        OnModal<settings::ui::MailSetupDialog>([how](settings::ui::MailSetupDialog* d) {
            if (how == "cancel") d->cmdCancel->click();
            if (how == "ok") d->cmdOK->click();
            if (how == "escape") QTest::keyClick(d, Qt::Key_Escape);
            if (how == "close button") d->close();
        });
        // The server setup hook is called with a null parent and returns whether the send goes on.
        EXPECT_EQ(send.Hooks().dialog.serverSetup(nullptr), c.goesOn);
    }
}

// ---- the import ------------------------------------------------------------------------

class ImportUi : public ::testing::Test {
  protected:
    void SetUp() override { core::ui::SetPrompter(&script); }
    void TearDown() override { core::ui::SetPrompter(nullptr); }
    transfer::importer::testing::TestFolder t;
    core::ui::ScriptedPrompter script;
};

using transfer::importer::ui::ExclusionImportWindow;
using transfer::importer::ui::ImporterWizard;

TEST_F(ImportUi, MainWindowCommandsOpenTheWizardOnTheSelectedGroup) {
    core::SetProgramFolder(t.Path());
    t.MakeGroup(QStringLiteral("Friends"));
    t.MakeGroup(QStringLiteral("Work"));
    // The group list names both tables with CRLF line endings, so after loading, row 1 is Work.
    t.Write(QStringLiteral("groups.lst"), "Friends.gdb\r\nWork.gdb\r\n");
    MainWindow window;
    groups::ui::GroupsController& groupsController = WireGroups(window);
    WireImport(window, &groupsController);
    // Fills the main window's lists from the group list before any selection.
    window.Hooks().loadDBGroups();
    QStringList seen;
    // Four ids for the same import; each must open on the selected group.
    for (const char* id : {"ID_Import", "Command10", "cmdNRImport", "Popup.Group.Import"}) {
        groupsController.SelectGroupRow(1);  // the lists are reloaded after each import
        // A zero-delay timer fires inside the wizard's modal loop that Dispatch starts.
        QTimer::singleShot(0, [&seen] {
            auto* w = qobject_cast<ImporterWizard*>(QApplication::activeModalWidget());
            // A failed ASSERT here only leaves the lambda; the count check below then fails.
            ASSERT_NE(w, nullptr);
            seen << w->lstGroups->currentItem()->text();
            w->cmdCancel->click();
        });
        window.Dispatcher().Dispatch(QLatin1String(id));
    }
    EXPECT_EQ(seen, QStringList(4, QStringLiteral("Work")));

    // The exclusion list window's Import opens the exclusion import.
    bool opened = false;
    // Two levels: the exclusion window first, then inside its modal loop the exclusion import
    // window.
    QTimer::singleShot(0, [&opened] {
        auto* x = qobject_cast<groups::ui::ExclusionWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(x, nullptr);
        ASSERT_TRUE(x->cmdImport->isEnabled());
        QTimer::singleShot(0, [&opened] {
            auto* i = qobject_cast<ExclusionImportWindow*>(QApplication::activeModalWidget());
            opened = i != nullptr;
            if (i) i->cmdClose->click();
        });
        // Import runs its own modal loop, where the inner timer closes the import window, before
        // Cancel closes the exclusion window.
        x->cmdImport->click();
        x->cmdCancel->click();
    });
    window.Dispatcher().Dispatch(QStringLiteral("ID_ExclusionList"));
    EXPECT_TRUE(opened);
}

// ---- the export ------------------------------------------------------------------------

class ExportUi : public ::testing::Test {
  protected:
    void SetUp() override {
        f.MakeFriendsAndWork();
        core::ui::SetPrompter(&script);
    }
    void TearDown() override { core::ui::SetPrompter(nullptr); }
    transfer::exporter::testing::Folder f;
    core::ui::ScriptedPrompter script;
};

using transfer::exporter::ui::ExportView;

TEST_F(ExportUi, EveryExportCommandOpensTheView) {
    core::SetProgramFolder(f.Path());
    MainWindow window;
    groups::ui::GroupsController& groupsController = WireGroups(window);
    WireExport(window, &groupsController);
    window.Hooks().loadDBGroups();
    QStringList seen;
    for (const char* id :
         {"ID_ExportRecipients", "Command5", "cmdNRExport", "Popup.Group.Export"}) {
        // Row 1 is Work.
        groupsController.SelectGroupRow(1);
        QTimer::singleShot(0, [&seen] {
            auto* v = qobject_cast<ExportView*>(QApplication::activeModalWidget());
            ASSERT_NE(v, nullptr);
            seen << v->cmbSource->currentText();
            v->cmdClose->click();
        });
        window.Dispatcher().Dispatch(QLatin1String(id));
    }
    // ID_ExportRecipients opens on Friends although Work is selected; the other three ids follow
    // the selected group.
    EXPECT_EQ(seen, (QStringList{"Friends", "Work", "Work", "Work"}));

    // The exclusion list's Export writes the list and opens the view on it.
    groups::ExclusionList list;
    // One entry saved so the exclusion window's Export has a list to hand over; the expected text
    // is the source name followed by its field count, 2.
    list.Add({QStringLiteral("x@x.com"), QStringLiteral("All Groups")});
    ASSERT_TRUE(list.Save(f.Path()).ok);
    QString source;
    QTimer::singleShot(0, [&source] {
        auto* x = qobject_cast<groups::ui::ExclusionWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(x, nullptr);
        ASSERT_TRUE(x->cmdExport->isEnabled());
        QTimer::singleShot(0, [&source] {
            auto* v = qobject_cast<ExportView*>(QApplication::activeModalWidget());
            if (v) source = v->cmbSource->currentText() + QString::number(v->lstFields->count());
            if (v) v->cmdClose->click();
        });
        x->cmdExport->click();
        x->cmdCancel->click();
    });
    window.Dispatcher().Dispatch(QStringLiteral("ID_ExclusionList"));
    EXPECT_EQ(source, QStringLiteral("Exclusion List2"));
}

// The search view's Export: every match goes to "Search Results.gdb", the
// export view opens on it alone and writes the file, and the table is gone
// once the view has closed.
TEST_F(ExportUi, SearchResultsAreExportedThroughTheView) {
    core::SetProgramFolder(f.Path());
    MainWindow window;
    groups::ui::GroupsController& groupsController = WireGroups(window);
    WireExport(window, &groupsController);
    window.Hooks().loadDBGroups();
    // Row 0, Friends, is the group the search view opens on.
    groupsController.SelectGroupRow(0);
    QStringList sources;
    int recordsWhileOpen = -1;
    // Inside the search view's modal loop: search, then Export, whose view is caught by the inner
    // timer.
    QTimer::singleShot(0, [&] {
        auto* s = qobject_cast<groups::ui::SearchWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(s, nullptr);
        s->cboComparison->setCurrentText(QStringLiteral("Ends with"));
        s->txtValue->setText(QStringLiteral("@x.com"));
        s->cmdSearch->click();
        s->lstResults->selectionModel()->clearSelection();  // Export takes every match
        QTimer::singleShot(0, [&] {
            auto* v = qobject_cast<ExportView*>(QApplication::activeModalWidget());
            ASSERT_NE(v, nullptr);
            // Counted while the view is open, because the table is gone once it closes.
            recordsWhileOpen = groups::GroupRecordCount(f.Path(), QStringLiteral("Search Results"));
            for (int i = 0; i < v->cmbSource->count(); ++i) sources << v->cmbSource->itemText(i);
            v->cmdClose->click();
        });
        s->cmdExport->click();
        s->cmdClose->click();
    });
    window.Dispatcher().Dispatch(QStringLiteral("cmdFind"));
    EXPECT_EQ(sources, QStringList{QStringLiteral("Search Results")});
    EXPECT_EQ(recordsWhileOpen, 2);  // both of Friends, though no row was selected
    // The temporary results table is deleted after the view closes.
    EXPECT_FALSE(QFile::exists(f.File(QStringLiteral("Search Results.gdb"))));
}

// ---- the search view -------------------------------------------------------------------

class SearchWiring : public groups::testing::DataFolder {
  protected:
    void SetUp() override {
        MakeSearchGroups();
        core::SetProgramFolder(dir());
        core::ui::SetPrompter(&prompter);
    }
    void TearDown() override { core::ui::SetPrompter(nullptr); }
    core::ui::ScriptedPrompter prompter;
};

using groups::ui::CopyMoveDialog;
using groups::ui::SearchWindow;

TEST_F(SearchWiring, EverySearchCommandOpensTheViewOnTheSelectedGroup) {
    app::MainWindow window;
    groups::ui::GroupsController& c = WireGroups(window);
    window.Hooks().loadDBGroups();
    QStringList seen;
    for (const char* id : {"ID_Search", "cmdFind", "cmdNRSearch", "Popup.Group.Search"}) {
        // Row 1 is Other.
        c.SelectGroupRow(1);
        QTimer::singleShot(0, [&seen] {
            auto* s = qobject_cast<SearchWindow*>(QApplication::activeModalWidget());
            ASSERT_NE(s, nullptr);
            seen << s->cboGroup->currentText();
            // Export is there only when the export view has been supplied.
            EXPECT_FALSE(s->mnuSearch->findChild<QAction*>("Popup.Search.Export")->isEnabled());
            s->cmdClose->click();
        });
        window.Dispatcher().Dispatch(QLatin1String(id));
    }
    EXPECT_EQ(seen, (QStringList{"Other", "Other", "Other", "Other"}));

    // A move from the search view reloads the lists with the group selected.
    c.SelectGroupRow(0);
    // Loads row 0's recipients into the recipient list, as a click on the row would.
    emit window.GroupList()->RowClicked(0);
    QTimer::singleShot(0, [] {
        auto* s = qobject_cast<SearchWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(s, nullptr);
        s->txtValue->setText("e@x.com");
        s->cmdSearch->click();
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<CopyMoveDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            // Moves the found recipient into Other.
            d->cboGroup->setCurrentText("Other");
            d->cmdOK->click();
        });
        s->cmdMove->click();
        s->cmdClose->click();
    });
    window.Dispatcher().Dispatch(QStringLiteral("cmdFind"));
    // After the move, row 0 counts 4 and Other 1; the recipient list, reloaded with row 0 still
    // selected, shows 4.
    EXPECT_EQ(window.GroupList()->List()->Cell(0, 1), "4");
    EXPECT_EQ(window.GroupList()->List()->Cell(1, 1), "1");
    EXPECT_EQ(window.RecipientList()->List()->Count(), 4);
}

TEST_F(SearchWiring, CopyAndMoveButtonsAndPopupOpenTheDialog) {
    app::MainWindow window;
    groups::ui::GroupsController& c = WireGroups(window);
    window.Hooks().loadDBGroups();
    c.SelectGroupRow(0);
    emit window.GroupList()->RowClicked(0);
    core::ui::ListView* recipients = window.RecipientList();
    // No recipient is selected yet, so Copy only shows a prompt.
    window.Dispatcher().Dispatch(QStringLiteral("cmdCopy"));
    EXPECT_EQ(prompter.shown.back().text, "Please select somebody to Copy from the Group first.");
    QStringList titles;
    const std::pair<const char*, int> commands[] = {
        {"cmdCopy", 0}, {"Popup.Recipient.Copy", 0}, {"cmdMove", 1}, {"Popup.Recipient.Move", 1}};
    // Rows 0, 0, 1, 1: copying row 0 twice asks the overwrite question; after row 1 is moved the
    // list reloads and row 1 holds the next recipient.
    for (const auto& [id, row] : commands) {
        recipients->SetSelectedRow(row);
        QTimer::singleShot(0, [&titles] {
            auto* d = qobject_cast<CopyMoveDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            titles << d->windowTitle();
            d->cboGroup->setCurrentText("Empty");
            d->cmdOK->click();
        });
        window.Dispatcher().Dispatch(QLatin1String(id));
    }
    EXPECT_EQ(titles, (QStringList{"Copy Recipients ...", "Copy Recipients ...",
                                   "Move Recipients ...", "Move Recipients ..."}));
    // a@x.com copied (the second time the overwrite question is answered No),
    // then b@x.com and, once the list reloaded, c@x.com moved.
    EXPECT_EQ(prompter.shown.back().text, groups::OverwriteQuestion("a@x.com"));
    EXPECT_EQ(Emails("Empty"), (QStringList{"a@x.com", "b@x.com", "c@x.com"}));
    EXPECT_EQ(Emails("Club"), (QStringList{"a@x.com", "d@x.com", "e@x.com"}));
    EXPECT_EQ(window.RecipientList()->List()->Count(), 3);
    // The reloads keep row 0 selected in the group list.
    EXPECT_EQ(window.GroupList()->SelectedRow(), 0);
}

}  // namespace
}  // namespace app
