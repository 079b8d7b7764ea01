// The groups commands reach the main window's buttons through the dispatcher.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "Fixture.h"
#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/ProgramFolder.h"
#include "core/ui/Prompter.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/MaintenanceWindows.h"

namespace groups::testing {
namespace {

// Points the program folder at the test data directory and installs a scripted prompter. TearDown
// removes the prompter so later tests do not record into a dead object.
class GroupsMainWindowWiring : public DataFolder {
  protected:
    void SetUp() override {
        core::SetProgramFolder(dir());
        core::ui::SetPrompter(&prompter);
    }
    void TearDown() override { core::ui::SetPrompter(nullptr); }
    core::ui::ScriptedPrompter prompter;
};

TEST_F(GroupsMainWindowWiring, ButtonsRunTheGroupCommands) {
    MakeGroup("Friends");
    AddRecipients("Friends", {"a@x.org", "b@x.org"});
    app::MainWindow window;
    app::WireGroups(window);
    // WireGroups filled this hook, so calling it fills the group list, the groups-only list with
    // its recipient count column and the group chooser.
    window.Hooks().loadDBGroups();
    ASSERT_EQ(window.GroupList()->List()->Count(), 1);
    EXPECT_EQ(window.GroupsOnlyList()->List()->Cell(0, 1), "2");
    EXPECT_EQ(window.GroupChooser()->currentText(), "Friends");

    // New: the group dialog opens modally; type a name and press OK.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<groups::ui::GroupDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->txtGroupName->setText("Work");
        d->cmdOK->click();
    });
    window.Dispatcher().Dispatch("cmdAddGroup");
    // The new group is both written to the catalogue and shown in the refreshed list.
    EXPECT_EQ(CatalogueGroups(dir()), (QStringList{"Friends", "Work"}));
    EXPECT_EQ(window.GroupList()->List()->Count(), 2);

    // Here the command finds no recipient to delete and only prompts.
    window.Dispatcher().Dispatch("cmdDelUser");
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back().text, "There are no recipients to Delete!");
}

TEST_F(GroupsMainWindowWiring, SortAndRepairRunThroughTheirWindows) {
    MakeGroup("Friends");
    MakeGroup("Club");
    AddRecipients("Friends", {"c@x.org", "a@x.org", "broken", "b@x.org"});
    AddRecipients("Club", {"z@x.org", "y@x.org"});
    app::MainWindow window;
    app::WireGroups(window);
    window.Hooks().loadDBGroups();

    // Sort: Club unticked, so only Friends is sorted.
    QTimer::singleShot(0, [] {
        auto* s = qobject_cast<groups::ui::SortWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->cmbField->currentText(), "Email Address");
        // Unticking Club leaves it untouched, and the expected result keeps its z-then-y order.
        s->lstGroups->findItems("Club", Qt::MatchExactly).first()->setCheckState(Qt::Unchecked);
        s->cmdSort->click();
    });
    window.Dispatcher().Dispatch("ID_Sort");
    EXPECT_EQ(Emails("Friends"), (QStringList{"a@x.org", "b@x.org", "broken", "c@x.org"}));
    EXPECT_EQ(Emails("Club"), (QStringList{"z@x.org", "y@x.org"}));

    // Repair: the record without "@" goes, the report names it.
    QString status;
    // The status text is read before closing, because the window is gone once cmdClose returns.
    QTimer::singleShot(0, [&status] {
        auto* r = qobject_cast<groups::ui::RepairWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(r, nullptr);
        r->cmbGroup->setCurrentText("Friends");
        r->cmdRepair->click();
        status = r->lblStatus->text();
        r->cmdClose->click();
    });
    window.Dispatcher().Dispatch("ID_RepairGroups");
    EXPECT_EQ(status, "Finished Checking Friends");
    EXPECT_EQ(Emails("Friends"), (QStringList{"a@x.org", "b@x.org", "c@x.org"}));
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back().icon, QMessageBox::Information);
    // The report counts all four records checked and one damaged, and it names the removed record.
    EXPECT_TRUE(prompter.shown.back().text.startsWith(
        "Finished Checking Friends\n\n4 Recipients were checked.\n1 Recipients were damaged"));
    EXPECT_TRUE(prompter.shown.back().text.contains("broken"));
}

}  // namespace
}  // namespace groups::testing
