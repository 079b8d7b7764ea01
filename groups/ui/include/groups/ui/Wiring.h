// Plugs the groups and recipients commands into the main window: the group
// and recipient buttons of both views, their popup entries, the Exclusion List
// command and the start-up step that loads the group lists.
#pragma once

namespace shell::ui {
class MainWindow;
}

namespace groups::ui {

class GroupsController;

// Creates the controller (owned by the window) and registers its handlers.
GroupsController& WireGroups(shell::ui::MainWindow& window);

}  // namespace groups::ui
