// The filter editor: makes one filter rule from the user's choices and appends
// it to the host's list. frmImportFilters serves the import wizard, the
// exclusion import and the send preparation; frmExportFilter the export view.
#pragma once

#include <QDialog>
#include <QStringList>

#include "core/ui/Prompter.h"
#include "transfer/FilterEditing.h"
#include "transfer/FilterList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace transfer::ui {

class FilterEditorDialog : public QDialog {
    Q_OBJECT
  public:
    // `fields` are the field names offered in both rows, first preselected.
    // With modifyIndex >= 0 the dialog edits that rule of `target` (read back
    // into the rows); OK then replaces it by a rule at the end of the list.
    FilterEditorDialog(EditorContext context, const QStringList& fields, FilterList& target,
                       core::ui::Prompter& prompter, QWidget* parent = nullptr,
                       int modifyIndex = -1);

    EditorContext Context() const { return context_; }
    // The index of the rule OK stored, or -1.
    int StoredIndex() const { return storedIndex_; }

    // The OK button's action, callable from tests.
    void accept() override;

  private:
    struct Row {
        QLabel* where = nullptr;
        QComboBox* field = nullptr;
        QLabel* dash1 = nullptr;
        QComboBox* comparison = nullptr;
        QLabel* dash2 = nullptr;
        QLineEdit* value = nullptr;
    };
    Row MakeRow(int n, const QStringList& fields);
    void SetRowEnabled(const Row& row, bool on);
    void UpdateRows();
    void ReadBack(const QString& rule);
    const Row& ActiveRow() const;

    EditorContext context_;
    FilterList& target_;
    core::ui::Prompter& prompter_;
    int modifyIndex_;
    int storedIndex_ = -1;
    QRadioButton* optInclude_ = nullptr;
    QRadioButton* optIgnore_ = nullptr;
    Row include_;
    Row ignore_;
    QCheckBox* chkCase_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

// The editor as the import wizard, the exclusion import and the send
// preparation open it (`context` SendFilters, ExclusionImport or
// ImportWizard). The import wizard passes its own field names in
// `importFields` (see ImportFilterFields()).
class frmImportFilters : public FilterEditorDialog {
    Q_OBJECT
  public:
    frmImportFilters(EditorContext context, FilterList& target, core::ui::Prompter& prompter,
                     QWidget* parent = nullptr, const QStringList& importFields = {},
                     int modifyIndex = -1);
};

// The export view's editor; `fields` from groupExportFilterFields() or
// exclusionExportFilterFields().
class frmExportFilter : public FilterEditorDialog {
    Q_OBJECT
  public:
    frmExportFilter(const QStringList& fields, FilterList& target, core::ui::Prompter& prompter,
                    QWidget* parent = nullptr);
};

}  // namespace transfer::ui
