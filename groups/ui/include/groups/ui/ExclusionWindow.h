// frmExclusionList ("Exclusion List"): the exclusion list held in memory and
// written back whole on OK; frmAddExclude ("Exclude a Recipient"): one entry.
#pragma once

#include <QDialog>
#include <functional>

#include "groups/Exclusion.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace core::ui {
class ListView;
class Prompter;
}  // namespace core::ui

namespace groups::ui {

class AddExcludeDialog : public QDialog {
    Q_OBJECT
  public:
    // Lists the catalogue's groups and "All Groups" (chosen at first). On OK
    // a valid address not yet listed for the chosen group is added to `list`.
    AddExcludeDialog(const QString& folder, ExclusionList& list, const QString& address = {},
                     core::ui::Prompter* prompter = nullptr, QWidget* parent = nullptr);

    QLineEdit* txtEmail = nullptr;
    QComboBox* cboGroup = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  private:
    void OnOk();
    ExclusionList& list_;
    core::ui::Prompter* prompter_;
};

class ExclusionWindow : public QDialog {
    Q_OBJECT
  public:
    ExclusionWindow(const QString& folder, core::ui::Prompter* prompter = nullptr,
                    QWidget* parent = nullptr);

    // Opens the entry dialog with this address as soon as the window shows.
    void SetPresetAddress(const QString& address) { preset_ = address; }

    // The exclusion import (adds rows through Searchlist and the row limit) and
    // the export view, supplied by whoever owns them; without one the button
    // is disabled.
    void SetImportHandler(std::function<void(ExclusionWindow&)> h);
    void SetExportHandler(std::function<void(ExclusionWindow&)> h);

    ExclusionList& Entries() { return list_; }
    // Shows the list's rows again after entries() was changed.
    void Refresh();

    // How the entry dialog is run (tests drive it without exec).
    using EntryRunner = std::function<void(AddExcludeDialog&)>;
    void SetEntryRunner(EntryRunner runner) { runEntry_ = std::move(runner); }

    core::ui::ListView* lstExclude = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdDeleteAll = nullptr;
    QPushButton* cmdImport = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void AddEntry(const QString& address = {});
    void DeleteSelected();
    void DeleteAll();
    void ExportList();
    void Save();

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    QString folder_;
    core::ui::Prompter* prompter_;
    ExclusionList list_;
    QString preset_;
    std::function<void(ExclusionWindow&)> import_;
    std::function<void(ExclusionWindow&)> export_;
    EntryRunner runEntry_;
};

}  // namespace groups::ui
