/*
 * Keeps id-keyed maps of one main window's actions, menus and toolbars. Commands are registered
 * once and then placed into menus or toolbars by id. Choosing a command emits CommandChosen with
 * its id, and calls that return a code give NotFound for unknown ids. The toolbar layout can be
 * saved to a file that carries a header and restored from it.
 */
#include "core/ui/CommandBars.h"

#include "core/AtomicFile.h"

#include <QFile>
#include <QMainWindow>
#include <QMenuBar>

namespace core::ui {
namespace {
// Passed to both saveState and restoreState, so Qt refuses arrangement data saved under a
// different number.
constexpr int kArrangementVersion = 410;
// Prefixed to every saved arrangement, so files that lack it are rejected before Qt parses them.
const QByteArray kArrangementMagic = "FLOCKPOST-ATB1\n";
}  // namespace

CommandBars::CommandBars(QMainWindow* window) : QObject(window), window_(window) {}

// Commands and menus both pass through here. The id becomes the object name and the action data,
// and the action joins actions_, so every lookup by id below also finds menus. The hover lambda
// reads the status tip when the hover happens, so later changes are reported.
QAction* CommandBars::Wire(QAction* a, const QString& id, const QString& description) {
    a->setObjectName(id);
    a->setData(id);
    a->setStatusTip(description);
    connect(a, &QAction::hovered, this,
            [this, id, a] { Q_EMIT PointerEntered(id, a->statusTip()); });
    actions_.insert(id, a);
    return a;
}

int CommandBars::AddCommand(const QString& id, const QString& caption, const QString& description,
                            const QString& commandText) {
    // A duplicate id, including a menu's id, leaves the existing entry untouched.
    if (actions_.contains(id)) return AlreadyExists;
    auto* a = new QAction(caption, window_);
    a->setProperty("commandText", commandText);
    // Ampersands mark mnemonics and are stripped from the tooltip, e.g. "&Send" shows as "Send".
    a->setToolTip(QString(caption).remove(u'&'));
    Wire(a, id, description);
    connect(a, &QAction::triggered, this, [this, id] { Q_EMIT CommandChosen(id); });
    return NoError;
}

QString CommandBars::CommandText(const QString& id) const {
    QAction* a = actions_.value(id);
    return a ? a->property("commandText").toString() : QString();
}

QMenu* CommandBars::AddMenu(const QString& id, const QString& caption, const QString& parentId,
                            const QString& description) {
    // An existing id returns its menu unchanged and ignores the new caption and parent.
    if (menus_.contains(id)) return menus_.value(id);
    auto* m = new QMenu(caption, window_);
    m->setObjectName(id);
    m->setToolTipsVisible(false);
    menus_.insert(id, m);
    Wire(m->menuAction(), id, description);
    // An empty parent id puts the menu on the menu bar; an unknown parent id leaves it attached
    // nowhere.
    if (parentId.isEmpty())
        window_->menuBar()->addMenu(m);
    else if (QMenu* parent = menus_.value(parentId))
        parent->addMenu(m);
    return m;
}

int CommandBars::AppendToMenu(const QString& menuId, const QString& commandId) {
    // 1 << 30 exceeds any real menu length, so InsertIntoMenu appends.
    return InsertIntoMenu(menuId, commandId, 1 << 30);
}

int CommandBars::AppendSeparator(const QString& menuId) {
    return InsertSeparator(menuId, 1 << 30);
}

int CommandBars::InsertIntoMenu(const QString& menuId, const QString& commandId, int position) {
    QMenu* m = menus_.value(menuId);
    QAction* a = actions_.value(commandId);
    if (!m || !a) return NotFound;
    // Positions count every entry, separators and submenus included, and a negative or
    // past-the-end position appends. E.g. with entries [About, separator], position 2 appends a
    // third entry.
    const QList<QAction*> list = m->actions();
    if (position < 0 || position >= list.size())
        m->addAction(a);
    else
        m->insertAction(list[position], a);
    return NoError;
}

int CommandBars::InsertSeparator(const QString& menuId, int position) {
    QMenu* m = menus_.value(menuId);
    if (!m) return NotFound;
    const QList<QAction*> list = m->actions();
    if (position < 0 || position >= list.size())
        m->addSeparator();
    else
        m->insertSeparator(list[position]);
    return NoError;
}

int CommandBars::MenuCount(const QString& menuId) const {
    QMenu* m = menus_.value(menuId);
    // Counts separators and submenus too; -1 tells an unknown menu apart from an empty one.
    return m ? static_cast<int>(m->actions().size()) : -1;
}

QToolBar* CommandBars::AddToolBar(const QString& id, const QString& caption) {
    if (toolbars_.contains(id)) return toolbars_.value(id);
    QToolBar* t = window_->addToolBar(caption);
    // saveState and restoreState match toolbars by object name, so the id must stay the same
    // across runs for an arrangement to restore.
    t->setObjectName(id);
    toolbars_.insert(id, t);
    return t;
}

int CommandBars::AppendToToolBar(const QString& toolbarId, const QString& commandId) {
    QToolBar* t = toolbars_.value(toolbarId);
    QAction* a = actions_.value(commandId);
    if (!t || !a) return NotFound;
    t->addAction(a);
    return NoError;
}

void CommandBars::AppendToolBarSeparator(const QString& toolbarId) {
    if (QToolBar* t = toolbars_.value(toolbarId)) t->addSeparator();
}

int CommandBars::RemoveCommand(const QString& id) {
    QAction* a = actions_.value(id);
    // Menu ids are refused, since a menu's action belongs to its QMenu.
    if (!a || menus_.contains(id)) return NotFound;
    for (QMenu* m : std::as_const(menus_)) m->removeAction(a);
    for (QToolBar* t : std::as_const(toolbars_)) t->removeAction(a);
    actions_.remove(id);
    // Deferred deletion means a removal made inside this action's own signal handler does not
    // destroy the action mid-delivery.
    a->deleteLater();
    return NoError;
}

int CommandBars::SetEnabled(const QString& id, bool on) {
    QAction* a = actions_.value(id);
    if (!a) return NotFound;
    a->setEnabled(on);
    return NoError;
}

bool CommandBars::IsEnabled(const QString& id) const {
    QAction* a = actions_.value(id);
    return a && a->isEnabled();
}

int CommandBars::SetVisible(const QString& id, bool on) {
    QAction* a = actions_.value(id);
    if (!a) return NotFound;
    a->setVisible(on);
    return NoError;
}

int CommandBars::SetCaption(const QString& id, const QString& caption) {
    QAction* a = actions_.value(id);
    if (!a) return NotFound;
    a->setText(caption);
    return NoError;
}

bool CommandBars::SaveArrangement(const QString& path) const {
    return !core::WriteFileAtomically(path,
                                      kArrangementMagic + window_->saveState(kArrangementVersion));
}

bool CommandBars::RestoreArrangement(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    if (!data.startsWith(kArrangementMagic)) return false;
    return window_->restoreState(data.mid(kArrangementMagic.size()), kArrangementVersion);
}

void CommandBars::Trigger(const QString& id) {
    // Unknown or disabled ids do nothing, so no CommandChosen is emitted for them.
    if (QAction* a = actions_.value(id); a && a->isEnabled()) a->trigger();
}

}  // namespace core::ui
