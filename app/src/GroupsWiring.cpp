/*
 * Builds the groups controller for the main window and connects it to the window's widgets,
 * services and command dispatcher. A hidden progress bar is added to the status bar first, then
 * handed to the controller along with the lists, the chooser and the callbacks gathered in
 * GroupViews. GroupServices supplies the program folder, the double-byte setting and today's date
 * on demand. Each command name, whether a button object name or a popup entry, is then registered
 * to call one controller method. Search, sort and repair close the main window's table through its
 * hooks first, and the loadDBGroups hook is pointed at the controller.
 */
#include <QProgressBar>
#include <QStatusBar>

#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/ProgramFolder.h"
#include "groups/ui/GroupsController.h"
#include "groups/ui/MaintenanceWindows.h"
#include "settings/AppSettings.h"

namespace app {

groups::ui::GroupsController& WireGroups(MainWindow& w) {
    // The bar takes the status bar's spare width (stretch 1) but stays hidden until the controller
    // shows it.
    auto* bar = new QProgressBar(w.statusBar());
    bar->setObjectName(QStringLiteral("groupsProgress"));
    bar->setMaximumHeight(16);
    bar->setTextVisible(false);
    w.statusBar()->addWidget(bar, 1);
    bar->hide();

    using namespace groups::ui;
    GroupViews views;
    views.window = &w;
    views.groups = w.GroupList();
    views.groupsOnly = w.GroupsOnlyList();
    views.recipients = w.RecipientList();
    views.chooser = w.GroupChooser();
    // The view is looked up on each call, so the controller sees the view the window currently
    // shows rather than the one at wiring time.
    views.fullView = [&w] { return w.GroupsAndRecipientsView(); };
    views.status = [&w](const QString& text) { w.SetStatusText(text); };
    views.progress = bar;
    views.controlsChanged = [&w] {
        w.RecipControls();
        w.RecipNRControls();
    };
    GroupServices services;
    services.folder = [] { return core::ProgramFolder(); };
    services.doubleByteSafe = [] { return settings::GlobalSettings().DoubleByteSafe; };
    services.today = [] { return QDate::currentDate(); };

    auto* c = new GroupsController(std::move(views), std::move(services), &w);
    app::CommandDispatcher& d = w.Dispatcher();
    // Adapts a no-argument action to the dispatcher's handler signature and drops the command's
    // text argument.
    auto on = [&d](const char* id, std::function<void()> f) {
        d.RegisterHandler(QLatin1String(id), [f](const QString&) { f(); });
    };
    for (const char* id : {"cmdAddGroup", "cmdNRNew"}) on(id, [c] { c->NewGroup(); });
    for (const char* id : {"cmdModGroup", "cmdNRModify", "Popup.Group.Modify"}) {
        on(id, [c] { c->ModifyGroup(); });
    }
    for (const char* id : {"cmdDelete", "cmdNRDelete", "Popup.Group.Delete"}) {
        on(id, [c] { c->DeleteGroup(); });
    }
    for (const char* id : {"cmdAddUser", "cmdNRAddRec", "Popup.Group.AddRecipient"}) {
        on(id, [c] { c->AddRec(); });
    }
    for (const char* id : {"cmdModUser", "Popup.Recipient.Modify"}) on(id, [c] { c->ModifyRec(); });
    for (const char* id : {"cmdDelUser", "Popup.Recipient.Delete"}) on(id, [c] { c->DeleteRec(); });
    for (const char* id : {"cmdCopy", "Popup.Recipient.Copy"}) on(id, [c] { c->CopyRec(); });
    for (const char* id : {"cmdMove", "Popup.Recipient.Move"}) on(id, [c] { c->MoveRec(); });
    // The search view works on the table files itself: the main window's table
    // is closed first.
    for (const char* id : {"ID_Search", "cmdFind", "cmdNRSearch", "Popup.Group.Search"}) {
        on(id, [&w, c] {
            if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
            c->SearchGroup();
        });
    }
    on("ID_ExclusionList", [c] { c->ExclusionList(); });
    on("Popup.Recipient.AddToExclusion", [c] { c->ExclusionList(c->SelectedRecipientAddress()); });
    // Group maintenance: the main window's table closed first, the lists
    // reloaded afterwards.
    on("ID_Sort", [&w, c] {
        if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
        SortWindow window(core::ProgramFolder(), nullptr, &w);
        window.exec();
        c->LoadDBGroups();
    });
    on("ID_RepairGroups", [&w, c] {
        if (w.Hooks().closeDatabase) w.Hooks().closeDatabase();
        RepairWindow window(core::ProgramFolder(), settings::GlobalSettings().DoubleByteSafe,
                            nullptr, &w);
        window.exec();
        c->LoadDBGroups();
    });
    // Lets start-up and the import wizard reload the group lists without holding the controller.
    w.Hooks().loadDBGroups = [c] { c->LoadDBGroups(); };
    return *c;
}

}  // namespace app
