// frmSearch ("Search a Group"): finds the recipients of one group whose
// chosen field matches a value and acts on the results (modify, delete, copy,
// move, export, add to the exclusion list). Thin over groups/Search.h; the
// rows come in while the search runs, so the first ones show at once.
#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QDialog>
#include <functional>

#include "groups/Search.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace core::ui {
class Prompter;
}

namespace groups::ui {

// The result list's rows: an icon, first name, last name and address, read
// from the search's compact store as they are painted.
class SearchResultsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit SearchResultsModel(QObject* parent = nullptr);
    SearchHits& Hits() { return hits_; }
    const SearchHits& Hits() const { return hits_; }
    // Shows the rows the store holds beyond those shown.
    void ShowNewRows();
    // Empties the store and the list.
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

  private:
    SearchHits hits_;
    int shown_ = 0;
};

// What the view needs from the program around it.
struct SearchServices {
    core::ui::Prompter* prompter = nullptr;
    std::function<bool()> doubleByteSafe;
    std::function<QDate()> today;
    // Runs a modal dialog (recipient, copy and move); tests drive it instead.
    std::function<int(QDialog&)> runDialog;
    // Opens the export view on "Search Results" alone; without it
    // Export stays disabled.
    std::function<void()> exportView;
    // Opens the exclusion list window with its entry dialog for an address.
    std::function<void(const QString&)> exclusionList;
};

class SearchWindow : public QDialog {
    Q_OBJECT
  public:
    // Selects `group` in the chooser when it is there, else the first group.
    SearchWindow(QString folder, const QString& group, SearchServices services,
                 QWidget* parent = nullptr);

    // Whether an action changed a group (modification, deletion, move): the
    // main window reloads its lists and recipients; copies change only counts.
    bool GroupChanged() const { return groupChanged_; }
    bool ListsChanged() const { return listsChanged_; }
    // A copy or move dialog reported a failure (the catalogue is rewritten).
    bool TransferFailed() const { return transferFailed_; }

    SearchResultsModel* Results() const { return model_; }
    // The selected result rows, ascending.
    QList<int> SelectedRows() const;

    QComboBox* cboGroup = nullptr;
    QComboBox* cboField = nullptr;
    QComboBox* cboComparison = nullptr;
    QLineEdit* txtValue = nullptr;
    QGroupBox* fraResults = nullptr;
    QTableView* lstResults = nullptr;
    QPushButton* cmdSelectAll = nullptr;
    QPushButton* cmdCopy = nullptr;
    QPushButton* cmdMove = nullptr;
    QPushButton* cmdModify = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdSearch = nullptr;
    QPushButton* cmdClose = nullptr;
    QMenu* mnuSearch = nullptr;  // the popup; actions named "Popup.Search.<entry>"

  public Q_SLOTS:
    void SearchNow();
    void Modify();
    void Delete();
    void Copy();
    void Move();
    void SelectAll();
    void Export();
    void AddToExclusionList();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Search(bool silent);
    void SetResultButtons(bool on);
    void GroupChosen();
    void Transfer(bool move);
    void ShowPopup(const QPoint& at);
    core::ui::Prompter& UsedPrompter() const;
    int Run(QDialog& dialog);

    QString folder_;
    SearchServices s_;
    SearchResultsModel* model_ = nullptr;
    SearchCriterion searched_;  // the criterion of the last search
    bool groupChanged_ = false;
    bool listsChanged_ = false;
    bool transferFailed_ = false;
};

}  // namespace groups::ui
