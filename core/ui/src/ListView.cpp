/*
 * Provides a flat table model and a single-level tree view for lists of text rows. Each ListRow
 * carries cell texts, per-column icons, a check flag, a bold flag and hidden values that are never
 * displayed but can serve as sort keys or caller data. ListModel exposes these through the
 * standard Qt roles, and its setters emit the change signals themselves. ListView owns one
 * ListModel, turns selection into row numbers, and forwards mouse, key and hover activity as
 * row-based signals.
 */
#include "core/ui/ListView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace core::ui {

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The column count comes from the headings alone, so cells beyond them are stored but not shown.
void ListModel::SetColumns(const QStringList& headings) {
    beginResetModel();
    headings_ = headings;
    endResetModel();
}

void ListModel::SetCheckable(bool on) {
    checkable_ = on;
    // Only column 0 shows a check box, so only that column is reported as changed.
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(Count() - 1, 0));
}

int ListModel::AddRow(const QStringList& cells, const QVariantList& hidden) {
    const int row = Count();
    // Rows always append; the returned index is the row's position only until a sort or removal
    // moves it.
    beginInsertRows({}, row, row);
    ListRow r;
    r.cells = cells;
    r.hidden = hidden;
    rows_.push_back(std::move(r));
    endInsertRows();
    return row;
}

void ListModel::AddRows(std::vector<ListRow> rows) {
    if (rows.empty()) return;
    // A single insert notification covers the whole batch instead of one per row.
    beginInsertRows({}, Count(), Count() + static_cast<int>(rows.size()) - 1);
    rows_.reserve(rows_.size() + rows.size());
    for (auto& r : rows) rows_.push_back(std::move(r));
    endInsertRows();
}

void ListModel::removeRow(int row) {
    if (!Valid(row)) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void ListModel::Clear() {
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    endResetModel();
}

QString ListModel::Cell(int row, int column) const {
    if (!Valid(row) || column < 0 || column >= rows_[row].cells.size()) return {};
    return rows_[row].cells[column];
}

void ListModel::SetCell(int row, int column, const QString& text) {
    if (!Valid(row) || column < 0) return;
    auto& c = rows_[row].cells;
    while (c.size() <= column) c.append(QString());
    c[column] = text;
    Q_EMIT dataChanged(index(row, column), index(row, column));
}

QStringList ListModel::Cells(int row) const {
    return Valid(row) ? rows_[row].cells : QStringList();
}

void ListModel::SetPicture(int row, int column, const QIcon& picture) {
    if (!Valid(row)) return;
    auto& p = rows_[row].pictures;
    // Pictures are a short list of (column, icon) pairs, and setting a column twice replaces its
    // icon.
    auto it = std::find_if(p.begin(), p.end(), [&](const auto& e) { return e.first == column; });
    if (it != p.end())
        it->second = picture;
    else
        p.emplace_back(column, picture);
    Q_EMIT dataChanged(index(row, column), index(row, column));
}

bool ListModel::IsChecked(int row) const {
    return Valid(row) && rows_[row].checked;
}

void ListModel::SetChecked(int row, bool on) {
    if (!Valid(row)) return;
    rows_[row].checked = on;
    Q_EMIT dataChanged(index(row, 0), index(row, 0));
}

bool ListModel::IsBold(int row) const {
    return Valid(row) && rows_[row].bold;
}

void ListModel::SetBold(int row, bool on) {
    if (!Valid(row) || rows_[row].bold == on) return;
    rows_[row].bold = on;
    RowChanged(row);
}

QVariantList ListModel::Hidden(int row) const {
    return Valid(row) ? rows_[row].hidden : QVariantList();
}

void ListModel::SetHidden(int row, const QVariantList& values) {
    // Hidden values are never displayed, so no change signal is emitted.
    if (Valid(row)) rows_[row].hidden = values;
}

void ListModel::RowChanged(int row) {
    // Spans every column because the font role affects the whole row. With no headings it still
    // covers column 0.
    Q_EMIT dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
}

namespace {
int CompareText(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    // Compares case-insensitively first, then case-sensitively as a tie-break, so texts that
    // differ only in case still get a fixed order.
    return c != 0 ? c : a.compare(b, Qt::CaseSensitive);
}
int CompareVariant(const QVariant& a, const QVariant& b) {
    const auto c = QVariant::compare(a, b);
    if (c == QPartialOrdering::Less) return -1;
    if (c == QPartialOrdering::Greater) return 1;
    if (c == QPartialOrdering::Equivalent) return 0;
    // Values Qt cannot order against each other fall back to comparing their text; an empty
    // QVariant gives empty text.
    return CompareText(a.toString(), b.toString());
}
}  // namespace

void ListModel::sort(int column, Qt::SortOrder order) {
    // The layout signals make attached views re-read rows in their new order, and stable sorting
    // keeps equal rows in their previous relative order.
    Q_EMIT layoutAboutToBeChanged();
    std::stable_sort(rows_.begin(), rows_.end(), [&](const ListRow& a, const ListRow& b) {
        // A row lacking this column sorts as empty text, so it comes first when ascending.
        const QString x = column < a.cells.size() ? a.cells[column] : QString();
        const QString y = column < b.cells.size() ? b.cells[column] : QString();
        const int c = CompareText(x, y);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    Q_EMIT layoutChanged();
}

void ListModel::SortByHidden(int i, Qt::SortOrder order) {
    Q_EMIT layoutAboutToBeChanged();
    std::stable_sort(rows_.begin(), rows_.end(), [&](const ListRow& a, const ListRow& b) {
        // Rows with too few hidden values compare as an empty QVariant.
        const QVariant x = i < a.hidden.size() ? a.hidden[i] : QVariant();
        const QVariant y = i < b.hidden.size() ? b.hidden[i] : QVariant();
        const int c = CompareVariant(x, y);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    Q_EMIT layoutChanged();
}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !Valid(index.row())) return {};
    const ListRow& r = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // Tooltips repeat the cell text, so a truncated cell can be read in full on hover.
            return index.column() < r.cells.size() ? r.cells[index.column()] : QString();
        case Qt::DecorationRole:
            for (const auto& [col, pic] : r.pictures)
                if (col == index.column()) return pic;
            return {};
        case Qt::CheckStateRole:
            // Column 0 carries the check box only while the model is checkable.
            if (checkable_ && index.column() == 0) return r.checked ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::FontRole:
            if (r.bold) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        default:
            return {};
    }
}

bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !checkable_ || index.column() != 0 || !Valid(index.row()))
        return false;
    // Only Qt::Checked counts as ticked; a partially checked value clears the tick.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant ListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headings_.size())
        return headings_[section];
    return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (checkable_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

// The model is parented to the view and lives as long as it does.
ListView::ListView(QWidget* parent) : QTreeView(parent), model_(new ListModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse tracking delivers moves without a pressed button, which the hover signal relies on.
    setMouseTracking(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(true);
    connect(header(), &QHeaderView::sectionClicked, this, &ListView::HeadingClicked);
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& i) { Q_EMIT RowClicked(i.row()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { Q_EMIT RowDoubleClicked(i.row()); });
}

void ListView::SetMultiSelect(bool on) {
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                        : QAbstractItemView::SingleSelection);
}

int ListView::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    const QModelIndex cur = currentIndex();
    // Prefers the current row when it is selected; otherwise returns the first entry of the
    // selection, which need not be the lowest row.
    if (cur.isValid() && selectionModel()->isRowSelected(cur.row(), {})) return cur.row();
    return rows.first().row();
}

void ListView::SetSelectedRow(int row) {
    // An out-of-range row, including -1, clears the selection instead.
    if (row < 0 || row >= model_->Count()) {
        ClearRowSelection();
        return;
    }
    setCurrentIndex(model_->index(row, 0));
    // ClearAndSelect with Rows leaves exactly this whole row selected, even in multi-select mode.
    selectionModel()->select(model_->index(row, 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool ListView::IsRowSelected(int row) const {
    return selectionModel()->isRowSelected(row, {});
}

void ListView::SetRowSelected(int row, bool on) {
    if (row < 0 || row >= model_->Count()) return;
    selectionModel()->select(model_->index(row, 0),
                             (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

QList<int> ListView::SelectedRows() const {
    QList<int> out;
    for (const QModelIndex& i : selectionModel()->selectedRows()) out.append(i.row());
    // Selection order follows the user's clicks, so the rows are sorted ascending.
    std::sort(out.begin(), out.end());
    return out;
}

void ListView::ClearRowSelection() {
    selectionModel()->clearSelection();
    setCurrentIndex({});
}

void ListView::SetListFont(double points, bool bold) {
    QFont f = font();
    f.setPointSizeF(points);
    f.setBold(bold);
    setFont(f);
    header()->setFont(f);
}

void ListView::SetColumnLayout(int stretch, int width) {
    // Turned off so only the chosen column stretches. A stretch index outside the columns leaves
    // every column interactive at the given width. Only existing columns are configured, so
    // headings must be set first.
    header()->setStretchLastSection(false);
    for (int c = 0; c < model_->columnCount(); ++c) {
        if (c == stretch) {
            header()->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            header()->setSectionResizeMode(c, QHeaderView::Interactive);
            header()->resizeSection(c, width);
        }
    }
}

void ListView::mousePressEvent(QMouseEvent* e) {
    // The base handler runs first, so the selection already reflects this click.
    QTreeView::mousePressEvent(e);
    if (e->button() == Qt::RightButton) {
        const int row = indexAt(e->position().toPoint()).row();
        // Right-clicking an unselected row makes it the only selection; right-clicking empty space
        // keeps the current selection.
        if (row >= 0 && !IsRowSelected(row)) SetSelectedRow(row);
        if (model_->Count() > 0 && SelectedRow() >= 0)
            Q_EMIT PopupRequested(SelectedRow(), e->globalPosition().toPoint());
    }
    // Emitted for every press, whatever the button, even when nothing changed.
    Q_EMIT SelectionChangedByUser();
}

void ListView::keyPressEvent(QKeyEvent* e) {
    // The base handler runs first, so Up and Down report the row the cursor has just moved to.
    QTreeView::keyPressEvent(e);
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Up:
        case Qt::Key_Down:
            Q_EMIT KeyPressedOnRow(e->key(), SelectedRow());
            Q_EMIT SelectionChangedByUser();
            break;
        default:
            break;
    }
}

void ListView::mouseMoveEvent(QMouseEvent* e) {
    QTreeView::mouseMoveEvent(e);
    const int row = indexAt(e->position().toPoint()).row();
    // hovered_ holds the last reported row, or -1 when the pointer is off every row, so RowHovered
    // fires only on change.
    if (row != hovered_) {
        hovered_ = row;
        Q_EMIT RowHovered(row);
    }
}

void ListView::leaveEvent(QEvent* e) {
    QTreeView::leaveEvent(e);
    // Leaving the widget reports -1 once.
    if (hovered_ != -1) {
        hovered_ = -1;
        Q_EMIT RowHovered(-1);
    }
}

}  // namespace core::ui
