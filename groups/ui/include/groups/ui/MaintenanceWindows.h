// The group maintenance windows: "Sort Recipient Groups" (frmSort) and
// "Check & Repair Groups" (frmRepair). Thin over groups/Maintenance.h.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace core::ui {
class Prompter;
}

namespace groups::ui {

// Lists the catalogue's groups, all ticked, and the sort fields ("Email
// Address" chosen). Sort sorts the ticked groups in order, then closes;
// an error is shown and the window stays open.
class SortWindow : public QDialog {
    Q_OBJECT
  public:
    SortWindow(QString folder, core::ui::Prompter* prompter, QWidget* parent = nullptr);
    QListWidget* lstGroups = nullptr;
    QComboBox* cmbField = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* cmdSort = nullptr;
    QPushButton* cmdCancel = nullptr;

  public Q_SLOTS:
    void Sort();

  private:
    QString folder_;
    core::ui::Prompter* prompter_;
};

// A group chooser, a bar, a status line, "&Check && Repair" and "&Close".
class RepairWindow : public QDialog {
    Q_OBJECT
  public:
    RepairWindow(QString folder, bool doubleByteSafe, core::ui::Prompter* prompter,
                 QWidget* parent = nullptr);
    QComboBox* cmbGroup = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* cmdRepair = nullptr;
    QPushButton* cmdClose = nullptr;

  public Q_SLOTS:
    void Repair();

  private:
    QString folder_;
    bool doubleByteSafe_;
    core::ui::Prompter* prompter_;
};

}  // namespace groups::ui
