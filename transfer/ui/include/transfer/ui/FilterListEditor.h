// The filter list editor that hosting views embed: the rule list with Add,
// Modify, Remove, Up, Down, Open and Save, each shown only where the host
// offers it.
#pragma once

#include <QWidget>
#include <functional>

#include "core/ui/Prompter.h"
#include "transfer/FilterEditing.h"
#include "transfer/FilterList.h"

class QListWidget;
class QPushButton;

namespace transfer::ui {

struct FilterListEditorSetup {
    bool modify = false;  // Modify button and double-click (import wizard)
    bool move = false;    // Up and Down
    bool files = false;   // Open and Save
    FilterFileKind fileKind = FilterFileKind::ImportExport;
    // Opens the filter editor modally on `list` (modifyIndex -1 for Add);
    // returns true when it stored a rule. See openerFor*() below.
    std::function<bool(QWidget* parent, FilterList& list, int modifyIndex)> openEditor;
    // The folder memory of the list files (LastIFilterDir or LastSFilterDir):
    // read when a file dialog opens, written with the chosen file's folder
    // (ending in "/").
    std::function<QString()> folder;
    std::function<void(const QString&)> setFolder;
};

class FilterListEditor : public QWidget {
    Q_OBJECT
  public:
    FilterListEditor(FilterListEditorSetup setup, core::ui::Prompter& prompter,
                     QWidget* parent = nullptr);

    const FilterList& List() const { return list_; }
    void SetList(const FilterList& list);
    QListWidget* ListWidget() const { return lstFilters_; }
    // The selected row, or -1.
    int SelectedRow() const;

  public Q_SLOTS:
    void Add();
    void Modify();
    void Remove();
    void MoveUp();
    void MoveDown();
    void OpenList();
    void SaveList();

  Q_SIGNALS:
    void ListChanged();

  private:
    void Refresh(int select);
    QPushButton* Button(const char* name, const QString& text, bool shown,
                        void (FilterListEditor::*slot)());

    FilterListEditorSetup setup_;
    core::ui::Prompter& prompter_;
    FilterList list_;
    QListWidget* lstFilters_ = nullptr;
};

// Editor openers for the hosts: the send preparation (SendFilters), the
// exclusion import (ExclusionImport) or the import wizard (ImportWizard;
// `importFields` gives its field names at the time of opening).
std::function<bool(QWidget*, FilterList&, int)> OpenerForImportFilters(
    EditorContext context, core::ui::Prompter& prompter,
    std::function<QStringList()> importFields = {});
std::function<bool(QWidget*, FilterList&, int)> OpenerForExportFilter(
    core::ui::Prompter& prompter, std::function<QStringList()> fields);

// The list editor as each host has it.
// Import wizard: Add, Modify, Remove, Up, Down, Open and Save of ".fkf" files;
// `fields` gives the wizard's field names when the editor opens.
FilterListEditorSetup ImportWizardFilterSetup(core::ui::Prompter& prompter,
                                              std::function<QStringList()> fields,
                                              std::function<QString()> folder,
                                              std::function<void(const QString&)> setFolder);
// Send preparation: Add, Remove, Up, Down, Open and Save of ".gsf" files.
FilterListEditorSetup SendFilterSetup(core::ui::Prompter& prompter, std::function<QString()> folder,
                                      std::function<void(const QString&)> setFolder);
// Exclusion import: Add and Remove, rules on "Email Address".
FilterListEditorSetup ExclusionImportFilterSetup(core::ui::Prompter& prompter);
// Export view: Add and Remove; `fields` from groupExportFilterFields() or
// exclusionExportFilterFields() for the source chosen when the editor opens.
FilterListEditorSetup ExportFilterSetup(core::ui::Prompter& prompter,
                                        std::function<QStringList()> fields);

}  // namespace transfer::ui
