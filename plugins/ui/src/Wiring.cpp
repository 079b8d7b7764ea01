#include "plugins/ui/Wiring.h"

#include "shell/ErrorLine.h"

#include "plugins/ui/AboutPlugins.h"
#include "shell/AppSettings.h"
#include "shell/CommandDispatcher.h"
#include "shell/Helpers.h"
#include "shell/ProgramFolder.h"
#include "shell/ui/Desktop.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Prompter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTextEdit>

namespace plugins::ui {
namespace {

const QString kMenu = QStringLiteral("ID_PlugMenu");

QString IniFile(shell::ui::MainWindow& w) {
    const QString ini = w.SavePlace().IniFile;
    return ini.isEmpty() ? shell::DefaultSettingsPlace().IniFile : ini;
}

void ShowError(shell::ui::MainWindow& w, const QString& description, int number) {
    shell::ui::CurrentPrompter().Error(
        &w, shell::ErrorLine(QStringLiteral("Error: "), description, number));
}

// Puts what the plug-in handed back into the composer.
void LoadMessage(shell::ui::MainWindow& w, const PluginResult& r) {
    w.SubjectBox()->setText(r.subject);
    w.HtmlBox()->setText(r.htmlFile);
    w.BodyEditor()->setPlainText(r.textVersion);
    QComboBox* groups = w.GroupChooser();
    QStringList entries;
    for (int i = 0; i < groups->count(); ++i) entries << groups->itemText(i);
    const int pick = ChooseGroupIndex(entries, r.group);
    if (pick >= 0) groups->setCurrentIndex(pick);
}

void RunPlugin(shell::ui::MainWindow& w, PluginHost& host, const Launcher& launcher,
               const QString& id) {
    const QString path = w.Bars().CommandText(id);
    QAction* entry = w.Bars().Action(id);
    const PluginSlot plugin{PluginNumber(id), path, entry ? entry->text() : QString()};
    if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
    PluginRunHooks hooks;
    hooks.saveData = [&w] {
        shell::SaveData(
            shell::GlobalSettings(), w.EditorFont(), w.CurrentLayout(),
            w.SavePlace().IniFile.isEmpty() ? shell::DefaultSettingsPlace() : w.SavePlace());
    };
    hooks.runAndWait = launcher;
    PluginResult r;
    try {
        r = host.Run(plugin, shell::ProgramFolder(), hooks);
    } catch (const glue::GlueError& e) {
        throw shell::CommandError(e.Description(), e.Number());
    }
    if (r.action == PluginResult::Action::LaunchFailed) {
        shell::ui::CurrentPrompter().Error(&w, LaunchErrorText(plugin.name, plugin.path));
        return;
    }
    shell::ui::SetAlwaysOnTop(&w, true);
    shell::ui::SetAlwaysOnTop(&w, false);
    w.raise();
    w.activateWindow();
    switch (r.action) {
        case PluginResult::Action::ReloadGroups:
            if (w.Hooks().loadDBGroups) w.Hooks().loadDBGroups();
            break;
        case PluginResult::Action::LoadForEditing:
            LoadMessage(w, r);
            shell::ui::CurrentPrompter().Information(
                &w, QStringLiteral("A new HTML Message has been loaded. Click Prepare to send when "
                                   "you are ready to send it."));
            break;
        case PluginResult::Action::LoadAndSend:
            LoadMessage(w, r);
            if (w.Hooks().prepareToSend) w.Hooks().prepareToSend();
            break;
        case PluginResult::Action::LaunchFailed:
            break;
    }
}

}  // namespace

void LoadPlugins(shell::ui::MainWindow& w) {
    shell::ui::CommandBars& bars = w.Bars();
    for (const PluginSlot& plugin : ReadPluginSlots(IniFile(w))) {
        const QString id = PluginCommandId(plugin.number);
        const auto step = [&](int error) {
            if (error != 0 && error != shell::ui::CommandBars::NotFound &&
                error != shell::ui::CommandBars::AlreadyExists)
                throw shell::CommandError(QStringLiteral("plug-in menu"), error);
        };
        try {
            step(bars.AddCommand(id, plugin.name, plugin.name, plugin.path));
            step(bars.SetCaption(id, plugin.name));
            step(bars.AppendToMenu(kMenu, id));
            if (plugin.number == 1) step(bars.InsertSeparator(kMenu, bars.MenuCount(kMenu) - 1));
        } catch (const shell::CommandError& e) {
            ShowError(w, QString::fromStdString(e.what()), e.Number());
            return;
        }
    }
}

void DeletePlugins(shell::ui::MainWindow& w) {
    for (int n = 1; n <= kMaxPlugins; ++n) w.Bars().RemoveCommand(PluginCommandId(n));
}

PluginHost& WirePlugins(shell::ui::MainWindow& w, Launcher launcher) {
    auto* host = new PluginHost;
    QObject::connect(&w, &QObject::destroyed, [host] { delete host; });
    if (!launcher) {
        launcher = [&w](const QString& program, const QStringList& arguments) {
            shell::RunAndWaitHooks hooks;
            hooks.started = [&w] {
                w.showMinimized();
                w.setEnabled(false);
            };
            hooks.pump = [] { QCoreApplication::processEvents(); };
            hooks.finished = [&w] {
                w.setEnabled(true);
                w.showNormal();
            };
            return shell::RunAndWait(program, arguments, hooks);
        };
    }
    w.Hooks().loadPlugins = [&w] { LoadPlugins(w); };
    w.Hooks().deletePlugins = [&w, host] {
        DeletePlugins(w);
        host->Release();
    };
    w.Dispatcher().RegisterPrefixHandler(
        QStringLiteral("ID_uPlugin"),
        [&w, host, launcher](const QString& id) { RunPlugin(w, *host, launcher, id); });
    w.Dispatcher().RegisterHandler(QStringLiteral("ID_Plug-ins"), [&w](const QString&) {
        AboutPlugins about(&w);
        about.exec();
    });
    return *host;
}

}  // namespace plugins::ui
