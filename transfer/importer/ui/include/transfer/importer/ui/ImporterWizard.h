// frmImporter, "Group Importer": the six steps of an import (data source,
// format, match-up, filters, destination group, start). The window only
// gathers the choices; the probes, the run and the files are flockimport's.
#pragma once

#include <QDialog>
#include <array>

#include "core/ui/Prompter.h"
#include "transfer/importer/ImportRun.h"
#include "transfer/importer/ui/DialogRunner.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace transfer::ui {
class FilterListEditor;
}

namespace transfer::importer::ui {

class RunWindow;

class ImporterWizard : public QDialog {
    Q_OBJECT
  public:
    // `folder` is the program folder; `preselectedGroup` the destination
    // group chosen at first (the first group when empty or not found).
    ImporterWizard(const QString& folder, const QString& preselectedGroup = {},
                   core::ui::Prompter* prompter = nullptr, QWidget* parent = nullptr);

    // Tests run nested dialogs (group dialog, run window) their own way.
    void SetDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }
    void SetDocumentOpener(DocumentOpener opener) { openDocument_ = std::move(opener); }
    // The clipboard text (the system clipboard unless replaced).
    void SetClipboardSource(std::function<QString()> source) { clipboard_ = std::move(source); }

    int Step() const;  // 1..6
    void Next();
    void Previous();
    void Start();
    // The settings the run reads from the window's controls.
    ImportSettings Settings() const;

    // The controls. Their object names are the form's own ("Option3", "Combo1", ...).
    QLabel* lblTitle = nullptr;
    QLabel* lblExplain = nullptr;
    QRadioButton* optFile = nullptr;
    QRadioButton* optClipboard = nullptr;
    QLabel* lblImport = nullptr;
    QLineEdit* txtImport = nullptr;
    QPushButton* cmdSelect = nullptr;
    QRadioButton* optDelimited = nullptr;
    QRadioButton* optExtractAddresses = nullptr;  // "All other File/Data formats"
    QLineEdit* txtFieldCount = nullptr;
    QToolButton* cmdCountUp = nullptr;
    QToolButton* cmdCountDown = nullptr;
    QComboBox* cmbDelimited = nullptr;
    QComboBox* cmbEncoding = nullptr;
    QCheckBox* chkNameInOneField = nullptr;
    QCheckBox* chkHeader = nullptr;  // the first line holds field names
    QLabel* lblExtractNote = nullptr;
    QCheckBox* chkNoDuplicateCheck = nullptr;
    // The input field matched with each database field, in MatchUpFields() order.
    std::array<QComboBox*, kMatchUpLists> cmbMatchUp{};
    QScrollArea* matchPanel = nullptr;
    QPushButton* cmdOpenLayout = nullptr;
    QPushButton* cmdSaveLayout = nullptr;
    transfer::ui::FilterListEditor* filters = nullptr;
    QListWidget* lstGroups = nullptr;  // the destination
    QPushButton* cmdNewGroup = nullptr;
    QPushButton* cmdStart = nullptr;
    QLabel* lblDone = nullptr;
    QPushButton* cmdPrevious = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdCancel = nullptr;

    void SelectFile();
    void OpenLayout();
    void SaveLayout();
    void CreateGroup();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildStep1(QWidget* page);
    void BuildStep2(QWidget* page);
    void BuildStep3(QWidget* page);
    void BuildStep4(QWidget* page);
    void BuildStep5(QWidget* page);
    void BuildStep6(QWidget* page);
    void ShowStep(int step, const char* title, const char* explanation);
    void UpdateSourceControls();
    void UpdateFormatControls();
    void UpdateNameLists();
    void FillMatchUpLists();
    void LoadGroups(const QString& select);
    void AutoChoose();
    ProbeLine Probe() const;
    QString ClipboardText() const;
    core::ui::Prompter& UsedPrompter() const;

    QString folder_;
    core::ui::Prompter* prompter_;
    QStackedWidget* pages_ = nullptr;
    DialogRunner runDialog_;
    DocumentOpener openDocument_;
    std::function<QString()> clipboard_;
    QString filledFor_ = QStringLiteral("\x01");  // the count the lists were filled for
    bool nameBoxClicked_ = false;
};

}  // namespace transfer::importer::ui
