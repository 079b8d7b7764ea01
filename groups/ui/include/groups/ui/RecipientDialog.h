// frmAddModUser: adds one recipient to a group ("Add a New Recipient to
// '<group>'") or changes one ("Modify an Existing Recipient  in '<group>'").
#pragma once

#include <QDate>
#include <QDialog>
#include <array>
#include <functional>

#include "groups/Recipients.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace core::ui {
class Prompter;
}

namespace groups::ui {

class RecipientDialog : public QDialog {
    Q_OBJECT
  public:
    // Add mode when `email` is empty; otherwise modify mode for the record
    // holding that address (the boxes stay empty when there is none).
    RecipientDialog(const QString& folder, const QString& group, const QString& email = {},
                    core::ui::Prompter* prompter = nullptr, QWidget* parent = nullptr);

    // True when reading the record failed: the message was shown and exec()
    // returns Rejected at once.
    bool FailedToLoad() const { return failedToLoad_; }
    int exec() override;

    // What was written (valid after Accepted).
    const Recipient& Written() const { return written_; }
    bool IsModify() const { return mode_.modify; }

    void SetToday(const QDate& d) { today_ = d; }
    // Where "Adding a new recipient..." is shown while the record is written.
    void SetStatus(std::function<void(const QString&)> status) { status_ = std::move(status); }

    // The box of one field (Title is the drop-down's line edit).
    QLineEdit* Box(RField f) const { return boxes_[size_t(f)]; }
    QComboBox* cboTitle = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The folder the custom attachment dialog starts in (kept while the program runs).
    static QString& LastAttachmentFolder();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnOk();
    Recipient Values() const;
    void ChooseAttachment(QLineEdit* box);

    QString folder_;
    QString group_;
    WriteMode mode_;
    core::ui::Prompter* prompter_;
    QDate today_ = QDate::currentDate();
    std::array<QLineEdit*, kRecipientTextFields> boxes_{};
    Recipient loaded_;
    Recipient written_;
    bool failedToLoad_ = false;
    std::function<void(const QString&)> status_;
};

}  // namespace groups::ui
