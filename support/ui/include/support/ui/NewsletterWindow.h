// "Subscribe ...": the newsletter offer shown before a send run; "&Yes"
// sends the subscription through the configured server, "&Later" puts the
// offer off.
#pragma once

#include <QDialog>

#include "mail/OutboundMessage.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace support::ui {

class NewsletterWindow : public QDialog {
    Q_OBJECT
  public:
    // Name and address start as the message's sender; `iniFile` holds the
    // subscription state.
    NewsletterWindow(const mail::OutboundMessage& message, const QString& iniFile,
                     QWidget* parent = nullptr);

    QLineEdit* NameBox() const { return txtName_; }
    QLineEdit* AddressBox() const { return txtAddress_; }
    QPushButton* YesButton() const { return cmdYes_; }
    QPushButton* LaterButton() const { return cmdLater_; }

  protected:
    void reject() override;  // Escape or the close box: as "&Later"

  private:
    void OnYes();
    void Enable(bool on);

    const mail::OutboundMessage m_;
    QString iniFile_;
    QGroupBox* detailsFrame_ = nullptr;
    QLineEdit* txtName_ = nullptr;
    QLineEdit* txtAddress_ = nullptr;
    QPushButton* cmdYes_ = nullptr;
    QPushButton* cmdLater_ = nullptr;
};

}  // namespace support::ui
