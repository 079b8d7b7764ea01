// "Contact Technical Support": the user's question, the system information
// and which files to attach. "&Next >>" opens the sender window.
#pragma once

#include <QDialog>

#include "support/SupportRequest.h"
#include "support/ui/SupportSenderWindow.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace support::ui {

class SupportRequestDialog : public QDialog {
    Q_OBJECT
  public:
    // Builds the system information of `programFolder` (ending in "/") at once.
    SupportRequestDialog(const QString& programFolder, QWidget* parent = nullptr);

    // How the sender window that "&Next >>" opened last was left (None
    // before the first); Sent also closes this dialog.
    SupportSendResult SendResult() const { return sendResult_; }

    // What the dialog holds now (question, system information, boxes).
    SupportRequest Request() const;

    QPlainTextEdit* QuestionBox() const { return txtQuestion_; }
    QPlainTextEdit* SystemInfoBox() const { return txtSysInfo_; }
    QCheckBox* SystemInfoCheck() const { return chkSysInfo_; }
    QCheckBox* SettingsCheck() const { return chkSettings_; }
    QCheckBox* SessionLogCheck() const { return chkLog_; }
    QLabel* AddressLink() const { return lblAddress_; }
    QPushButton* NextButton() const { return cmdNext_; }
    QPushButton* CancelButton() const { return cmdCancel_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void OnNext();
    void OnLink();

    QString folder_;
    QString supportAddress_;
    SupportSendResult sendResult_ = SupportSendResult::None;
    QPlainTextEdit* txtQuestion_ = nullptr;
    QPlainTextEdit* txtSysInfo_ = nullptr;
    QCheckBox* chkSysInfo_ = nullptr;
    QCheckBox* chkSettings_ = nullptr;
    QCheckBox* chkLog_ = nullptr;
    QLabel* lblAddress_ = nullptr;
    QPushButton* cmdNext_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

}  // namespace support::ui
