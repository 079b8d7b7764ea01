#include "shell/ui/ListView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace shell::ui {

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ListModel::setColumns(const QStringList& headings) {
    beginResetModel();
    headings_ = headings;
    endResetModel();
}

void ListModel::setCheckable(bool on) {
    checkable_ = on;
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(count() - 1, 0));
}

int ListModel::addRow(const QStringList& cells, const QVariantList& hidden) {
    const int row = count();
    beginInsertRows({}, row, row);
    ListRow r;
    r.cells = cells;
    r.hidden = hidden;
    rows_.push_back(std::move(r));
    endInsertRows();
    return row;
}

void ListModel::addRows(std::vector<ListRow> rows) {
    if (rows.empty()) return;
    beginInsertRows({}, count(), count() + static_cast<int>(rows.size()) - 1);
    rows_.reserve(rows_.size() + rows.size());
    for (auto& r : rows) rows_.push_back(std::move(r));
    endInsertRows();
}

void ListModel::removeRow(int row) {
    if (!valid(row)) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void ListModel::clear() {
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    endResetModel();
}

QString ListModel::cell(int row, int column) const {
    if (!valid(row) || column < 0 || column >= rows_[row].cells.size()) return {};
    return rows_[row].cells[column];
}

void ListModel::setCell(int row, int column, const QString& text) {
    if (!valid(row) || column < 0) return;
    auto& c = rows_[row].cells;
    while (c.size() <= column) c.append(QString());
    c[column] = text;
    Q_EMIT dataChanged(index(row, column), index(row, column));
}

QStringList ListModel::cells(int row) const {
    return valid(row) ? rows_[row].cells : QStringList();
}

void ListModel::setPicture(int row, int column, const QIcon& picture) {
    if (!valid(row)) return;
    auto& p = rows_[row].pictures;
    auto it = std::find_if(p.begin(), p.end(), [&](const auto& e) { return e.first == column; });
    if (it != p.end())
        it->second = picture;
    else
        p.emplace_back(column, picture);
    Q_EMIT dataChanged(index(row, column), index(row, column));
}

bool ListModel::isChecked(int row) const {
    return valid(row) && rows_[row].checked;
}

void ListModel::setChecked(int row, bool on) {
    if (!valid(row)) return;
    rows_[row].checked = on;
    Q_EMIT dataChanged(index(row, 0), index(row, 0));
}

bool ListModel::isBold(int row) const {
    return valid(row) && rows_[row].bold;
}

void ListModel::setBold(int row, bool on) {
    if (!valid(row) || rows_[row].bold == on) return;
    rows_[row].bold = on;
    rowChanged(row);
}

QVariantList ListModel::hidden(int row) const {
    return valid(row) ? rows_[row].hidden : QVariantList();
}

void ListModel::setHidden(int row, const QVariantList& values) {
    if (valid(row)) rows_[row].hidden = values;
}

void ListModel::rowChanged(int row) {
    Q_EMIT dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
}

namespace {
int CompareText(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c : a.compare(b, Qt::CaseSensitive);
}
int CompareVariant(const QVariant& a, const QVariant& b) {
    const auto c = QVariant::compare(a, b);
    if (c == QPartialOrdering::Less) return -1;
    if (c == QPartialOrdering::Greater) return 1;
    if (c == QPartialOrdering::Equivalent) return 0;
    return CompareText(a.toString(), b.toString());
}
}  // namespace

void ListModel::sort(int column, Qt::SortOrder order) {
    Q_EMIT layoutAboutToBeChanged();
    std::stable_sort(rows_.begin(), rows_.end(), [&](const ListRow& a, const ListRow& b) {
        const QString x = column < a.cells.size() ? a.cells[column] : QString();
        const QString y = column < b.cells.size() ? b.cells[column] : QString();
        const int c = CompareText(x, y);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    Q_EMIT layoutChanged();
}

void ListModel::sortByHidden(int i, Qt::SortOrder order) {
    Q_EMIT layoutAboutToBeChanged();
    std::stable_sort(rows_.begin(), rows_.end(), [&](const ListRow& a, const ListRow& b) {
        const QVariant x = i < a.hidden.size() ? a.hidden[i] : QVariant();
        const QVariant y = i < b.hidden.size() ? b.hidden[i] : QVariant();
        const int c = CompareVariant(x, y);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    Q_EMIT layoutChanged();
}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !valid(index.row())) return {};
    const ListRow& r = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return index.column() < r.cells.size() ? r.cells[index.column()] : QString();
        case Qt::DecorationRole:
            for (const auto& [col, pic] : r.pictures)
                if (col == index.column()) return pic;
            return {};
        case Qt::CheckStateRole:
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
    if (role != Qt::CheckStateRole || !checkable_ || index.column() != 0 || !valid(index.row()))
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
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

ListView::ListView(QWidget* parent) : QTreeView(parent), model_(new ListModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(true);
    connect(header(), &QHeaderView::sectionClicked, this, &ListView::headingClicked);
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& i) { Q_EMIT rowClicked(i.row()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { Q_EMIT rowDoubleClicked(i.row()); });
}

void ListView::setMultiSelect(bool on) {
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                        : QAbstractItemView::SingleSelection);
}

int ListView::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && selectionModel()->isRowSelected(cur.row(), {})) return cur.row();
    return rows.first().row();
}

void ListView::setSelectedRow(int row) {
    if (row < 0 || row >= model_->count()) {
        clearRowSelection();
        return;
    }
    setCurrentIndex(model_->index(row, 0));
    selectionModel()->select(model_->index(row, 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool ListView::isRowSelected(int row) const {
    return selectionModel()->isRowSelected(row, {});
}

void ListView::setRowSelected(int row, bool on) {
    if (row < 0 || row >= model_->count()) return;
    selectionModel()->select(model_->index(row, 0),
                             (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

QList<int> ListView::selectedRows() const {
    QList<int> out;
    for (const QModelIndex& i : selectionModel()->selectedRows()) out.append(i.row());
    std::sort(out.begin(), out.end());
    return out;
}

void ListView::clearRowSelection() {
    selectionModel()->clearSelection();
    setCurrentIndex({});
}

void ListView::setListFont(double points, bool bold) {
    QFont f = font();
    f.setPointSizeF(points);
    f.setBold(bold);
    setFont(f);
    header()->setFont(f);
}

void ListView::setColumnLayout(int stretch, int width) {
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
    QTreeView::mousePressEvent(e);
    if (e->button() == Qt::RightButton) {
        const int row = indexAt(e->position().toPoint()).row();
        if (row >= 0 && !isRowSelected(row)) setSelectedRow(row);
        if (model_->count() > 0 && selectedRow() >= 0)
            Q_EMIT popupRequested(selectedRow(), e->globalPosition().toPoint());
    }
    Q_EMIT selectionChangedByUser();
}

void ListView::keyPressEvent(QKeyEvent* e) {
    QTreeView::keyPressEvent(e);
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Up:
        case Qt::Key_Down:
            Q_EMIT keyPressedOnRow(e->key(), selectedRow());
            Q_EMIT selectionChangedByUser();
            break;
        default:
            break;
    }
}

void ListView::mouseMoveEvent(QMouseEvent* e) {
    QTreeView::mouseMoveEvent(e);
    const int row = indexAt(e->position().toPoint()).row();
    if (row != hovered_) {
        hovered_ = row;
        Q_EMIT rowHovered(row);
    }
}

void ListView::leaveEvent(QEvent* e) {
    QTreeView::leaveEvent(e);
    if (hovered_ != -1) {
        hovered_ = -1;
        Q_EMIT rowHovered(-1);
    }
}

}  // namespace shell::ui
