/*
 * Runs a modal search over one recipient group and acts on the rows it finds. The dialog reads the
 * chosen group, field, comparison and value, and RunSearch fills the model's hit list while the
 * model announces rows to the table in batches. Modify, Delete, Copy, Move, Export and Add to
 * Exclusion List all act on the rows selected from that list. After a change, the search runs
 * again silently with the saved criterion `searched_`, and the dialog records what changed in
 * `groupChanged_`, `listsChanged_` and `transferFailed_`. Optional hooks in `s_` supply the
 * prompter, the dialog runner, export, the exclusion list, today's date and the double-byte flag.
 */
#include "groups/ui/SearchWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "core/ui/Prompter.h"
#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "groups/Recipients.h"
#include "groups/ui/CopyMoveDialog.h"
#include "groups/ui/RecipientDialog.h"
#include "groups/ui/Show.h"

namespace groups::ui {

// --- the result rows ---------------------------------------------------------------

SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

// `hits_` can grow past what the view knows about, so only the new range is announced as an
// insertion. For example, with `shown_` at 4 and 9 hits, rows 4 to 8 are inserted and `shown_`
// becomes 9. Nothing happens when no hits are new.
void SearchResultsModel::ShowNewRows() {
    const int total = hits_.Count();
    if (total <= shown_) return;
    beginInsertRows({}, shown_, total - 1);
    shown_ = total;
    endInsertRows();
}

// The hits and the shown count are emptied inside one model reset, so attached views drop every
// row at once rather than row by row.
void SearchResultsModel::Clear() {
    beginResetModel();
    hits_.Clear();
    shown_ = 0;
    endResetModel();
}

// The table is flat, and it counts only the rows announced so far, not every hit already held.
int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    // Hits beyond `shown_` may exist but are not announced yet, so they are treated as absent.
    if (!index.isValid() || index.row() >= shown_) return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case 0:
                return hits_.FirstName(index.row());
            case 1:
                return hits_.LastName(index.row());
            default:
                return hits_.Email(index.row());
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        // The icon is fetched from the style once, on first use, and shared by every row.
        static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        return icon;
    }
    return {};
}

QVariant SearchResultsModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kHeadings[] = {"First Name", "Last Name", "Email Address"};
    // Sections outside 0 to 2 get an empty value.
    return section >= 0 && section < 3 ? QString::fromLatin1(kHeadings[section]) : QVariant();
}

// --- the view --------------------------------------------------------------------------

SearchWindow::SearchWindow(QString folder, const QString& group, SearchServices services,
                           QWidget* parent)
    : QDialog(parent), folder_(std::move(folder)), s_(std::move(services)) {
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Search a Group"));
    // Without a runner, dialogs run modally with exec. A supplied runner can drive them another
    // way.
    if (!s_.runDialog) s_.runDialog = [](QDialog& d) { return d.exec(); };

    auto* fraGroup = new QGroupBox(QStringLiteral("Select a Group to Search:"), this);
    cboGroup = new QComboBox(fraGroup);
    cboGroup->setObjectName(QStringLiteral("cboGroup"));
    cboGroup->addItems(CatalogueGroups(folder_));
    const int at = cboGroup->findText(group, Qt::MatchExactly);
    // The passed group is chosen when it is listed. Otherwise the first group is chosen, or none
    // at all when the catalogue is empty.
    cboGroup->setCurrentIndex(at >= 0 ? at : (cboGroup->count() > 0 ? 0 : -1));
    auto* groupRow = new QHBoxLayout(fraGroup);
    groupRow->addWidget(new QLabel(QStringLiteral("Group:"), fraGroup));
    groupRow->addWidget(cboGroup, 1);

    auto* fraCriteria = new QGroupBox(QStringLiteral("Specify Search Criteria:"), this);
    cboField = new QComboBox(fraCriteria);
    cboField->setObjectName(QStringLiteral("cboField"));
    cboField->addItems(SearchFieldLabels());
    cboComparison = new QComboBox(fraCriteria);
    cboComparison->setObjectName(QStringLiteral("cboComparison"));
    cboComparison->addItems(SearchComparisonLabels());
    txtValue = new QLineEdit(fraCriteria);
    txtValue->setObjectName(QStringLiteral("txtValue"));
    auto* criteria = new QHBoxLayout(fraCriteria);
    criteria->addWidget(new QLabel(QStringLiteral("List all where ...."), fraCriteria));
    criteria->addWidget(cboField, 2);
    criteria->addWidget(cboComparison, 1);
    criteria->addWidget(txtValue, 3);

    fraResults = new QGroupBox(QStringLiteral("Results"), this);
    fraResults->setObjectName(QStringLiteral("fraResults"));
    model_ = new SearchResultsModel(this);
    // A table without grid and row headings, looking like the recipient list:
    // it takes a million rows without laying each one out again as more come.
    lstResults = new QTableView(fraResults);
    lstResults->setObjectName(QStringLiteral("lstResults"));
    lstResults->setModel(model_);
    lstResults->setShowGrid(false);
    lstResults->setWordWrap(false);
    lstResults->verticalHeader()->hide();
    lstResults->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height of the font height plus 4 pixels lets the view place rows without
    // measuring each one.
    lstResults->verticalHeader()->setDefaultSectionSize(lstResults->fontMetrics().height() + 4);
    lstResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstResults->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstResults->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* headings = lstResults->horizontalHeader();
    headings->setHighlightSections(false);
    headings->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headings->setStretchLastSection(false);
    headings->setSectionResizeMode(0, QHeaderView::Interactive);
    headings->setSectionResizeMode(1, QHeaderView::Interactive);
    // The two name columns start at 120 pixels and can be resized by the user, while the email
    // column takes the remaining width.
    headings->setSectionResizeMode(2, QHeaderView::Stretch);
    headings->resizeSection(0, 120);
    headings->resizeSection(1, 120);
    // The filter routes Return, Enter and Delete pressed in the table to Modify and Delete (see
    // eventFilter).
    lstResults->installEventFilter(this);
    auto makeButton = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), fraResults);
        b->setObjectName(QLatin1String(name));
        // With autoDefault off, Enter never presses a result button, and Search Now stays the
        // default button.
        b->setAutoDefault(false);
        return b;
    };
    cmdSelectAll = makeButton("cmdSelectAll", "Select All");
    cmdCopy = makeButton("cmdCopy", "Copy");
    cmdMove = makeButton("cmdMove", "Move");
    cmdModify = makeButton("cmdModify", "Modify");
    cmdDelete = makeButton("cmdDelete", "Delete");
    cmdExport = makeButton("cmdExport", "Export");
    auto* resultButtons = new QVBoxLayout;
    for (QPushButton* b : {cmdSelectAll, cmdCopy, cmdMove, cmdModify, cmdDelete, cmdExport})
        resultButtons->addWidget(b);
    resultButtons->addStretch(1);
    auto* results = new QHBoxLayout(fraResults);
    results->addWidget(lstResults, 1);
    results->addLayout(resultButtons);

    cmdSearch = new QPushButton(QStringLiteral("&Search Now"), this);
    cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    cmdSearch->setDefault(true);
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSearch);
    buttons->addWidget(cmdClose);

    auto* v = new QVBoxLayout(this);
    v->addWidget(fraGroup);
    v->addWidget(fraCriteria);
    v->addWidget(fraResults, 1);
    v->addLayout(buttons);
    resize(640, 480);

    mnuSearch = new QMenu(QStringLiteral("Search"), this);
    // Each popup action gets the object name "Popup.Search." plus its key and is connected to the
    // given slot.
    auto entry = [this](const char* key, const char* caption, void (SearchWindow::*slot)()) {
        QAction* a = mnuSearch->addAction(QString::fromLatin1(caption));
        a->setObjectName(QStringLiteral("Popup.Search.") + QLatin1String(key));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    mnuSearch->setDefaultAction(entry("Modify", "Modify", &SearchWindow::Modify));
    entry("Delete", "Delete", &SearchWindow::Delete);
    mnuSearch->addSeparator();
    entry("Copy", "Copy", &SearchWindow::Copy);
    entry("Move", "Move", &SearchWindow::Move);
    mnuSearch->addSeparator();
    entry("SelectAll", "Select All", &SearchWindow::SelectAll);
    mnuSearch->addSeparator();
    // Export and Add to Exclusion List are enabled only when their hooks were supplied.
    entry("Export", "Export", &SearchWindow::Export)->setEnabled(bool(s_.exportView));
    mnuSearch->addSeparator();
    entry("AddToExclusion", "Add to Exclusion List", &SearchWindow::AddToExclusionList)
        ->setEnabled(bool(s_.exclusionList));

    // The result buttons stay disabled until a search finds something.
    SetResultButtons(false);
    connect(cmdSearch, &QPushButton::clicked, this, &SearchWindow::SearchNow);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdSelectAll, &QPushButton::clicked, this, &SearchWindow::SelectAll);
    connect(cmdCopy, &QPushButton::clicked, this, &SearchWindow::Copy);
    connect(cmdMove, &QPushButton::clicked, this, &SearchWindow::Move);
    connect(cmdModify, &QPushButton::clicked, this, &SearchWindow::Modify);
    connect(cmdDelete, &QPushButton::clicked, this, &SearchWindow::Delete);
    connect(cmdExport, &QPushButton::clicked, this, &SearchWindow::Export);
    connect(lstResults, &QTableView::doubleClicked, this, [this] { Modify(); });
    connect(lstResults, &QWidget::customContextMenuRequested, this, &SearchWindow::ShowPopup);
    // Picking another group empties the results, so actions never apply to hits from a different
    // group.
    connect(cboGroup, &QComboBox::currentIndexChanged, this, &SearchWindow::GroupChosen);
}

core::ui::Prompter& SearchWindow::UsedPrompter() const {
    // When no prompter was supplied, the current one is used.
    return PrompterOr(s_.prompter);
}

int SearchWindow::Run(QDialog& dialog) {
    return s_.runDialog(dialog);
}

void SearchWindow::SetResultButtons(bool on) {
    for (QPushButton* b : {cmdSelectAll, cmdCopy, cmdMove, cmdModify, cmdDelete}) b->setEnabled(on);
    // Export also needs the export hook, so it can stay disabled while the other buttons are
    // enabled.
    cmdExport->setEnabled(on && s_.exportView);
}

void SearchWindow::GroupChosen() {
    model_->Clear();
    fraResults->setTitle(QStringLiteral("Results"));
    // Only these three buttons are disabled here. Select All, Copy and Move keep their state and
    // warn when no rows remain.
    for (QPushButton* b : {cmdModify, cmdDelete, cmdExport}) b->setEnabled(false);
}

// Selection ranges can overlap or arrive out of order, so the rows are sorted and de-duplicated.
// For example, ranges 3 to 5 and 2 to 4 give 2, 3, 4, 5.
QList<int> SearchWindow::SelectedRows() const {
    QList<int> rows;
    for (const QItemSelectionRange& range : lstResults->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r) rows << r;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void SearchWindow::SearchNow() {
    Search(false);
}

void SearchWindow::Search(bool silent) {
    SearchCriterion c;
    c.group = cboGroup->currentText();
    c.fieldLabel = cboField->currentText();
    c.comparisonLabel = cboComparison->currentText();
    c.value = txtValue->text();
    // With no group chosen, the current results are left as they are and focus goes to the group
    // box.
    if (c.group.isEmpty()) {
        UsedPrompter().Error(this, QStringLiteral("Please select a valid group before searching."));
        cboGroup->setFocus();
        return;
    }
    // The criterion is saved before searching, so later actions use the group that was actually
    // searched.
    searched_ = c;
    model_->Clear();
    SetResultButtons(false);
    // The first row shows as soon as it is found; then the list catches up
    // whenever the rows found have doubled, or after a quarter of a second
    // (every catching up lays out all rows shown, so doubling keeps the work
    // in step with the rows).
    QElapsedTimer sinceShown;
    sinceShown.start();
    // The lambda holds the timer by reference, so it is valid only while RunSearch runs. For
    // example, with 8 rows shown, a count of 12 reached within 250 ms is skipped, while a count of
    // 16 is shown at once.
    auto onHits = [this, &sinceShown](int count) {
        const int shown = model_->rowCount();
        if (count > 1 && count < 2 * shown && sinceShown.elapsed() < 250) return;
        model_->ShowNewRows();
        // Rows are announced for the first time here, so this is where the buttons turn on and the
        // first row becomes current.
        if (count == 1) {
            SetResultButtons(true);
            lstResults->setCurrentIndex(model_->index(0, 0));
        }
        fraResults->setTitle(SearchCaption(count, true));
        // Letting events run, without user input, repaints the table and caption during the search
        // while blocking clicks that could start another action.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        sinceShown.restart();
    };
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // RunSearch writes straight into the model's hit list and reports the growing count through
    // onHits.
    const SearchResult r = RunSearch(folder_, c, model_->Hits(), silent, onHits);
    QApplication::restoreOverrideCursor();
    // This announces any rows that the throttle held back after the last callback.
    model_->ShowNewRows();
    const int count = model_->Hits().Count();
    // A search counts as found only when it ended as Found and left at least one hit.
    const bool found = r.end == SearchEnd::Found && count > 0;
    fraResults->setTitle(SearchCaption(count, found));
    SetResultButtons(found);
    if (found) {
        lstResults->setCurrentIndex(model_->index(0, 0));
        lstResults->selectionModel()->select(
            model_->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The outcome's messages appear only after the list is complete.
    Show(UsedPrompter(), this, r.outcome);
}

void SearchWindow::Modify() {
    if (model_->rowCount() == 0) {
        UsedPrompter().Warning(this, QStringLiteral("There are no recipients in this group."));
        return;
    }
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        UsedPrompter().Warning(this, QStringLiteral("Please select a Recipient to Modify first"));
        return;
    }
    const QModelIndex current = lstResults->currentIndex();
    const int row =
        current.isValid() && rows.contains(current.row()) ? current.row() : rows.first();
    try {
        // The recipient is identified by email within the searched group.
        RecipientDialog dialog(folder_, searched_.group, model_->Hits().Email(row), s_.prompter,
                               this);
        dialog.setWindowTitle(QStringLiteral("Modify an Existing Recipient "));
        // When the dialog fails to load or is not accepted, nothing is flagged and no search runs
        // again.
        if (dialog.FailedToLoad() || Run(dialog) != QDialog::Accepted) return;
        groupChanged_ = true;
        // Searching again silently shows the edited values in place of the old row.
        Search(true);
    } catch (const std::exception& e) {
        // Exceptions from building or running the dialog become an error message with a "Search
        // ModRecip: " prefix.
        UsedPrompter().Error(this, ErrorText(QStringLiteral("Search ModRecip: "), e));
    }
}

void SearchWindow::Delete() {
    if (model_->rowCount() == 0) {
        UsedPrompter().Warning(this, QStringLiteral("There are no recipients to Delete!"));
        return;
    }
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        UsedPrompter().Warning(this, QStringLiteral("Please select a Recipient to Delete first"));
        return;
    }
    // When the group's table file is missing, nothing is deleted and no message appears.
    if (!IsFile(TablePath(folder_, searched_.group))) return;
    if (UsedPrompter().Ask(
            this, QMessageBox::Question,
            QStringLiteral("Are you sure you wish to delete the selected recipients"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    QStringList emails;
    emails.reserve(rows.size());
    // The emails are collected first because the search afterwards rebuilds the hit list.
    for (int r : rows) emails << model_->Hits().Email(r);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Double-byte handling is on only when the hook exists and returns true.
    const Outcome done = DeleteRecipients(folder_, searched_.group, emails,
                                          s_.doubleByteSafe && s_.doubleByteSafe());
    QApplication::restoreOverrideCursor();
    Show(UsedPrompter(), this, done);
    groupChanged_ = true;
    // Searching again removes the deleted recipients from the list.
    Search(true);
}

void SearchWindow::Copy() {
    Transfer(false);
}

void SearchWindow::Move() {
    Transfer(true);
}

void SearchWindow::Transfer(bool move) {
    const QString verb = move ? QStringLiteral("Move") : QStringLiteral("Copy");
    if (model_->rowCount() == 0) {
        UsedPrompter().Warning(this, "There is nobody to " + verb + " from this Search.");
        return;
    }
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        UsedPrompter().Warning(
            this, "Please select somebody to " + verb + " from the Search Results first.");
        return;
    }
    // The first name, last name and email of each selected row are passed on, in ascending row
    // order.
    QList<RecipientRow> selected;
    selected.reserve(rows.size());
    for (int r : rows)
        selected.push_back(
            {model_->Hits().FirstName(r), model_->Hits().LastName(r), model_->Hits().Email(r)});
    CopyMoveDialog dialog(folder_, move ? TransferMode::Move : TransferMode::Copy, searched_.group,
                          selected, s_.prompter, this);
    if (s_.today) dialog.SetToday(s_.today());
    dialog.SetDoubleByteSafe(s_.doubleByteSafe && s_.doubleByteSafe());
    // The copy/move dialog runs its own dialogs through the same runner as this window.
    dialog.SetDialogRunner(s_.runDialog);
    Run(dialog);
    // A cancelled transfer changes nothing. A failed one is still flagged as changing the lists
    // and searches again, since part of it may have been done.
    if (dialog.Result() == CopyMoveDialog::Report::Cancelled) return;
    if (dialog.Result() == CopyMoveDialog::Report::Failed) transferFailed_ = true;
    listsChanged_ = true;
    // Only a move takes recipients out of the searched group.
    if (move) groupChanged_ = true;
    Search(true);
}

void SearchWindow::SelectAll() {
    lstResults->selectAll();
}

void SearchWindow::Export() {
    if (!s_.exportView) return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The results of the saved criterion are written out. On failure, the messages are shown and
    // export stops.
    const Outcome written = WriteSearchResults(folder_, searched_);
    QApplication::restoreOverrideCursor();
    if (!written.ok) {
        Show(UsedPrompter(), this, written);
        return;
    }
    s_.exportView();
    // The results file is removed as soon as the export hook returns, so the hook must finish
    // using it before returning.
    RemoveSearchResults(folder_);
}

void SearchWindow::AddToExclusionList() {
    const QList<int> rows = SelectedRows();
    // Nothing happens when no row is selected or the hook is missing.
    if (rows.isEmpty() || !s_.exclusionList) return;
    const QModelIndex current = lstResults->currentIndex();
    const int row =
        current.isValid() && rows.contains(current.row()) ? current.row() : rows.first();
    // Only one email is passed on, even when several rows are selected.
    s_.exclusionList(model_->Hits().Email(row));
}

void SearchWindow::ShowPopup(const QPoint& at) {
    const QModelIndex index = lstResults->indexAt(at);
    // Right-clicking outside every row shows no menu.
    if (!index.isValid()) return;
    // Right-clicking an unselected row makes it the only selection. Right-clicking a selected row
    // keeps a multiple selection, so the menu acts on all of it.
    if (!lstResults->selectionModel()->isRowSelected(index.row(), {})) {
        lstResults->setCurrentIndex(index);
        lstResults->selectionModel()->select(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The click point is given in viewport coordinates, so it is mapped from the viewport, not
    // from the table.
    mnuSearch->popup(lstResults->viewport()->mapToGlobal(at));
}

bool SearchWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstResults && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true consumes the key, so the table does not also act on it. Every other event
        // passes on unchanged.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Modify();
            return true;
        }
        if (key == Qt::Key_Delete) {
            Delete();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace groups::ui
