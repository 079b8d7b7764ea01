// Plugs the import into the main window: the Import command, the Import
// buttons of both group views and the group popup's Import entry open the
// import wizard; the exclusion list window's Import opens the exclusion import.
#pragma once

namespace shell::ui {
class MainWindow;
}
namespace groups::ui {
class GroupsController;
}

namespace importer::ui {

// `groups` (may be null) gives the selected group and the exclusion list
// window's Import button.
void WireImport(shell::ui::MainWindow& window, groups::ui::GroupsController* groups);

}  // namespace importer::ui
