#include "importer/ui/Wiring.h"

#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupsController.h"
#include "importer/ui/ExclusionImportWindow.h"
#include "importer/ui/ImporterWizard.h"
#include "shell/ProgramFolder.h"
#include "shell/ui/MainWindow.h"

namespace importer::ui {

void WireImport(shell::ui::MainWindow& w, groups::ui::GroupsController* groups) {
    // The wizard, as the Import command, both Import buttons and the group
    // popup open it: the main window's table closed, the selected group in
    // the marker, the group lists reloaded afterwards.
    auto openWizard = [&w, groups](bool reload) {
        if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
        if (groups) {
            const QString selected = groups->SelectedGroup();
            if (!selected.isEmpty()) w.Marker() = selected;
        }
        ImporterWizard wizard(shell::ProgramFolder(), &w.Marker(), nullptr, &w);
        wizard.exec();
        if (reload && w.Hooks().loadDBGroups) w.Hooks().loadDBGroups();
    };
    shell::CommandDispatcher& d = w.Dispatcher();
    // The dispatcher reloads the groups after "ID_Import" itself.
    d.RegisterHandler(QStringLiteral("ID_Import"),
                      [openWizard](const QString&) { openWizard(false); });
    for (const char* id : {"Command10", "cmdNRImport", "Popup.Group.Import"}) {
        d.RegisterHandler(QLatin1String(id), [openWizard](const QString&) { openWizard(true); });
    }
    if (groups) {
        groups->SetExclusionHandlers(
            [](groups::ui::ExclusionWindow& window) {
                ExclusionImportWindow importer(shell::ProgramFolder(), window.Entries(), nullptr,
                                               &window);
                importer.exec();
                window.Refresh();
            },
            {});
    }
}

}  // namespace importer::ui
