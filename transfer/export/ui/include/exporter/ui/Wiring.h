// Connects the export view to the main window: Tools › Export Recipients, the
// Export buttons of both group views, the group popup's Export and the
// exclusion list window's Export.
#pragma once

namespace shell::ui {
class MainWindow;
}
namespace groups::ui {
class GroupsController;
}

namespace exporter::ui {

// `groups` may be null (no group window library): then nothing is preselected
// and the exclusion list window keeps its Export disabled.
void WireExport(shell::ui::MainWindow& window, groups::ui::GroupsController* groups);

}  // namespace exporter::ui
