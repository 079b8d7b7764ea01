// The export windows: the export view "Export a Group..." (frmExport), which
// collects the source, output file, delimiter, header, fields, sort and
// filters, and the run window "Export Progress" (frmExportProgress) with
// Stop. Thin: the run itself is transfer::exporter::ExportRun.
#pragma once

#include <QDialog>
#include <functional>

#include "core/ui/Prompter.h"
#include "transfer/exporter/ExportRun.h"
#include "transfer/ui/RunDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace transfer::ui {
class FilterListEditor;
}

namespace transfer::exporter::ui {

// The run window. Runs the export when first shown; "&Stop" asks the run to
// stop, "&Close" (after the run) closes the window.
class ExportProgressWindow : public transfer::ui::RunDialog, private ExportObserver {
    Q_OBJECT
  public:
    ExportProgressWindow(ExportSettings settings, QString folder, core::ui::Prompter& prompter,
                         QWidget* parent = nullptr);

    RunEnd End() const { return end_; }

    QLabel* lblSource = nullptr;
    QLabel* lblDestination = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* lblExported = nullptr;
    QLabel* lblIgnored = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* cmdStop = nullptr;

  private:
    void RunJob() override;
    void JobEnded() override;
    void Status(const QString& text) override;
    void Message(MessageIcon icon, const QString& text) override;
    void Pump(const ExportCounters& c, qint64 value, qint64 maximum) override;
    void OnButton();

    ExportRun run_;
    core::ui::Prompter& prompter_;
    RunEnd end_ = RunEnd::Completed;
    qint64 lastPump_ = 0;
};

// What the export view needs from the program around it.
struct ExportViewServices {
    std::function<bool()> doubleByteSafe;    // AppSettings::DoubleByteSafe
    std::function<QString()> lastExportDir;  // LastExportDir
    std::function<void(const QString&)> setLastExportDir;
    // Opens the run window modally (tests drive it instead).
    std::function<void(ExportProgressWindow&)> runWindow;
};

// The source the export view opens on.
enum class ExportSource {
    Group,          // the group named beside it (the first group when none or not found)
    ExclusionList,  // the exclusion list, the groups offered too
    SearchResults,  // "Search Results", the only source offered
};

class ExportView : public QDialog {
    Q_OBJECT
  public:
    // Every source but SearchResults offers the groups, then the exclusion list.
    ExportView(QString folder, ExportSource source, const QString& group,
               ExportViewServices services, core::ui::Prompter& prompter,
               QWidget* parent = nullptr);

    // The settings the controls hold now.
    ExportSettings Settings() const;

    QComboBox* cmbSource = nullptr;
    QLineEdit* txtOutput = nullptr;
    QPushButton* cmdSelect = nullptr;
    QComboBox* cmbDelimiter = nullptr;
    QCheckBox* chkHeader = nullptr;    // field names on the first row
    QListWidget* lstFields = nullptr;  // ticked: exported, in this order
    QPushButton* cmdSelectAll = nullptr;
    QPushButton* cmdUp = nullptr;
    QPushButton* cmdDown = nullptr;
    QCheckBox* chkSort = nullptr;
    QComboBox* cmbSortField = nullptr;
    transfer::ui::FilterListEditor* filters = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdClose = nullptr;

  public Q_SLOTS:
    void ResetList();
    void SelectAllFields();
    void MoveUp();
    void MoveDown();
    void SelectFile();
    void Start();

  private:
    void SourceChanged();
    void SortToggled(bool on);
    bool IsExclusion() const;
    QStringList ListedLabels() const;

    QString folder_;
    ExportViewServices services_;
    core::ui::Prompter& prompter_;
};

}  // namespace transfer::exporter::ui
