#include "exporter/ui/Wiring.h"

#include "exporter/ui/ExportView.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupsController.h"
#include "shell/AppSettings.h"
#include "shell/ProgramFolder.h"
#include "shell/ui/MainWindow.h"

namespace exporter::ui {

namespace {

ExportViewServices ProgramServices() {
    ExportViewServices s;
    s.doubleByteSafe = [] { return shell::GlobalSettings().DoubleByteSafe; };
    s.lastExportDir = [] { return shell::GlobalSettings().LastExportDir; };
    s.setLastExportDir = [](const QString& dir) { shell::GlobalSettings().LastExportDir = dir; };
    return s;
}

}  // namespace

void WireExport(shell::ui::MainWindow& w, groups::ui::GroupsController* groups) {
    // The view with the main window's table closed before and after; a sort
    // during the export changes the group's order, so the lists reload.
    auto open = [&w, groups](bool preselect) {
        if (w.hooks().closeDatabase) w.hooks().closeDatabase();
        if (preselect && groups) {
            const QString selected = groups->selectedGroup();
            if (!selected.isEmpty()) w.marker() = selected;
        }
        ExportView view(shell::ProgramFolder(), &w.marker(), ProgramServices(),
                        shell::ui::CurrentPrompter(), &w);
        view.exec();
        if (w.hooks().closeDatabase) w.hooks().closeDatabase();
        if (w.hooks().loadDBGroups) w.hooks().loadDBGroups();
    };
    shell::CommandDispatcher& d = w.dispatcher();
    d.registerHandler(QStringLiteral("ID_ExportRecipients"),
                      [open](const QString&) { open(false); });
    for (const char* id : {"Command5", "cmdNRExport", "Popup.Group.Export"})
        d.registerHandler(QLatin1String(id), [open](const QString&) { open(true); });
    if (groups) {
        groups->setExclusionExportHandler([](groups::ui::ExclusionWindow& window) {
            QString marker = QStringLiteral("EEX");
            ExportView view(shell::ProgramFolder(), &marker, ProgramServices(),
                            shell::ui::CurrentPrompter(), &window);
            view.exec();
        });
        // The search view's Export: "Search Results" is the only source.
        groups->setSearchExportHandler([](QWidget* parent) {
            QString marker = QStringLiteral("QUERY");
            ExportView view(shell::ProgramFolder(), &marker, ProgramServices(),
                            shell::ui::CurrentPrompter(), parent);
            view.exec();
        });
    }
}

}  // namespace exporter::ui
