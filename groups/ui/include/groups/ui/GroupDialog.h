// frmAddModGroup: creates a group ("Add New Group") or changes a group's name
// and identity details ("Modify Group Name").
#pragma once

#include <QDate>
#include <QDialog>

#include "groups/GroupManager.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace core::ui {
class Prompter;
}

namespace groups::ui {

class GroupDialog : public QDialog {
    Q_OBJECT
  public:
    // In Modify mode `oldName` is the group to change: its name goes into the
    // name box and its details file into the identity boxes.
    GroupDialog(const QString& folder, GroupDialogMode mode, const QString& oldName = {},
                core::ui::Prompter* prompter = nullptr, QWidget* parent = nullptr);

    // What OK did: the paths for UpdateGroupList and UpdateExclusionList.
    const GroupChange& Change() const { return change_; }
    void SetToday(const QDate& d) { today_ = d; }

    QLineEdit* txtGroupName = nullptr;
    QCheckBox* chkIdentity = nullptr;
    QLineEdit* txtName = nullptr;
    QLineEdit* txtEmail = nullptr;
    QLineEdit* txtOrganisation = nullptr;
    QLineEdit* txtReplyTo = nullptr;
    QLineEdit* txtUnsubscribe = nullptr;
    QLineEdit* txtUnsubscribeUrl = nullptr;
    QPlainTextEdit* txtSignature = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnOk();
    void EnableIdentity(bool on);
    GroupDetails Identity() const;

    QString folder_;
    GroupDialogMode mode_;
    QString oldName_;
    core::ui::Prompter* prompter_;
    QDate today_ = QDate::currentDate();
    GroupChange change_;
};

}  // namespace groups::ui
