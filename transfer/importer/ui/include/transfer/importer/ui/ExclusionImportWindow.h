// frmExclusionImport, "Exclusion list Import": adds every address found in a
// file or on the clipboard, for one group or all groups, to the exclusion
// list window's working list.
#pragma once

#include <QDialog>

#include "core/ui/Prompter.h"
#include "groups/Exclusion.h"
#include "transfer/importer/ui/DialogRunner.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace transfer::ui {
class FilterListEditor;
}

namespace transfer::importer::ui {

class ExclusionImportWindow : public QDialog {
    Q_OBJECT
  public:
    ExclusionImportWindow(const QString& folder, groups::ExclusionList& list,
                          core::ui::Prompter* prompter = nullptr, QWidget* parent = nullptr);

    void SetDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }
    void SetClipboardSource(std::function<QString()> source) { clipboard_ = std::move(source); }

    QRadioButton* optFile = nullptr;
    QRadioButton* optClipboard = nullptr;
    QLabel* lblFile = nullptr;
    QLineEdit* txtFile = nullptr;
    QPushButton* cmdSelect = nullptr;
    QComboBox* cboGroup = nullptr;
    transfer::ui::FilterListEditor* filters = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdClose = nullptr;

    void SelectFile();
    void StartImport();

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    core::ui::Prompter& UsedPrompter() const;
    QString ClipboardText() const;
    groups::ExclusionList& list_;
    core::ui::Prompter* prompter_;
    DialogRunner runDialog_;
    std::function<QString()> clipboard_;
};

}  // namespace transfer::importer::ui
