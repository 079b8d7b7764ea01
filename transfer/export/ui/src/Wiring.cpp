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
        if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
        if (preselect && groups) {
            const QString selected = groups->SelectedGroup();
            if (!selected.isEmpty()) w.Marker() = selected;
        }
        ExportView view(shell::ProgramFolder(), &w.Marker(), ProgramServices(),
                        shell::ui::CurrentPrompter(), &w);
        view.exec();
        if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
        if (w.Hooks().loadDBGroups) w.Hooks().loadDBGroups();
    };
    shell::CommandDispatcher& d = w.Dispatcher();
    d.RegisterHandler(QStringLiteral("ID_ExportRecipients"),
                      [open](const QString&) { open(false); });
    for (const char* id : {"Command5", "cmdNRExport", "Popup.Group.Export"})
        d.RegisterHandler(QLatin1String(id), [open](const QString&) { open(true); });
    if (groups) {
        groups->SetExclusionExportHandler([](groups::ui::ExclusionWindow& window) {
            QString marker = QStringLiteral("EEX");
            ExportView view(shell::ProgramFolder(), &marker, ProgramServices(),
                            shell::ui::CurrentPrompter(), &window);
            view.exec();
        });
        // The search view's Export: "Search Results" is the only source.
        groups->SetSearchExportHandler([](QWidget* parent) {
            QString marker = QStringLiteral("QUERY");
            ExportView view(shell::ProgramFolder(), &marker, ProgramServices(),
                            shell::ui::CurrentPrompter(), parent);
            view.exec();
        });
    }
}

}  // namespace exporter::ui
