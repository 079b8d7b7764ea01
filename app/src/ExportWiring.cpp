/*
 * Connects the export window to the main window's commands and buttons and, when a groups
 * controller exists, to its exclusion list and search windows. Each handler builds a modal
 * ExportView over the program folder for one source: a group, the exclusion list or the search
 * results. It passes services that read and write the double-byte flag and the last export folder
 * in the global settings, plus the current prompter.
 */
#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/ProgramFolder.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupsController.h"
#include "settings/AppSettings.h"
#include "transfer/exporter/ui/ExportView.h"

namespace app {

namespace {

// The lambdas read GlobalSettings at each call, so settings changed after the wiring are still
// seen.
transfer::exporter::ui::ExportViewServices ProgramServices() {
    transfer::exporter::ui::ExportViewServices s;
    s.doubleByteSafe = [] { return settings::GlobalSettings().DoubleByteSafe; };
    s.lastExportDir = [] { return settings::GlobalSettings().LastExportDir; };
    s.setLastExportDir = [](const QString& dir) { settings::GlobalSettings().LastExportDir = dir; };
    return s;
}

}  // namespace

void WireExport(MainWindow& w, groups::ui::GroupsController* groups) {
    // The view with the main window's table closed before and after; a sort
    // during the export changes the group's order, so the lists reload.
    auto open = [&w, groups](bool preselect) {
        if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
        // Only the buttons and the popup entry preselect; the menu command, or a missing
        // controller, gives an empty selection.
        const QString selected = preselect && groups ? groups->SelectedGroup() : QString();
        transfer::exporter::ui::ExportView view(
            core::ProgramFolder(), transfer::exporter::ui::ExportSource::Group, selected,
            ProgramServices(), core::ui::CurrentPrompter(), &w);
        view.exec();
        if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
        // Reloading after the second close refills the group lists from the table as the export
        // left it.
        if (w.Hooks().loadDBGroups) w.Hooks().loadDBGroups();
    };
    app::CommandDispatcher& d = w.Dispatcher();
    d.RegisterHandler(QStringLiteral("ID_ExportRecipients"),
                      [open](const QString&) { open(false); });
    // These three share one handler that preselects the selected group; the menu command above
    // starts with none.
    for (const char* id : {"Command5", "cmdNRExport", "Popup.Group.Export"})
        d.RegisterHandler(QLatin1String(id), [open](const QString&) { open(true); });
    if (groups) {
        groups->SetExclusionExportHandler([](groups::ui::ExclusionWindow& window) {
            // Parented to the exclusion window so the export view opens over it rather than over
            // the main window.
            transfer::exporter::ui::ExportView view(
                core::ProgramFolder(), transfer::exporter::ui::ExportSource::ExclusionList, {},
                ProgramServices(), core::ui::CurrentPrompter(), &window);
            view.exec();
        });
        // The search view's Export: "Search Results" is the only source.
        groups->SetSearchExportHandler([](QWidget* parent) {
            transfer::exporter::ui::ExportView view(
                core::ProgramFolder(), transfer::exporter::ui::ExportSource::SearchResults, {},
                ProgramServices(), core::ui::CurrentPrompter(), parent);
            view.exec();
        });
    }
}

}  // namespace app
