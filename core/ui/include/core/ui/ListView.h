// The multi-column list: a view over a model that holds its rows in memory, so lists of
// hundreds of thousands of rows open at once and scroll smoothly. Used for the group,
// recipient, sent-message, search and exclusion lists and the tick-box lists.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QTreeView>
#include <QVariant>

#include <vector>

namespace core::ui {

// One row: its cells, its tick, its bold mark, per-cell pictures and hidden values.
struct ListRow {
    QStringList cells;
    QVariantList hidden;                          // kept with the row, never shown
    std::vector<std::pair<int, QIcon>> pictures;  // (column, picture)
    bool checked = false;
    bool bold = false;
};

class ListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit ListModel(QObject* parent = nullptr);

    void SetColumns(const QStringList& headings);
    QStringList Columns() const { return headings_; }
    // A tick box in the first column of every row.
    void SetCheckable(bool on);
    bool Checkable() const { return checkable_; }

    // Appends one row from its cells (never split on ";"). Returns its number.
    int AddRow(const QStringList& cells, const QVariantList& hidden = {});
    // Appends many rows at once (one model notification).
    void AddRows(std::vector<ListRow> rows);
    void removeRow(int row);
    void Clear();

    int Count() const { return static_cast<int>(rows_.size()); }
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    QStringList Cells(int row) const;
    void SetPicture(int row, int column, const QIcon& picture);
    bool IsChecked(int row) const;
    void SetChecked(int row, bool on);
    bool IsBold(int row) const;
    void SetBold(int row, bool on);
    QVariantList Hidden(int row) const;
    void SetHidden(int row, const QVariantList& values);

    // Reorders the rows by a column's text (without regard to case, then exactly), or by
    // one hidden value. Stable.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    void SortByHidden(int index, Qt::SortOrder order = Qt::AscendingOrder);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    bool Valid(int row) const { return row >= 0 && row < Count(); }
    void RowChanged(int row);

    QStringList headings_;
    std::vector<ListRow> rows_;
    bool checkable_ = false;
};

// The view: selection (single or multiple), header clicks, popup requests, hot-tracking.
class ListView : public QTreeView {
    Q_OBJECT
  public:
    explicit ListView(QWidget* parent = nullptr);

    ListModel* List() const { return model_; }

    void SetMultiSelect(bool on);
    // The current row, or -1.
    int SelectedRow() const;
    void SetSelectedRow(int row);
    bool IsRowSelected(int row) const;
    void SetRowSelected(int row, bool on);
    QList<int> SelectedRows() const;
    void ClearRowSelection();
    void SetListFont(double points, bool bold);
    // Column `stretch` takes the width left over; the others start `width` pixels wide
    // and can be dragged.
    void SetColumnLayout(int stretch, int width);

  Q_SIGNALS:
    void RowClicked(int row);
    void RowDoubleClicked(int row);
    void KeyPressedOnRow(int key, int row);  // Enter, Delete, Up, Down
    // Right button pressed over the list while a row is selected.
    void PopupRequested(int row, const QPoint& globalPos);
    void HeadingClicked(int column);
    void RowHovered(int row);  // -1 when the pointer leaves the rows
    void SelectionChangedByUser();

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    ListModel* model_;
    int hovered_ = -1;
};

}  // namespace core::ui
