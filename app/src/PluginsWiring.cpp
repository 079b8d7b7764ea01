/*
 * Connects plug-ins to the main window. LoadPlugins reads the plug-in slots from the settings file
 * and adds one command per slot to the plug-in menu, and DeletePlugins removes those command ids
 * again. WirePlugins creates one PluginHost, deleted when the window is destroyed, and registers
 * these steps as window hooks and dispatcher handlers. Any command id starting with the plug-in
 * prefix goes to RunPlugin. RunPlugin closes the database and runs the plug-in through the host
 * with a launcher that waits for the program, then raises the window and acts on the result the
 * plug-in hands back.
 */
#include "app/Wiring.h"

#include "core/ErrorLine.h"
#include "plugins/PluginHost.h"

#include "app/CommandDispatcher.h"
#include "app/MainWindow.h"
#include "core/Helpers.h"
#include "core/ProgramFolder.h"
#include "core/ui/Desktop.h"
#include "core/ui/Prompter.h"
#include "messages/Draft.h"
#include "messages/ui/Composer.h"
#include "plugins/ui/AboutPlugins.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>

namespace app {

using namespace plugins;

namespace {

using Launcher = PluginLauncher;

// The menu that receives the plug-in commands and the separator before the first one.
const QString kMenu = QStringLiteral("ID_PlugMenu");

QString IniFile(app::MainWindow& w) {
    const QString ini = w.SavePlace().IniFile;
    // Falls back to the default settings place's file when the window's save place names none.
    return ini.isEmpty() ? settings::DefaultSettingsPlace().IniFile : ini;
}

void ShowError(app::MainWindow& w, const QString& description, int number) {
    core::ui::CurrentPrompter().Error(
        &w, core::ErrorLine(QStringLiteral("Error: "), description, number));
}

// Puts what the plug-in handed back into the composer's draft: its text
// loaded as the body, and the offered group it names.
void LoadMessage(app::MainWindow& w, const PluginResult& r) {
    messages::ui::Composer* composer = ComposerOf(w);
    // With no composer, nothing is loaded and no error is shown.
    if (!composer) return;
    messages::Draft& draft = composer->Draft();
    draft.SetSubject(r.subject);
    draft.SetHtmlFile(r.htmlFile);
    draft.LoadBody(r.textVersion);
    const QStringList entries = composer->OfferedGroups();
    const int pick = ChooseGroupIndex(entries, r.group);
    // A negative index leaves the draft's group as it was.
    if (pick >= 0) draft.SetGroup(entries[pick]);
}

void RunPlugin(app::MainWindow& w, PluginHost& host, const Launcher& launcher, const QString& id) {
    const QString path = w.Bars().CommandText(id);
    QAction* entry = w.Bars().Action(id);
    // The slot is rebuilt from the id's number, the command text as the path, and the menu entry's
    // caption as the name (empty when there is no action).
    const PluginSlot plugin{PluginNumber(id), path, entry ? entry->text() : QString()};
    if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
    PluginRunHooks hooks;
    // Saves the settings with the same fallback place that IniFile uses.
    hooks.saveData = [&w] {
        settings::SaveData(
            settings::GlobalSettings(), w.EditorFont(), w.CurrentLayout(),
            w.SavePlace().IniFile.isEmpty() ? settings::DefaultSettingsPlace() : w.SavePlace());
    };
    hooks.runAndWait = launcher;
    PluginResult r;
    try {
        r = host.Run(plugin, core::ProgramFolder(), hooks);
    } catch (const glue::GlueError& e) {
        // Host glue errors are passed on as command errors, keeping their description and number.
        throw app::CommandError(e.Description(), e.Number());
    }
    if (r.action == PluginResult::Action::LaunchFailed) {
        core::ui::CurrentPrompter().Error(&w, LaunchErrorText(plugin.name, plugin.path));
        // On a failed launch only the error is shown, and the window is not brought forward.
        return;
    }
    // Turning always-on-top on and then straight off lifts the window above the others without
    // leaving it pinned.
    core::ui::SetAlwaysOnTop(&w, true);
    core::ui::SetAlwaysOnTop(&w, false);
    w.raise();
    w.activateWindow();
    switch (r.action) {
        case PluginResult::Action::ReloadGroups:
            if (w.Hooks().loadDBGroups) w.Hooks().loadDBGroups();
            break;
        case PluginResult::Action::LoadForEditing:
            LoadMessage(w, r);
            core::ui::CurrentPrompter().Information(
                &w, QStringLiteral("A new HTML Message has been loaded. Click Prepare to send when "
                                   "you are ready to send it."));
            break;
        case PluginResult::Action::LoadAndSend:
            LoadMessage(w, r);
            if (w.Hooks().prepareToSend) w.Hooks().prepareToSend();
            break;
        // Already handled by the early return above; it is listed so that the switch covers every
        // action.
        case PluginResult::Action::LaunchFailed:
            break;
    }
}

}  // namespace

void LoadPlugins(app::MainWindow& w) {
    core::ui::CommandBars& bars = w.Bars();
    for (const PluginSlot& plugin : ReadPluginSlots(IniFile(w))) {
        const QString id = PluginCommandId(plugin.number);
        // Return codes of 0, NotFound and AlreadyExists are let through, so loading over commands
        // that already exist carries on. Any other code throws, and after one error message the
        // loop stops, leaving the later slots unloaded.
        const auto step = [&](int error) {
            if (error != 0 && error != core::ui::CommandBars::NotFound &&
                error != core::ui::CommandBars::AlreadyExists)
                throw app::CommandError(QStringLiteral("plug-in menu"), error);
        };
        try {
            step(bars.AddCommand(id, plugin.name, plugin.name, plugin.path));
            step(bars.SetCaption(id, plugin.name));
            step(bars.AppendToMenu(kMenu, id));
            // The separator goes at the menu count minus one, so with four items in the menu it is
            // inserted at 3.
            if (plugin.number == 1) step(bars.InsertSeparator(kMenu, bars.MenuCount(kMenu) - 1));
        } catch (const app::CommandError& e) {
            ShowError(w, QString::fromStdString(e.what()), e.Number());
            return;
        }
    }
}

void DeletePlugins(app::MainWindow& w) {
    // Removes every id from 1 to kMaxPlugins whether or not it was loaded, and ignores what each
    // removal returns.
    for (int n = 1; n <= kMaxPlugins; ++n) w.Bars().RemoveCommand(PluginCommandId(n));
}

PluginHost& WirePlugins(app::MainWindow& w, Launcher launcher) {
    auto* host = new PluginHost;
    // The host has no Qt parent, so it is freed when the window's destroyed signal fires.
    QObject::connect(&w, &QObject::destroyed, [host] { delete host; });
    if (!launcher) {
        // The default launcher minimises and disables the window while the program runs. It keeps
        // processing events so the interface still repaints, then re-enables the window and
        // restores it.
        launcher = [&w](const QString& program, const QStringList& arguments) {
            core::RunAndWaitHooks hooks;
            hooks.started = [&w] {
                w.showMinimized();
                w.setEnabled(false);
            };
            hooks.pump = [] { QCoreApplication::processEvents(); };
            hooks.finished = [&w] {
                w.setEnabled(true);
                w.showNormal();
            };
            return core::RunAndWait(program, arguments, hooks);
        };
    }
    w.Hooks().loadPlugins = [&w] { LoadPlugins(w); };
    w.Hooks().deletePlugins = [&w, host] {
        // The menu commands are removed before the host is released.
        DeletePlugins(w);
        host->Release();
    };
    w.Dispatcher().RegisterPrefixHandler(
        QStringLiteral("ID_uPlugin"),
        [&w, host, launcher](const QString& id) { RunPlugin(w, *host, launcher, id); });
    w.Dispatcher().RegisterHandler(QStringLiteral("ID_Plug-ins"), [&w](const QString&) {
        plugins::ui::AboutPlugins about(&w);
        about.exec();
    });
    return *host;
}

}  // namespace app
