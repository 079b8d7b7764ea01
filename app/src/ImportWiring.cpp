#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/ProgramFolder.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupsController.h"
#include "transfer/importer/ui/ExclusionImportWindow.h"
#include "transfer/importer/ui/ImporterWizard.h"

namespace app {

void WireImport(MainWindow& w, groups::ui::GroupsController* groups) {
    // The wizard, as the Import command, both Import buttons and the group
    // popup open it: the main window's table closed, the selected group
    // preselected, the group lists reloaded afterwards.
    auto openWizard = [&w, groups](bool reload) {
        if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
        const QString selected = groups ? groups->SelectedGroup() : QString();
        transfer::importer::ui::ImporterWizard wizard(core::ProgramFolder(), selected, nullptr, &w);
        wizard.exec();
        if (reload && w.Hooks().loadDBGroups) w.Hooks().loadDBGroups();
    };
    app::CommandDispatcher& d = w.Dispatcher();
    // The dispatcher reloads the groups after "ID_Import" itself.
    d.RegisterHandler(QStringLiteral("ID_Import"),
                      [openWizard](const QString&) { openWizard(false); });
    for (const char* id : {"Command10", "cmdNRImport", "Popup.Group.Import"}) {
        d.RegisterHandler(QLatin1String(id), [openWizard](const QString&) { openWizard(true); });
    }
    if (groups) {
        groups->SetExclusionHandlers(
            [](groups::ui::ExclusionWindow& window) {
                transfer::importer::ui::ExclusionImportWindow importer(
                    core::ProgramFolder(), window.Entries(), nullptr, &window);
                importer.exec();
                window.Refresh();
            },
            {});
    }
}

}  // namespace app
