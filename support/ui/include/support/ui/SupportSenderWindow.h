// "Send Technical Support Request ....": mail server and the user's details;
// "&Send Now" shows exactly what will go, then sends it to the maker.
#pragma once

#include <QDialog>
#include <memory>

#include "mail/SmtpClient.h"
#include "support/SupportRequest.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace support::ui {

struct WindowConnection;

// How the sender window was left: Sent after a successful send, Cancelled by
// "&Cancel" or Escape; None while it is open.
enum class SupportSendResult { None, Sent, Cancelled };

class SupportSenderWindow : public QDialog {
    Q_OBJECT
  public:
    // `request` holds the question and what to include.
    SupportSenderWindow(const SupportRequest& request, const SupportContext& context,
                        QWidget* parent = nullptr);
    ~SupportSenderWindow() override;

    SupportSendResult Result() const { return result_; }

    QLineEdit* ServerBox() const { return txtServer_; }
    QLineEdit* PortBox() const { return txtPort_; }
    QLineEdit* NameBox() const { return txtName_; }
    QLineEdit* AddressBox() const { return txtAddress_; }
    QCheckBox* CopyCheck() const { return chkCopy_; }
    QPushButton* DefaultButton() const { return cmdDefault_; }
    QPushButton* SendButton() const { return cmdSend_; }
    QPushButton* CancelButton() const { return cmdCancel_; }

  protected:
    void reject() override;  // Escape: as "&Cancel"

  private:
    void OnSend();
    void SendError(int code, const QString& detail);
    void Busy(bool on);

    SupportRequest request_;
    SupportContext context_;
    SupportSendResult result_ = SupportSendResult::None;
    std::unique_ptr<WindowConnection> connection_;
    std::unique_ptr<mail::SmtpClient> client_;
    QLineEdit* txtServer_ = nullptr;
    QLineEdit* txtPort_ = nullptr;
    QLineEdit* txtName_ = nullptr;
    QLineEdit* txtAddress_ = nullptr;
    QCheckBox* chkCopy_ = nullptr;
    QPushButton* cmdDefault_ = nullptr;
    QPushButton* cmdSend_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

}  // namespace support::ui
