// Plugs the windows of the other subsystems into the main window: their
// commands, buttons, popup entries and start-up hooks. The main window never
// includes the subsystems; only the wiring does, and nothing below this
// folder includes the wiring.
#pragma once

#include "app/AboutDialog.h"
#include "plugins/PluginHost.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace groups::ui {
class GroupsController;
}
namespace messages::ui {
class Composer;
}
namespace sendrun::ui {
class PrepareToSend;
}
namespace settings::ui {
enum class MailSetupResult;
}

namespace app {

class MainWindow;

// Registers every subsystem's commands, buttons, popup entries and hooks.
void WireSubsystems(MainWindow& window);

// The group and recipient buttons of both views, their popup entries, the
// Exclusion List command, Sort and Repair, and the start-up step that loads
// the group lists. The controller is owned by the window.
groups::ui::GroupsController& WireGroups(MainWindow& window);

// The Import command, the Import buttons of both group views and the group
// popup's Import open the import wizard; the exclusion list window's Import
// opens the exclusion import. `groups` (may be null) gives the selected group.
void WireImport(MainWindow& window, groups::ui::GroupsController* groups);

// Tools › Export Recipients, the Export buttons of both group views, the
// group popup's Export and the exclusion list and search windows' Export.
// `groups` may be null: then nothing is preselected and the exclusion list
// window keeps its Export disabled.
void WireExport(MainWindow& window, groups::ui::GroupsController* groups);

// The composer over the window's first tab: its commands, list actions and
// start-up steps. The composer is owned by the window.
messages::ui::Composer& WireMessages(MainWindow& window);
// The composer wired into the window, or nullptr.
messages::ui::Composer* ComposerOf(MainWindow& window);

// The Send command ("ID_Send", the action panel).
sendrun::ui::PrepareToSend& WireSending(MainWindow& window, messages::ui::Composer& composer);

// The Setup menu's commands, Help's About, and the first-run wizard as the
// start-up's first-start step. `about` supplies the About window's system
// information and support request.
void WireSetup(MainWindow& window, AboutServices about = {});
// How the e-mail server dialog that "ID_EmailSettings" opened last was left;
// MailSetupResult::None before the first (or without WireSetup).
settings::ui::MailSetupResult LastMailSetupResult(MainWindow& window);

// Starts a plug-in and waits for it. Default: RunAndWait with the main window minimised
// and disabled meanwhile. Tests replace it.
using PluginLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;
// Adds the entries of the usable slots of the settings file to "ID_PlugMenu", with a
// separator before the entry of slot 1 when there is one.
void LoadPlugins(MainWindow& window);
// Removes every plug-in entry ("ID_uPlugin1" to "ID_uPlugin15"); missing ones are skipped.
void DeletePlugins(MainWindow& window);
// Registers LoadPlugins/DeletePlugins as start-up and shutdown steps, the plug-in commands
// and "ID_Plug-ins". The host lives as long as the window.
plugins::PluginHost& WirePlugins(MainWindow& window, PluginLauncher launcher = {});

// Help › Technical Support ("ID_TechnicalSupport").
void WireSupport(MainWindow& window);

// Tools › Bounces and Unsubscribes ("ID_Bounces").
void WireBounces(MainWindow& window);

}  // namespace app
