#include "Wiring.h"

#include "shell/ui/MainWindow.h"

#ifdef FLOCKPOST_WITH_GROUPS_UI
#include "groups/ui/Wiring.h"
#endif
#ifdef FLOCKPOST_WITH_MESSAGES_UI
#include "messages/ui/Composer.h"
#endif
#ifdef FLOCKPOST_WITH_PREPARE_UI
#include "PrepareToSend.h"
#endif
#ifdef FLOCKPOST_WITH_IMPORT_UI
#include "importer/ui/Wiring.h"
#endif
#ifdef FLOCKPOST_WITH_EXPORT_UI
#include "exporter/ui/Wiring.h"
#endif
#ifdef FLOCKPOST_WITH_SETUP_UI
#include "shell/ui/SetupWiring.h"
#endif
#ifdef FLOCKPOST_WITH_PLUGINS_UI
#include "plugins/ui/Wiring.h"
#endif
#ifdef FLOCKPOST_WITH_SUPPORT_UI
#include "shell/ProgramFolder.h"
#include "support/SystemInfo.h"
#include "support/ui/Support.h"
#endif

namespace flock {

void WireSubsystems(MainWindow& window) {
#ifdef FLOCKPOST_WITH_GROUPS_UI
    [[maybe_unused]] groups::ui::GroupsController& groupsController =
        groups::ui::WireGroups(window);
#ifdef FLOCKPOST_WITH_IMPORT_UI
    importer::ui::WireImport(window, &groupsController);
#endif
#ifdef FLOCKPOST_WITH_EXPORT_UI
    exporter::ui::WireExport(window, &groupsController);
#endif
#endif
#ifdef FLOCKPOST_WITH_MESSAGES_UI
    messages::ui::Composer& composer = messages::ui::WireMessages(window);
#ifdef FLOCKPOST_WITH_PREPARE_UI
    prepare::ui::WirePrepare(window, composer);
#endif
#endif
#ifdef FLOCKPOST_WITH_SETUP_UI
    shell::ui::AboutServices about;
#ifdef FLOCKPOST_WITH_SUPPORT_UI
    // "&System Info..." shows the program's own report, never an outside tool.
    about.systemInformation = [] {
        return support::BuildSystemInformation(ProgramFolder())
            .text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    };
#endif
    shell::ui::WireSetup(window, about);
#endif
#ifdef FLOCKPOST_WITH_PLUGINS_UI
    plugins::ui::WirePlugins(window);
#endif
#ifdef FLOCKPOST_WITH_SUPPORT_UI
    support::ui::WireSupport(window);
#endif
    (void)window;
}

}  // namespace flock
