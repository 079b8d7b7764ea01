#include "groups/ui/GroupsController.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>

#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "groups/GroupManager.h"
#include "groups/GroupNames.h"
#include "groups/Recipients.h"
#include "groups/ui/CopyMoveDialog.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/RecipientDialog.h"
#include "groups/ui/SearchWindow.h"
#include "groups/ui/Show.h"
#include "shell/ui/ListView.h"
#include "shell/ui/Prompter.h"

namespace groups::ui {

namespace {

constexpr int kEmailColumn = 2;  // first name, last name, address

// Shows the busy pointer while alive.
struct BusyPointer {
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

GroupsController::GroupsController(GroupViews views, GroupServices services, QObject* parent)
    : QObject(parent), v_(std::move(views)), s_(std::move(services)) {
    if (!s_.runDialog) s_.runDialog = [](QDialog& d) { return d.exec(); };
    for (shell::ui::ListView* list : {v_.groups, v_.groupsOnly}) {
        connect(list, &shell::ui::ListView::rowClicked, this,
                [this](int row) { onGroupChosen(row); });
        connect(list, &shell::ui::ListView::rowDoubleClicked, this, [this](int) { ModifyGroup(); });
        connect(list, &shell::ui::ListView::keyPressedOnRow, this, [this](int key, int row) {
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                ModifyGroup();
            } else if ((key == Qt::Key_Up || key == Qt::Key_Down) && row >= 0) {
                onGroupChosen(row);
            }
        });
        connect(list, &shell::ui::ListView::headingClicked, this, &GroupsController::onHeading);
    }
    connect(v_.recipients, &shell::ui::ListView::rowDoubleClicked, this,
            [this](int) { ModifyRec(); });
    connect(v_.recipients, &shell::ui::ListView::keyPressedOnRow, this, [this](int key, int) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) ModifyRec();
        if (key == Qt::Key_Delete) DeleteRec();
    });
}

QString GroupsController::folder() const {
    return s_.folder();
}
shell::ui::Prompter& GroupsController::prompter() const {
    return PrompterOr(s_.prompter);
}
int GroupsController::run(QDialog& dialog) {
    return s_.runDialog(dialog);
}

shell::ui::ListView* GroupsController::visibleList() const {
    return (!v_.fullView || v_.fullView()) ? v_.groups : v_.groupsOnly;
}

QStringList GroupsController::rows() const {
    QStringList names;
    const shell::ui::ListModel* m = v_.groups->list();
    for (int r = 0; r < m->count(); ++r) names << m->cell(r, 0);
    return names;
}

QString GroupsController::selectedGroup() const {
    const int row = visibleList()->selectedRow();
    return row < 0 ? QString() : visibleList()->list()->cell(row, 0);
}

QString GroupsController::groupForRecipients() {
    if (visibleList()->list()->count() == 0) {
        prompter().warning(v_.window, QStringLiteral("Please add a Group first"));
        return {};
    }
    const QString group = selectedGroup();
    if (group.isEmpty()) prompter().warning(v_.window, QStringLiteral("Please select Group first"));
    return group;
}

QString GroupsController::selectedRecipientAddress() const {
    const int row = v_.recipients->selectedRow();
    return row < 0 ? QString() : v_.recipients->list()->cell(row, kEmailColumn);
}

void GroupsController::guard(const QString& prefix, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        hideProgress();
        prompter().error(v_.window, ErrorText(prefix, e));
    }
}

ProgressFn GroupsController::progress() {
    QProgressBar* bar = v_.progress;
    if (!bar) return {};
    bar->setValue(0);
    bar->show();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [bar, clock](int value, int maximum) {
        if (bar->maximum() != maximum) bar->setMaximum(std::max(maximum, 1));
        bar->setValue(std::min(value, std::max(maximum, 1)));
        if (clock->elapsed() > 50) {  // let the window repaint now and then
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            clock->restart();
        }
    };
}

void GroupsController::hideProgress() {
    if (v_.progress) {
        v_.progress->setValue(0);
        v_.progress->hide();
    }
}

// --- the group lists ----------------------------------------------------------

void GroupsController::LoadDBGroups() {
    guard("LoadDBGroupsError: ", [&] {
        if (v_.status) v_.status(QStringLiteral("Loading Groups"));
        const QString remembered = v_.chooser ? v_.chooser->currentText() : QString();
        BusyPointer busy;
        v_.groups->list()->clear();
        v_.groupsOnly->list()->clear();
        v_.recipients->list()->clear();
        if (v_.chooser) v_.chooser->clear();

        const GroupListing listing = groups::LoadDBGroups(folder());
        static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        std::vector<shell::ui::ListRow> rows;
        QStringList names;
        for (const GroupEntry& g : listing.groups) {
            shell::ui::ListRow row;
            row.cells = QStringList{g.name, QString::number(g.recordCount)};
            row.pictures.push_back({0, icon});
            rows.push_back(row);
            names << g.name;
        }
        v_.groups->list()->addRows(rows);
        v_.groupsOnly->list()->addRows(std::move(rows));
        if (v_.chooser) {
            v_.chooser->addItems(names);
            const int at = v_.chooser->findText(remembered, Qt::MatchExactly);
            v_.chooser->setCurrentIndex(at >= 0 ? at : 0);
        }
        Show(prompter(), v_.window, listing.outcome);
        // Lines naming no usable group stay in the catalogue; each is
        // reported the first time it is met.
        QStringList fresh;
        for (const QString& line : listing.refusedLines) {
            if (reportedLines_.contains(line)) continue;
            reportedLines_.insert(line);
            fresh << line;
        }
        if (!fresh.isEmpty()) reportRefusedLines(fresh);
        if (v_.status) v_.status(QString());
    });
    if (v_.controlsChanged) v_.controlsChanged();
}

void GroupsController::reportRefusedLines(const QStringList& lines) {
    // At start-up the lists load behind the splash, with the main window
    // hidden and disabled: a message then would wait unseen behind it.
    if (v_.window && !(v_.window->isVisible() && v_.window->isEnabled())) {
        QTimer::singleShot(500, this, [this, lines] { reportRefusedLines(lines); });
        return;
    }
    prompter().warning(v_.window, RefusedLinesText(lines));
}

void GroupsController::selectGroupRow(int row) {
    for (shell::ui::ListView* list : {v_.groups, v_.groupsOnly}) {
        shell::ui::ListModel* m = list->list();
        for (int r = 0; r < m->count(); ++r) {
            if (m->isBold(r) != (r == row)) m->setBold(r, r == row);
        }
        if (row < 0) {
            list->clearRowSelection();
        } else if (list->selectedRow() != row) {
            list->setSelectedRow(row);
        }
    }
}

void GroupsController::onGroupChosen(int row) {
    if (row < 0) return;
    selectGroupRow(row);
    LoadDBUsers();
    const QString group = selectedGroup();
    if (v_.status && IsOldStyleGroupName(group)) v_.status(OldStyleNameHint(group));
    if (v_.controlsChanged) v_.controlsChanged();
}

void GroupsController::onHeading(int column) {
    sortDescending_ = column == sortColumn_ ? !sortDescending_ : false;
    sortColumn_ = column;
    const Qt::SortOrder order = sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder;
    selectGroupRow(-1);
    v_.groups->list()->sort(column, order);
    v_.groupsOnly->list()->sort(column, order);
    v_.recipients->list()->clear();
    if (v_.controlsChanged) v_.controlsChanged();
}

void GroupsController::setCount(const QString& group, qint32 count) {
    for (shell::ui::ListView* list : {v_.groups, v_.groupsOnly}) {
        shell::ui::ListModel* m = list->list();
        for (int r = 0; r < m->count(); ++r) {
            if (m->cell(r, 0) == group) m->setCell(r, 1, QString::number(count));
        }
    }
    if (v_.controlsChanged) v_.controlsChanged();
}

// --- groups -------------------------------------------------------------------------

void GroupsController::NewGroup() {
    guard(v_.fullView && !v_.fullView() ? "AddNRGroup: " : "AddGroup: ", [&] {
        GroupDialog dialog(folder(), GroupDialogMode::Add, {}, s_.prompter, v_.window);
        if (s_.today) dialog.setToday(s_.today());
        if (run(dialog) != QDialog::Accepted) return;
        Show(prompter(), v_.window, ApplyGroupChange(folder(), rows(), dialog.change()));
        LoadDBGroups();
    });
}

void GroupsController::ModifyGroup() {
    guard("ModGroup: ", [&] {
        const int row = visibleList()->selectedRow();
        const QString group = selectedGroup();
        if (group.isEmpty()) {
            prompter().warning(v_.window, QStringLiteral("Please select a group to modify first."));
            return;
        }
        GroupDialog dialog(folder(), GroupDialogMode::Modify, group, s_.prompter, v_.window);
        if (s_.today) dialog.setToday(s_.today());
        if (run(dialog) != QDialog::Accepted) return;
        const bool renamed = !dialog.change().oldPath.isEmpty();
        if (renamed && v_.status) v_.status(QStringLiteral("Updating Exclusion list entries"));
        Show(prompter(), v_.window, ApplyGroupChange(folder(), rows(), dialog.change()));
        if (renamed && v_.status) v_.status(QString());
        LoadDBGroups();
        if (row < v_.groups->list()->count()) onGroupChosen(row);
    });
}

void GroupsController::DeleteGroup() {
    guard("DelGroup: ", [&] {
        const QString group = selectedGroup();
        if (group.isEmpty()) {
            prompter().warning(v_.window, QStringLiteral("Please select a group to modify first."));
            return;
        }
        if (prompter().ask(v_.window, QMessageBox::Question, DeleteGroupQuestion(group),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
        bool removeEntries = false;
        if (IsFile(ExclusionPath(folder()))) {
            removeEntries =
                prompter().ask(v_.window, QMessageBox::Question, RemoveExclusionEntriesQuestion(),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        }
        if (removeEntries && v_.status) {
            v_.status(QStringLiteral("Removing related Exclusion list entries"));
        }
        Outcome done;
        {
            BusyPointer busy;
            done = groups::DeleteGroup(folder(), group, rows(), removeEntries,
                                       s_.doubleByteSafe && s_.doubleByteSafe(), progress());
        }
        hideProgress();
        if (v_.status) v_.status(QString());
        Show(prompter(), v_.window, done);
        LoadDBGroups();
    });
}

// --- recipients -----------------------------------------------------------------

void GroupsController::LoadDBUsers() {
    const QString group = selectedGroup();
    if (group.isEmpty()) return;
    guard("LoadDBUsers: ", [&] {
        shell::ui::ListView* list = v_.recipients;
        list->list()->clear();
        list->setEnabled(false);
        RecipientListing listing = groups::LoadDBUsers(folder(), group, progress());
        if (listing.groupMissing) {
            hideProgress();
            list->setEnabled(true);
            Show(prompter(), v_.window, listing.outcome);
            Show(prompter(), v_.window, UpdateGroupList(folder(), rows(), {}, {}));
            LoadDBGroups();
            return;
        }
        static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        std::vector<shell::ui::ListRow> rows;
        rows.reserve(size_t(listing.rows.size()));
        for (const RecipientRow& r : listing.rows) {
            shell::ui::ListRow row;
            row.cells = QStringList{r.firstName, r.lastName, r.email};
            row.pictures.push_back({0, icon});
            rows.push_back(std::move(row));
        }
        list->list()->addRows(std::move(rows));
        setCount(group, listing.recordCount);
        list->scrollToTop();
        list->setEnabled(true);
        hideProgress();
        Show(prompter(), v_.window, listing.outcome);
    });
}

void GroupsController::CountDBUsers() {
    const int row = visibleList()->selectedRow();
    const QString group = selectedGroup();
    if (group.isEmpty()) return;
    guard("CountDBUsers: ", [&] {
        selectGroupRow(row);
        const CountResult count = groups::CountDBUsers(folder(), group);
        Show(prompter(), v_.window, count.outcome);
        if (count.groupMissing) {
            Show(prompter(), v_.window, UpdateGroupList(folder(), rows(), {}, {}));
            LoadDBGroups();
            return;
        }
        if (count.outcome.ok) setCount(group, count.count);
    });
}

void GroupsController::AddRec() {
    const bool full = !v_.fullView || v_.fullView();
    guard(full ? "AddRecip: " : "AddNRRecip: ", [&] {
        const QString group = groupForRecipients();
        if (group.isEmpty()) return;
        RecipientDialog dialog(folder(), group, {}, s_.prompter, v_.window);
        if (s_.today) dialog.setToday(s_.today());
        if (v_.status) dialog.setStatus(v_.status);
        if (run(dialog) != QDialog::Accepted) return;
        if (full) {
            const Recipient& r = dialog.recipient();
            v_.recipients->list()->addRow(
                {r[RField::FirstName], r[RField::LastName], r[RField::EmailAddress]});
        }
        CountDBUsers();
    });
}

void GroupsController::ModifyRec() {
    guard("ModRecip: ", [&] {
        const QString group = groupForRecipients();
        if (group.isEmpty()) return;
        if (v_.recipients->list()->count() == 0) {
            prompter().warning(v_.window, QStringLiteral("There are no recipients in this group."));
            return;
        }
        const int row = v_.recipients->selectedRow();
        if (row < 0) {
            prompter().warning(v_.window,
                               QStringLiteral("Please select a Recipient to Modify first"));
            return;
        }
        RecipientDialog dialog(folder(), group, v_.recipients->list()->cell(row, kEmailColumn),
                               s_.prompter, v_.window);
        if (v_.status) dialog.setStatus(v_.status);
        if (dialog.failedToLoad() || run(dialog) != QDialog::Accepted) return;
        const Recipient& r = dialog.recipient();
        v_.recipients->list()->setCell(row, 0, r[RField::FirstName]);
        v_.recipients->list()->setCell(row, 1, r[RField::LastName]);
        v_.recipients->list()->setCell(row, kEmailColumn, r[RField::EmailAddress]);
    });
}

void GroupsController::DeleteRec() {
    guard("DelRecip: ", [&] {
        shell::ui::ListView* list = v_.recipients;
        if (list->list()->count() == 0) {
            prompter().warning(v_.window, QStringLiteral("There are no recipients to Delete!"));
            return;
        }
        const QList<int> selected = list->selectedRows();
        if (selected.isEmpty()) {
            prompter().warning(v_.window,
                               QStringLiteral("Please select a Recipient to Delete first"));
            return;
        }
        const QString group = selectedGroup();
        if (group.isEmpty() || !IsFile(TablePath(folder(), group))) return;
        if (prompter().ask(
                v_.window, QMessageBox::Question,
                QStringLiteral("Are you sure you wish to delete the selected recipients"),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
        QStringList emails;
        for (int row : selected) emails << list->list()->cell(row, kEmailColumn);
        Outcome done;
        {
            BusyPointer busy;
            done = DeleteRecipients(folder(), group, emails,
                                    s_.doubleByteSafe && s_.doubleByteSafe(), progress());
        }
        hideProgress();
        Show(prompter(), v_.window, done);
        LoadDBUsers();
    });
}

// --- exclusion list ---------------------------------------------------------------

void GroupsController::ExclusionList(const QString& presetAddress) {
    guard("Exclusionlist: ", [&] {
        ExclusionWindow window(folder(), s_.prompter, v_.window);
        if (s_.exclusionImport) window.setImportHandler(s_.exclusionImport);
        if (s_.exclusionExport) window.setExportHandler(s_.exclusionExport);
        window.setPresetAddress(presetAddress);
        run(window);
    });
}

// --- copy, move and search ---------------------------------------------------------

void GroupsController::reloadAndSelect(const QString& group) {
    LoadDBGroups();
    const int row = rows().indexOf(group);
    if (row >= 0) onGroupChosen(row);
}

void GroupsController::CopyRec() {
    transfer(false);
}

void GroupsController::MoveRec() {
    transfer(true);
}

void GroupsController::transfer(bool move) {
    guard("MCRecip: ", [&] {
        const QString verb = move ? QStringLiteral("Move") : QStringLiteral("Copy");
        shell::ui::ListView* list = v_.recipients;
        if (list->list()->count() == 0) {
            prompter().warning(v_.window, "There is nobody to " + verb + " from this Group.");
            return;
        }
        const QList<int> selected = list->selectedRows();
        if (selected.isEmpty()) {
            prompter().warning(v_.window,
                               "Please select somebody to " + verb + " from the Group first.");
            return;
        }
        const QString group = selectedGroup();
        if (group.isEmpty()) return;
        QList<RecipientRow> picked;
        for (int row : selected) {
            picked.push_back({list->list()->cell(row, 0), list->list()->cell(row, 1),
                              list->list()->cell(row, kEmailColumn)});
        }
        CopyMoveDialog dialog(folder(), move ? TransferMode::Move : TransferMode::Copy, group,
                              picked, s_.prompter, v_.window);
        if (s_.today) dialog.setToday(s_.today());
        dialog.setDoubleByteSafe(s_.doubleByteSafe && s_.doubleByteSafe());
        dialog.setDialogRunner(s_.runDialog);
        run(dialog);
        if (dialog.report() == CopyMoveDialog::Report::Cancelled) return;
        if (dialog.report() == CopyMoveDialog::Report::Failed) {
            Show(prompter(), v_.window, UpdateGroupList(folder(), rows(), {}, {}));
        }
        reloadAndSelect(group);
    });
}

void GroupsController::SearchGroup() {
    guard("Search: ", [&] {
        const QString group = selectedGroup();
        SearchServices services;
        services.prompter = s_.prompter;
        services.doubleByteSafe = s_.doubleByteSafe;
        services.today = s_.today;
        services.runDialog = s_.runDialog;
        services.exclusionList = [this](const QString& address) { ExclusionList(address); };
        SearchWindow* shown = nullptr;
        if (s_.searchExport) {
            services.exportView = [this, &shown] { s_.searchExport(shown); };
        }
        SearchWindow window(folder(), group, std::move(services), v_.window);
        shown = &window;
        run(window);
        if (window.TransferFailed()) {
            Show(prompter(), v_.window, UpdateGroupList(folder(), rows(), {}, {}));
        }
        if (window.GroupChanged() || window.ListsChanged()) reloadAndSelect(group);
    });
}

}  // namespace groups::ui
