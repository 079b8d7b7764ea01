// The attachments dialog "Select files to attach to Current Message": a place
// chooser, a folder tree, the files of the chosen folder and the attachment
// list with Add, Remove, Clear, OK and Cancel.
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QFileSystemModel;
class QListView;
class QListWidget;
class QPushButton;
class QTreeView;

namespace messages::ui {

class AttachFilesForm : public QDialog {
    Q_OBJECT
  public:
    AttachFilesForm(const QStringList& paths, QWidget* parent = nullptr);

    // The list handed back: the current list after OK, the list as it was on
    // opening (at most 101 paths) after Cancel.
    QStringList result() const;
    QStringList CurrentList() const;

    // Shows a folder's files, as choosing it in the tree does.
    void SetFolder(const QString& folder);
    QString Folder() const { return folder_; }
    // Selects a file of the shown folder by name.
    bool SelectFile(const QString& name);
    void AddSelected();
    void RemoveSelected();
    void ClearList();
    QListWidget* AttachmentList() const { return list_; }

  private:
    void UpdateButtons();

    QStringList original_;
    QString folder_;
    QComboBox* places_ = nullptr;
    QFileSystemModel* dirs_ = nullptr;
    QFileSystemModel* files_ = nullptr;
    QTreeView* tree_ = nullptr;
    QListView* fileList_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* clear_ = nullptr;
};

}  // namespace messages::ui
