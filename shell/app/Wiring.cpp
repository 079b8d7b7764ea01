#include "Wiring.h"

#include "shell/ui/MainWindow.h"

#include "bounces/ui/BounceWindow.h"
#include "exporter/ui/Wiring.h"
#include "groups/ui/Wiring.h"
#include "importer/ui/Wiring.h"
#include "messages/ui/Composer.h"
#include "plugins/ui/Wiring.h"
#include "prepare/ui/PrepareToSend.h"
#include "shell/ProgramFolder.h"
#include "shell/ui/SetupWiring.h"
#include "support/SystemInfo.h"
#include "support/ui/Support.h"

namespace shell::ui {

void WireSubsystems(MainWindow& window) {
    [[maybe_unused]] groups::ui::GroupsController& groupsController =
        groups::ui::WireGroups(window);
    importer::ui::WireImport(window, &groupsController);
    exporter::ui::WireExport(window, &groupsController);
    messages::ui::Composer& composer = messages::ui::WireMessages(window);
    prepare::ui::WirePrepare(window, composer);
    shell::ui::AboutServices about;
    // "&System Info..." shows the program's own report, never an outside tool.
    about.systemInformation = [] {
        return support::BuildSystemInformation(ProgramFolder())
            .text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    };
    shell::ui::WireSetup(window, about);
    plugins::ui::WirePlugins(window);
    support::ui::WireSupport(window);
    bounces::ui::WireBounces(window);
    (void)window;
}

}  // namespace shell::ui
