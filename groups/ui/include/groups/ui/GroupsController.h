// The groups and recipients commands of the main window: the two group lists
// (kept in step, the selected row bold, sorted together), the recipient list
// with its 32,000-row rule, the group and recipient dialogs, deletion of
// recipients with compaction, and the exclusion list window. The controller
// works on list controls it is handed, so it serves the main window and tests.
#pragma once

#include <QDate>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>

#include "groups/Progress.h"

class QComboBox;
class QDialog;
class QProgressBar;
class QWidget;

namespace core::ui {
class ListView;
class Prompter;
}  // namespace core::ui

namespace groups::ui {

class ExclusionWindow;

struct GroupViews {
    QWidget* window = nullptr;                   // parent of the dialogs
    core::ui::ListView* groups = nullptr;        // lstGroup: "Group Name", "Recipients"
    core::ui::ListView* groupsOnly = nullptr;    // lstNR: the same rows
    core::ui::ListView* recipients = nullptr;    // lstUser: first name, last name, address
    QComboBox* chooser = nullptr;                // the composer's group chooser, may be null
    std::function<bool()> fullView;              // the groups and recipients view shows
    std::function<void(const QString&)> status;  // first status bar panel
    QProgressBar* progress = nullptr;            // over the first panel, may be null
    std::function<void()> controlsChanged;       // re-run the command enabling
};

struct GroupServices {
    std::function<QString()> folder;  // the data folder
    core::ui::Prompter* prompter = nullptr;
    std::function<bool()> doubleByteSafe;
    std::function<QDate()> today;
    // Runs a modal dialog and gives its result (tests drive the dialog instead).
    std::function<int(QDialog&)> runDialog;
    // The exclusion import and export views, when their owner has supplied them.
    std::function<void(ExclusionWindow&)> exclusionImport;
    std::function<void(ExclusionWindow&)> exclusionExport;
    // The export view on the search results, opened over `parent`.
    std::function<void(QWidget* parent)> searchExport;
};

class GroupsController : public QObject {
    Q_OBJECT
  public:
    GroupsController(GroupViews views, GroupServices services, QObject* parent = nullptr);

    // Fills both group lists and the chooser from the catalogue.
    void LoadDBGroups();
    // Fills the recipient list for the selected group.
    void LoadDBUsers();
    // Puts the selected group's record count into its row of both lists.
    void CountDBUsers();

    void NewGroup();
    void ModifyGroup();
    void DeleteGroup();
    void AddRec();
    void ModifyRec();
    void DeleteRec();
    // The exclusion list window; with an address, its entry dialog opens at once.
    void ExclusionList(const QString& presetAddress = {});
    // The address of the selected recipient (for "Add to Exclusion list").
    QString SelectedRecipientAddress() const;
    // Copy and move of the selected recipients to another group (frmCopyMove).
    void CopyRec();
    void MoveRec();
    // The search view for the selected group; the lists reload afterwards
    // when it changed a group.
    void SearchGroup();

    // Supplies the exclusion import and export views (their owner calls this
    // from the program's wiring); until then those buttons stay disabled.
    void SetExclusionHandlers(std::function<void(ExclusionWindow&)> importView,
                              std::function<void(ExclusionWindow&)> exportView) {
        s_.exclusionImport = std::move(importView);
        s_.exclusionExport = std::move(exportView);
    }
    // Supplies the export view the search view opens on its results; until
    // then its Export stays disabled.
    void SetSearchExportHandler(std::function<void(QWidget*)> exportView) {
        s_.searchExport = std::move(exportView);
    }
    // Supplies only the exclusion export view, keeping the import view.
    void SetExclusionExportHandler(std::function<void(ExclusionWindow&)> exportView) {
        s_.exclusionExport = std::move(exportView);
    }

    // The group selected in the visible list, or empty.
    QString SelectedGroup() const;
    // The group names in list order.
    QStringList Rows() const;
    // Selects a row in both lists and marks it bold (-1: none).
    void SelectGroupRow(int row);

  private:
    core::ui::ListView* VisibleList() const;
    // The selected group for a recipient command; empty, after telling the
    // user, when there are no groups or none is selected.
    QString GroupForRecipients();
    QString Folder() const;
    core::ui::Prompter& UsedPrompter() const;
    int Run(QDialog& dialog);
    ProgressFn Progress();
    void HideProgress();
    // Shows the report of catalogue lines naming no usable group once the
    // window can be seen.
    void ReportRefusedLines(const QStringList& lines);
    void OnGroupChosen(int row);
    void OnHeading(int column);
    void SetCount(const QString& group, qint32 count);
    void Guard(const QString& prefix, const std::function<void()>& body);
    void Transfer(bool move);
    // Reloads the group lists and selects `group` again with its recipients.
    void ReloadAndSelect(const QString& group);

    GroupViews v_;
    GroupServices s_;
    QSet<QString> reportedLines_;  // catalogue lines already reported as unusable
    int sortColumn_ = -1;
    bool sortDescending_ = false;
};

}  // namespace groups::ui
