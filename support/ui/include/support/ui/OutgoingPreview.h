// "Check what will be sent": the whole outgoing message as text (envelope,
// headers, body and every attachment) with "&Send" and "&Back".
#pragma once

#include <QDialog>

#include "support/Outgoing.h"

class QPlainTextEdit;
class QPushButton;

namespace support::ui {

class OutgoingPreview : public QDialog {
    Q_OBJECT
  public:
    explicit OutgoingPreview(const OutgoingMessage& m, QWidget* parent = nullptr);

    QPlainTextEdit* TextBox() const { return messageText_; }
    QPushButton* SendButton() const { return cmdSend_; }
    QPushButton* BackButton() const { return cmdBack_; }

  private:
    QPlainTextEdit* messageText_ = nullptr;
    QPushButton* cmdSend_ = nullptr;
    QPushButton* cmdBack_ = nullptr;
};

}  // namespace support::ui
