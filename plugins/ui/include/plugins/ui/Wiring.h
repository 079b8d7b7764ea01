// Hooks the plug-in host into the main window: the plug-in entries of the "Plug-ins" menu
// (built at start-up, removed at shutdown), running a plug-in, and "About Plug-ins".
#pragma once

#include "plugins/PluginHost.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace shell::ui {
class MainWindow;
}

namespace plugins::ui {

// The address of the plug-in page, used by the link, its tooltip and the failure message.
inline constexpr const char* kPluginPage = "https://flockpost.example.org/plugins/";

// Adds the entries of the usable slots of the settings file to "ID_PlugMenu", with a
// separator before the entry of slot 1 when there is one.
void LoadPlugins(shell::ui::MainWindow& w);
// Removes every plug-in entry ("ID_uPlugin1" to "ID_uPlugin15"); missing ones are skipped.
void DeletePlugins(shell::ui::MainWindow& w);

// Starts a plug-in and waits for it. Default: RunAndWait with the main window minimised
// and disabled meanwhile. Tests replace it.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

// Registers LoadPlugins/DeletePlugins as start-up and shutdown steps, the plug-in commands
// and "ID_Plug-ins". The host lives as long as the window.
PluginHost& WirePlugins(shell::ui::MainWindow& w, Launcher launcher = {});

}  // namespace plugins::ui
