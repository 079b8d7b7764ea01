// The groups commands reach the main window's buttons through the dispatcher.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "Fixture.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/Wiring.h"
#include "shell/ProgramFolder.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Prompter.h"

namespace groups::testing {
namespace {

class GroupsMainWindowWiring : public DataFolder {
  protected:
    // QApplication keeps references to argc and argv for its whole life, so both are static; an
    // instance left by another suite is reused rather than a second one being created.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "groups_wiring_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    // Each test gets its own data folder, and messages go to the scripted prompter, which records
    // them instead of showing anything.
    void SetUp() override {
        flock::SetProgramFolder(dir());
        flock::SetPrompter(&prompter);
    }
    // Unhooks the prompter before the member is destroyed.
    void TearDown() override { flock::SetPrompter(nullptr); }
    flock::ScriptedPrompter prompter;
};

TEST_F(GroupsMainWindowWiring, ButtonsRunTheGroupCommands) {
    MakeGroup("Friends");
    AddRecipients("Friends", {"a@x.org", "b@x.org"});
    flock::MainWindow window;
    groups::ui::WireGroups(window);
    window.hooks().loadDBGroups();
    ASSERT_EQ(window.groupList()->list()->count(), 1);
    // Friends was given two addresses, so its "Recipients" cell reads "2".
    EXPECT_EQ(window.groupsOnlyList()->list()->cell(0, 1), "2");
    EXPECT_EQ(window.groupChooser()->currentText(), "Friends");

    // New: the group dialog opens modally; type a name and press OK.
    QTimer::singleShot(0, [] {
        // Runs inside the modal loop that dispatch enters, so the active modal widget is the group
        // dialog.
        auto* d = qobject_cast<groups::ui::GroupDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->txtGroupName->setText("Work");
        d->cmdOK->click();
    });
    // Blocks until the dialog closes, so the timer above has to be queued before this call.
    window.dispatcher().dispatch("cmdAddGroup");
    EXPECT_EQ(CatalogueGroups(dir()), (QStringList{"Friends", "Work"}));
    EXPECT_EQ(window.groupList()->list()->count(), 2);

    window.dispatcher().dispatch("cmdDelUser");
    ASSERT_FALSE(prompter.shown.empty());
    // The refusal is read back from the prompter's record of shown messages.
    EXPECT_EQ(prompter.shown.back().text, "There are no recipients to Delete!");
}

}  // namespace
}  // namespace groups::testing
