/*
 * Connects the main window to each subsystem through its command dispatcher and hooks, in a fixed
 * order. The groups controller made first is shared by import and export. The composer from the
 * messages step is handed to sending. Handlers capture the window by reference and run only when
 * their string identifier is dispatched.
 */
#include "app/Wiring.h"

#include "app/MainWindow.h"

#include "bounces/ui/BounceWindow.h"
#include "core/ProgramFolder.h"
#include "groups/ui/GroupsController.h"
#include "messages/ui/Composer.h"
#include "sendrun/ui/PrepareToSend.h"
#include "settings/ui/MailSetupDialog.h"
#include "support/SystemInfo.h"
#include "support/ui/Support.h"

namespace app {

void WireSubsystems(MainWindow& window) {
    groups::ui::GroupsController& groupsController = WireGroups(window);
    WireImport(window, &groupsController);
    WireExport(window, &groupsController);
    messages::ui::Composer& composer = WireMessages(window);
    WireSending(window, composer);
    AboutServices about;
    // "&System Info..." shows the program's own report, never an outside tool.
    about.systemInformation = [] {
        // The report's CRLF line ends become plain newlines before the About window shows the
        // text.
        return support::BuildSystemInformation(core::ProgramFolder())
            .text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    };
    WireSetup(window, about);
    WirePlugins(window);
    WireSupport(window);
    WireBounces(window);
}

sendrun::ui::PrepareToSend& WireSending(MainWindow& w, messages::ui::Composer& c) {
    sendrun::ui::SendServices services;
    services.closeDatabase = [&w] {
        // The hook is checked at call time, so one set after wiring is still used, and an empty
        // hook does nothing.
        if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
    };
    services.serverSetup = [&w] {
        w.Dispatcher().Dispatch(QStringLiteral("ID_EmailSettings"));
        // Opens mail setup through the dispatcher, then reports success unless that dialog's last
        // result was Cancelled.
        return LastMailSetupResult(w) != settings::ui::MailSetupResult::Cancelled;
    };
    services.identitySetup = [&w] {
        w.Dispatcher().Dispatch(QStringLiteral("ID_IdentificationSettings"));
    };
    // Created with the window as parent and not deleted here, so the returned reference stays
    // usable after this call.
    auto* p = new sendrun::ui::PrepareToSend(c, std::move(services), &w);
    w.Dispatcher().RegisterHandler(QStringLiteral("ID_Send"), [p](const QString&) { p->Send(); });
    // The ID_Send command and the prepareToSend hook reach the same Send.
    w.Hooks().prepareToSend = [p] { p->Send(); };
    return *p;
}

void WireSupport(MainWindow& window) {
    window.Dispatcher().RegisterHandler(
        QStringLiteral("ID_TechnicalSupport"),
        [&window](const QString&) { support::ui::OpenSupportRequest(&window); });
}

void WireBounces(MainWindow& window) {
    window.Dispatcher().RegisterHandler(QStringLiteral("ID_Bounces"), [&window](const QString&) {
        // Each dispatch builds a fresh window on the stack, and exec blocks until it closes.
        bounces::ui::BounceWindow w(core::ProgramFolder(), &window);
        w.exec();
    });
}

}  // namespace app
