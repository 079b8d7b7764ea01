// The menu and toolbar component: every entry is a command with an identifier, a caption
// and a description (status text). Menus and toolbars are addressed by identifiers too.
// Chosen entries are reported by identifier; the arrangement of the toolbars is saved to
// and restored from a file ("cfk410.atb") through QMainWindow::saveState().
#pragma once

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QToolBar>

class QMainWindow;
class QMenuBar;

namespace core::ui {

class CommandBars : public QObject {
    Q_OBJECT
  public:
    // Error numbers of the operations (0: done).
    enum Error { NoError = 0, NotFound = 40002, AlreadyExists = 40009 };

    explicit CommandBars(QMainWindow* window);

    // A new command; AlreadyExists when the identifier is taken.
    int AddCommand(const QString& id, const QString& caption, const QString& description = {},
                   const QString& commandText = {});
    QAction* Action(const QString& id) const { return actions_.value(id); }
    QString CommandText(const QString& id) const;
    QStringList CommandIds() const { return actions_.keys(); }

    // A menu with an identifier; added to the menu bar when `parentId` is empty, else as a
    // submenu of that menu. Its title entry is itself a command (enabling, hover text).
    QMenu* AddMenu(const QString& id, const QString& caption, const QString& parentId = {},
                   const QString& description = {});
    QMenu* Menu(const QString& id) const { return menus_.value(id); }

    // Appends a command, a separator or a submenu to a menu or a toolbar.
    int AppendToMenu(const QString& menuId, const QString& commandId);
    int AppendSeparator(const QString& menuId);
    // Inserts at `position` (0-based; beyond the end appends).
    int InsertIntoMenu(const QString& menuId, const QString& commandId, int position);
    int InsertSeparator(const QString& menuId, int position);
    int MenuCount(const QString& menuId) const;  // -1 when the menu is unknown

    QToolBar* AddToolBar(const QString& id, const QString& caption);
    QToolBar* ToolBar(const QString& id) const { return toolbars_.value(id); }
    int AppendToToolBar(const QString& toolbarId, const QString& commandId);
    void AppendToolBarSeparator(const QString& toolbarId);

    // Removes the command from every menu and toolbar. NotFound when unknown.
    int RemoveCommand(const QString& id);

    int SetEnabled(const QString& id, bool on);
    bool IsEnabled(const QString& id) const;
    int SetVisible(const QString& id, bool on);
    int SetCaption(const QString& id, const QString& caption);

    // Saves the arrangement of toolbars and docks atomically. False on failure.
    bool SaveArrangement(const QString& path) const;
    // Restores it; false when the file is missing or not ours (nothing changes then).
    bool RestoreArrangement(const QString& path);

    // Chooses the entry as a click would (tests, automation).
    void Trigger(const QString& id);

  Q_SIGNALS:
    void CommandChosen(const QString& id);
    void PointerEntered(const QString& id, const QString& description);

  private:
    QAction* Wire(QAction* a, const QString& id, const QString& description);

    QMainWindow* window_;
    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> menus_;
    QHash<QString, QToolBar*> toolbars_;
};

}  // namespace core::ui
