/*
 * Drives the groups screen: it wires two mirrored group lists (full and groups-only) and a
 * recipient list to handlers that call the groups library, run dialogs and repaint the lists from
 * what the library returns. Handlers run inside Guard, which turns a thrown std::exception into an
 * error message and hides the progress bar. Both group lists are filled with the same rows and
 * sorted together, so row numbers and bold marks match between them. Choosing a group bolds its
 * row in both lists, loads its recipients and updates the count column. After any change to
 * groups, LoadDBGroups rebuilds all three lists from the catalogue.
 */
#include "groups/ui/GroupsController.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>

#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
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

namespace groups::ui {

namespace {

// Must match the cell order used when recipient rows are built in LoadDBUsers and AddRec: first
// name in 0, last name in 1, address in 2.
constexpr int kEmailColumn = 2;  // first name, last name, address

// Shows the busy pointer while alive.
struct BusyPointer {
    // Qt keeps override pointers on a stack, so every set here is paired with one restore in the
    // destructor; this holds even when an exception unwinds out of a Guard body.
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Both group lists get the same handlers, so whichever list is visible behaves alike; the
// recipient list gets its own handlers.
GroupsController::GroupsController(GroupViews views, GroupServices services, QObject* parent)
    : QObject(parent), v_(std::move(views)), s_(std::move(services)) {
    // When no runner is supplied, dialogs run modally with exec, so Run always has something to
    // call.
    if (!s_.runDialog) s_.runDialog = [](QDialog& d) { return d.exec(); };
    for (core::ui::ListView* list : {v_.groups, v_.groupsOnly}) {
        connect(list, &core::ui::ListView::RowClicked, this,
                [this](int row) { OnGroupChosen(row); });
        connect(list, &core::ui::ListView::RowDoubleClicked, this, [this](int) { ModifyGroup(); });
        // Enter opens the group for editing; Up and Down re-choose the row only when the view
        // reports a real row, which keeps the recipient list in step with arrow-key moves.
        connect(list, &core::ui::ListView::KeyPressedOnRow, this, [this](int key, int row) {
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                ModifyGroup();
            } else if ((key == Qt::Key_Up || key == Qt::Key_Down) && row >= 0) {
                OnGroupChosen(row);
            }
        });
        connect(list, &core::ui::ListView::HeadingClicked, this, &GroupsController::OnHeading);
    }
    connect(v_.recipients, &core::ui::ListView::RowDoubleClicked, this,
            [this](int) { ModifyRec(); });
    // Delete acts on the recipient list's own selection, not on the chosen group.
    connect(v_.recipients, &core::ui::ListView::KeyPressedOnRow, this, [this](int key, int) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) ModifyRec();
        if (key == Qt::Key_Delete) DeleteRec();
    });
}

QString GroupsController::Folder() const {
    return s_.folder();
}
core::ui::Prompter& GroupsController::UsedPrompter() const {
    return PrompterOr(s_.prompter);
}
int GroupsController::Run(QDialog& dialog) {
    return s_.runDialog(dialog);
}

core::ui::ListView* GroupsController::VisibleList() const {
    // A missing fullView callback counts as the full view.
    return (!v_.fullView || v_.fullView()) ? v_.groups : v_.groupsOnly;
}

// Reads names from the full list even when the groups-only list is shown; both hold the same rows
// in the same order, so this is the visible order too.
QStringList GroupsController::Rows() const {
    QStringList names;
    const core::ui::ListModel* m = v_.groups->List();
    for (int r = 0; r < m->Count(); ++r) names << m->Cell(r, 0);
    return names;
}

QString GroupsController::SelectedGroup() const {
    const int row = VisibleList()->SelectedRow();
    // Empty string means no row is selected; callers treat that as "no group".
    return row < 0 ? QString() : VisibleList()->List()->Cell(row, 0);
}

// Warns in two different ways: no groups at all, or groups present but none selected; either way
// the empty result stops the caller.
QString GroupsController::GroupForRecipients() {
    if (VisibleList()->List()->Count() == 0) {
        UsedPrompter().Warning(v_.window, QStringLiteral("Please add a Group first"));
        return {};
    }
    const QString group = SelectedGroup();
    if (group.isEmpty())
        UsedPrompter().Warning(v_.window, QStringLiteral("Please select Group first"));
    return group;
}

QString GroupsController::SelectedRecipientAddress() const {
    const int row = v_.recipients->SelectedRow();
    return row < 0 ? QString() : v_.recipients->List()->Cell(row, kEmailColumn);
}

// Only std::exception is caught; the bar is hidden first so a failed long operation does not leave
// it shown behind the error message, and the prefix names the action in the error text.
void GroupsController::Guard(const QString& prefix, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        HideProgress();
        UsedPrompter().Error(v_.window, ErrorText(prefix, e));
    }
}

// Returns an empty function when there is no bar, which callers pass on unchanged. The shared
// timer lets all copies of the returned function throttle together.
ProgressFn GroupsController::Progress() {
    QProgressBar* bar = v_.progress;
    if (!bar) return {};
    bar->setValue(0);
    bar->show();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [bar, clock](int value, int maximum) {
        // A maximum below 1 is raised to 1 and the value is capped to it: for example value 120
        // with maximum 100 shows 100, and value 5 with maximum 0 shows 1 of 1.
        if (bar->maximum() != maximum) bar->setMaximum(std::max(maximum, 1));
        bar->setValue(std::min(value, std::max(maximum, 1)));
        // Events are processed at most about every 50 ms, and user input is left queued, so clicks
        // cannot start another action in the middle of this one.
        if (clock->elapsed() > 50) {  // let the window repaint now and then
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            clock->restart();
        }
    };
}

void GroupsController::HideProgress() {
    if (v_.progress) {
        v_.progress->setValue(0);
        v_.progress->hide();
    }
}

// --- the group lists ----------------------------------------------------------

void GroupsController::LoadDBGroups() {
    // The chooser's current text is saved before clearing so the same group can be chosen again
    // after the rebuild; if it is gone, the first entry is chosen.
    Guard("LoadDBGroupsError: ", [&] {
        if (v_.status) v_.status(QStringLiteral("Loading Groups"));
        const QString remembered = v_.chooser ? v_.chooser->currentText() : QString();
        BusyPointer busy;
        v_.groups->List()->Clear();
        v_.groupsOnly->List()->Clear();
        v_.recipients->List()->Clear();
        if (v_.chooser) v_.chooser->clear();

        const GroupListing listing = groups::LoadDBGroups(Folder());
        // Built once on first use and shared by every later reload.
        static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        std::vector<core::ui::ListRow> rows;
        QStringList names;
        for (const GroupEntry& g : listing.groups) {
            core::ui::ListRow row;
            row.cells = QStringList{g.name, QString::number(g.recordCount)};
            row.pictures.push_back({0, icon});
            rows.push_back(row);
            names << g.name;
        }
        // The full list gets a copy and the groups-only list takes the vector afterwards, so this
        // order must stay.
        v_.groups->List()->AddRows(rows);
        v_.groupsOnly->List()->AddRows(std::move(rows));
        if (v_.chooser) {
            v_.chooser->addItems(names);
            const int at = v_.chooser->findText(remembered, Qt::MatchExactly);
            v_.chooser->setCurrentIndex(at >= 0 ? at : 0);
        }
        Show(UsedPrompter(), v_.window, listing.outcome);
        // Lines naming no usable group stay in the catalogue; each is
        // reported the first time it is met.
        QStringList fresh;
        // reportedLines_ outlives this call, so a refused catalogue line is warned about once per
        // controller, however many times the groups are reloaded.
        for (const QString& line : listing.refusedLines) {
            if (reportedLines_.contains(line)) continue;
            reportedLines_.insert(line);
            fresh << line;
        }
        if (!fresh.isEmpty()) ReportRefusedLines(fresh);
        if (v_.status) v_.status(QString());
    });
    // Runs outside Guard, so dependent controls are refreshed even when loading failed.
    if (v_.controlsChanged) v_.controlsChanged();
}

// With no window the warning is shown at once; otherwise the call retries every 500 ms until the
// window is both visible and enabled.
void GroupsController::ReportRefusedLines(const QStringList& lines) {
    // At start-up the lists load behind the splash, with the main window
    // hidden and disabled: a message then would wait unseen behind it.
    if (v_.window && !(v_.window->isVisible() && v_.window->isEnabled())) {
        QTimer::singleShot(500, this, [this, lines] { ReportRefusedLines(lines); });
        return;
    }
    UsedPrompter().Warning(v_.window, RefusedLinesText(lines));
}

// The chosen row is marked bold in both lists and every other row is unbolded; only rows whose
// state differs are touched. A row of -1 clears the bold marks and the selection in both lists.
void GroupsController::SelectGroupRow(int row) {
    for (core::ui::ListView* list : {v_.groups, v_.groupsOnly}) {
        core::ui::ListModel* m = list->List();
        for (int r = 0; r < m->Count(); ++r) {
            if (m->IsBold(r) != (r == row)) m->SetBold(r, r == row);
        }
        if (row < 0) {
            list->ClearRowSelection();
        } else if (list->SelectedRow() != row) {
            list->SetSelectedRow(row);
        }
    }
}

void GroupsController::OnGroupChosen(int row) {
    // Negative rows come from clicks below the last row and are ignored.
    if (row < 0) return;
    SelectGroupRow(row);
    LoadDBUsers();
    const QString group = SelectedGroup();
    // The hint is shown only for names the library reports as old style.
    if (v_.status && IsOldStyleGroupName(group)) v_.status(OldStyleNameHint(group));
    if (v_.controlsChanged) v_.controlsChanged();
}

void GroupsController::OnHeading(int column) {
    // Clicking the same heading again flips the order; a new heading starts ascending. For
    // example, clicking column 1 sorts ascending, clicking it again sorts descending, then
    // clicking column 0 sorts ascending.
    sortDescending_ = column == sortColumn_ ? !sortDescending_ : false;
    sortColumn_ = column;
    const Qt::SortOrder order = sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Selection and bold marks are cleared before sorting because row numbers change; the
    // recipient list is emptied since no group stays chosen.
    SelectGroupRow(-1);
    v_.groups->List()->sort(column, order);
    v_.groupsOnly->List()->sort(column, order);
    v_.recipients->List()->Clear();
    if (v_.controlsChanged) v_.controlsChanged();
}

void GroupsController::SetCount(const QString& group, qint32 count) {
    for (core::ui::ListView* list : {v_.groups, v_.groupsOnly}) {
        core::ui::ListModel* m = list->List();
        for (int r = 0; r < m->Count(); ++r) {
            // Updates every row with that name, in both lists, so the count column stays the same
            // in both views.
            if (m->Cell(r, 0) == group) m->SetCell(r, 1, QString::number(count));
        }
    }
    if (v_.controlsChanged) v_.controlsChanged();
}

// --- groups -------------------------------------------------------------------------

void GroupsController::NewGroup() {
    // The error prefix names which view the action came from.
    Guard(v_.fullView && !v_.fullView() ? "AddNRGroup: " : "AddGroup: ", [&] {
        GroupDialog dialog(Folder(), GroupDialogMode::Add, {}, s_.prompter, v_.window);
        if (s_.today) dialog.SetToday(s_.today());
        if (Run(dialog) != QDialog::Accepted) return;
        // The current names are passed so the change is applied against the list as shown.
        Show(UsedPrompter(), v_.window, ApplyGroupChange(Folder(), Rows(), dialog.Change()));
        LoadDBGroups();
    });
}

void GroupsController::ModifyGroup() {
    Guard("ModGroup: ", [&] {
        // The row position is taken before the reload so it can be chosen again afterwards,
        // provided the reloaded list still has that many rows.
        const int row = VisibleList()->SelectedRow();
        const QString group = SelectedGroup();
        if (group.isEmpty()) {
            UsedPrompter().Warning(v_.window,
                                   QStringLiteral("Please select a group to modify first."));
            return;
        }
        GroupDialog dialog(Folder(), GroupDialogMode::Modify, group, s_.prompter, v_.window);
        if (s_.today) dialog.SetToday(s_.today());
        if (Run(dialog) != QDialog::Accepted) return;
        // A non-empty old path marks a rename, which is when the status line reports exclusion
        // list updates.
        const bool renamed = !dialog.Change().oldPath.isEmpty();
        if (renamed && v_.status) v_.status(QStringLiteral("Updating Exclusion list entries"));
        Show(UsedPrompter(), v_.window, ApplyGroupChange(Folder(), Rows(), dialog.Change()));
        if (renamed && v_.status) v_.status(QString());
        LoadDBGroups();
        if (row < v_.groups->List()->Count()) OnGroupChosen(row);
    });
}

void GroupsController::DeleteGroup() {
    Guard("DelGroup: ", [&] {
        const QString group = SelectedGroup();
        if (group.isEmpty()) {
            UsedPrompter().Warning(v_.window,
                                   QStringLiteral("Please select a group to modify first."));
            return;
        }
        if (UsedPrompter().Ask(v_.window, QMessageBox::Question, DeleteGroupQuestion(group),
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
        bool removeEntries = false;
        // The question about exclusion entries is asked only when the exclusion file exists;
        // otherwise nothing is removed.
        if (IsFile(ExclusionPath(Folder()))) {
            removeEntries = UsedPrompter().Ask(
                                v_.window, QMessageBox::Question, RemoveExclusionEntriesQuestion(),
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        }
        if (removeEntries && v_.status) {
            v_.status(QStringLiteral("Removing related Exclusion list entries"));
        }
        Outcome done;
        {
            // Scoped so the busy pointer is gone before the result message is shown.
            BusyPointer busy;
            // The double-byte flag is false when no callback is supplied.
            done = groups::DeleteGroup(Folder(), group, Rows(), removeEntries,
                                       s_.doubleByteSafe && s_.doubleByteSafe(), Progress());
        }
        HideProgress();
        if (v_.status) v_.status(QString());
        Show(UsedPrompter(), v_.window, done);
        LoadDBGroups();
    });
}

// --- recipients -----------------------------------------------------------------

void GroupsController::LoadDBUsers() {
    // Without a chosen group there is nothing to load, so the lists stay as they are.
    const QString group = SelectedGroup();
    if (group.isEmpty()) return;
    Guard("LoadDBUsers: ", [&] {
        core::ui::ListView* list = v_.recipients;
        list->List()->Clear();
        // The list stays disabled while rows are read so it cannot be used half-filled.
        list->setEnabled(false);
        RecipientListing listing = groups::LoadDBUsers(Folder(), group, Progress());
        // When the group's table is gone, the catalogue is rebuilt from the names currently listed
        // and the group lists are reloaded instead of showing recipients.
        if (listing.groupMissing) {
            HideProgress();
            list->setEnabled(true);
            Show(UsedPrompter(), v_.window, listing.outcome);
            Show(UsedPrompter(), v_.window, UpdateGroupList(Folder(), Rows(), {}, {}));
            LoadDBGroups();
            return;
        }
        static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        std::vector<core::ui::ListRow> rows;
        rows.reserve(size_t(listing.rows.size()));
        for (const RecipientRow& r : listing.rows) {
            core::ui::ListRow row;
            row.cells = QStringList{r.firstName, r.lastName, r.email};
            row.pictures.push_back({0, icon});
            rows.push_back(std::move(row));
        }
        list->List()->AddRows(std::move(rows));
        // The count column is refreshed from what was just read, so it matches the rows shown.
        SetCount(group, listing.recordCount);
        list->scrollToTop();
        list->setEnabled(true);
        HideProgress();
        Show(UsedPrompter(), v_.window, listing.outcome);
    });
}

void GroupsController::CountDBUsers() {
    const int row = VisibleList()->SelectedRow();
    const QString group = SelectedGroup();
    if (group.isEmpty()) return;
    Guard("CountDBUsers: ", [&] {
        // Re-applies the bold mark to the row that was selected when this was called.
        SelectGroupRow(row);
        const CountResult count = groups::CountDBUsers(Folder(), group);
        Show(UsedPrompter(), v_.window, count.outcome);
        if (count.groupMissing) {
            Show(UsedPrompter(), v_.window, UpdateGroupList(Folder(), Rows(), {}, {}));
            LoadDBGroups();
            return;
        }
        // The stored count is changed only when counting succeeded.
        if (count.outcome.ok) SetCount(group, count.count);
    });
}

void GroupsController::AddRec() {
    const bool full = !v_.fullView || v_.fullView();
    Guard(full ? "AddRecip: " : "AddNRRecip: ", [&] {
        const QString group = GroupForRecipients();
        if (group.isEmpty()) return;
        RecipientDialog dialog(Folder(), group, {}, s_.prompter, v_.window);
        if (s_.today) dialog.SetToday(s_.today());
        if (v_.status) dialog.SetStatus(v_.status);
        if (Run(dialog) != QDialog::Accepted) return;
        // In the full view the new row is added directly instead of reloading the whole group;
        // CountDBUsers then refreshes the count column.
        if (full) {
            const Recipient& r = dialog.Written();
            v_.recipients->List()->AddRow(
                {r[RField::FirstName], r[RField::LastName], r[RField::EmailAddress]});
        }
        CountDBUsers();
    });
}

void GroupsController::ModifyRec() {
    Guard("ModRecip: ", [&] {
        const QString group = GroupForRecipients();
        if (group.isEmpty()) return;
        if (v_.recipients->List()->Count() == 0) {
            UsedPrompter().Warning(v_.window,
                                   QStringLiteral("There are no recipients in this group."));
            return;
        }
        const int row = v_.recipients->SelectedRow();
        if (row < 0) {
            UsedPrompter().Warning(v_.window,
                                   QStringLiteral("Please select a Recipient to Modify first"));
            return;
        }
        // The dialog is opened on the address in the selected row; FailedToLoad is checked before
        // Run so a dialog that could not read the recipient is never shown.
        RecipientDialog dialog(Folder(), group, v_.recipients->List()->Cell(row, kEmailColumn),
                               s_.prompter, v_.window);
        if (v_.status) dialog.SetStatus(v_.status);
        if (dialog.FailedToLoad() || Run(dialog) != QDialog::Accepted) return;
        const Recipient& r = dialog.Written();
        // The row is updated in place from what the dialog wrote, without reloading the group.
        v_.recipients->List()->SetCell(row, 0, r[RField::FirstName]);
        v_.recipients->List()->SetCell(row, 1, r[RField::LastName]);
        v_.recipients->List()->SetCell(row, kEmailColumn, r[RField::EmailAddress]);
    });
}

void GroupsController::DeleteRec() {
    Guard("DelRecip: ", [&] {
        core::ui::ListView* list = v_.recipients;
        if (list->List()->Count() == 0) {
            UsedPrompter().Warning(v_.window, QStringLiteral("There are no recipients to Delete!"));
            return;
        }
        const QList<int> selected = list->SelectedRows();
        if (selected.isEmpty()) {
            UsedPrompter().Warning(v_.window,
                                   QStringLiteral("Please select a Recipient to Delete first"));
            return;
        }
        const QString group = SelectedGroup();
        // Stops silently when the group's table file is missing.
        if (group.isEmpty() || !IsFile(TablePath(Folder(), group))) return;
        if (UsedPrompter().Ask(
                v_.window, QMessageBox::Question,
                QStringLiteral("Are you sure you wish to delete the selected recipients"),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
        QStringList emails;
        // Recipients are identified to the library by address only.
        for (int row : selected) emails << list->List()->Cell(row, kEmailColumn);
        Outcome done;
        {
            BusyPointer busy;
            done = DeleteRecipients(Folder(), group, emails,
                                    s_.doubleByteSafe && s_.doubleByteSafe(), Progress());
        }
        HideProgress();
        Show(UsedPrompter(), v_.window, done);
        // Reloads the whole group because several rows may have gone.
        LoadDBUsers();
    });
}

// --- exclusion list ---------------------------------------------------------------

void GroupsController::ExclusionList(const QString& presetAddress) {
    // The preset address, if any, is handed to the exclusion window before it runs; the import and
    // export handlers are set only when supplied.
    Guard("Exclusionlist: ", [&] {
        ExclusionWindow window(Folder(), s_.prompter, v_.window);
        if (s_.exclusionImport) window.SetImportHandler(s_.exclusionImport);
        if (s_.exclusionExport) window.SetExportHandler(s_.exclusionExport);
        window.SetPresetAddress(presetAddress);
        Run(window);
    });
}

// --- copy, move and search ---------------------------------------------------------

void GroupsController::ReloadAndSelect(const QString& group) {
    LoadDBGroups();
    // Reselects by name because the row position can change after the reload; if the group is
    // gone, nothing is chosen.
    const int row = Rows().indexOf(group);
    if (row >= 0) OnGroupChosen(row);
}

void GroupsController::CopyRec() {
    Transfer(false);
}

void GroupsController::MoveRec() {
    Transfer(true);
}

void GroupsController::Transfer(bool move) {
    Guard("MCRecip: ", [&] {
        const QString verb = move ? QStringLiteral("Move") : QStringLiteral("Copy");
        core::ui::ListView* list = v_.recipients;
        if (list->List()->Count() == 0) {
            UsedPrompter().Warning(v_.window, "There is nobody to " + verb + " from this Group.");
            return;
        }
        const QList<int> selected = list->SelectedRows();
        if (selected.isEmpty()) {
            UsedPrompter().Warning(v_.window,
                                   "Please select somebody to " + verb + " from the Group first.");
            return;
        }
        const QString group = SelectedGroup();
        if (group.isEmpty()) return;
        QList<RecipientRow> picked;
        for (int row : selected) {
            picked.push_back({list->List()->Cell(row, 0), list->List()->Cell(row, 1),
                              list->List()->Cell(row, kEmailColumn)});
        }
        CopyMoveDialog dialog(Folder(), move ? TransferMode::Move : TransferMode::Copy, group,
                              picked, s_.prompter, v_.window);
        if (s_.today) dialog.SetToday(s_.today());
        dialog.SetDoubleByteSafe(s_.doubleByteSafe && s_.doubleByteSafe());
        dialog.SetDialogRunner(s_.runDialog);
        Run(dialog);
        // A cancelled transfer leaves the lists untouched; a failed one rebuilds the catalogue
        // first; in both other cases the source group is reloaded and chosen again.
        if (dialog.Result() == CopyMoveDialog::Report::Cancelled) return;
        if (dialog.Result() == CopyMoveDialog::Report::Failed) {
            Show(UsedPrompter(), v_.window, UpdateGroupList(Folder(), Rows(), {}, {}));
        }
        ReloadAndSelect(group);
    });
}

void GroupsController::SearchGroup() {
    Guard("Search: ", [&] {
        const QString group = SelectedGroup();
        SearchServices services;
        services.prompter = s_.prompter;
        services.doubleByteSafe = s_.doubleByteSafe;
        services.today = s_.today;
        services.runDialog = s_.runDialog;
        services.exclusionList = [this](const QString& address) { ExclusionList(address); };
        SearchWindow* shown = nullptr;
        if (s_.searchExport) {
            // The export callback reads shown, which is set once the window exists and stays valid
            // only until this function returns with the window.
            services.exportView = [this, &shown] { s_.searchExport(shown); };
        }
        SearchWindow window(Folder(), group, std::move(services), v_.window);
        shown = &window;
        Run(window);
        if (window.TransferFailed()) {
            Show(UsedPrompter(), v_.window, UpdateGroupList(Folder(), Rows(), {}, {}));
        }
        // The source group is reloaded and chosen again when the search changed a group or the
        // lists.
        if (window.GroupChanged() || window.ListsChanged()) ReloadAndSelect(group);
    });
}

}  // namespace groups::ui
