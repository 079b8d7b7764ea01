// "Relay Server": one further SMTP server of the relay pool - host, port,
// security, log-in, its share weight and its optional limits.
#pragma once

#include <QDialog>

#include "settings/AppSettings.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace settings::ui {

class RelayDialog : public QDialog {
  public:
    // Shows `relay`; OK (with a host given) makes Relay() the edited server.
    explicit RelayDialog(const RelaySetting& relay, QWidget* parent = nullptr);
    const RelaySetting& Relay() const { return relay_; }

    QLineEdit* txtHost = nullptr;
    QLineEdit* txtPort = nullptr;
    QRadioButton* optStartTls = nullptr;
    QRadioButton* optImplicitTls = nullptr;
    QLineEdit* txtUser = nullptr;
    QLineEdit* txtPassword = nullptr;  // shown as dots
    QSpinBox* spnWeight = nullptr;
    QSpinBox* spnPerHour = nullptr;        // 0: no limit
    QSpinBox* spnPerConnection = nullptr;  // 0: the GroupLet size

  private:
    void OnOk();
    RelaySetting relay_;
};

// The text of a relay's row in the pool list: host, port, security, user,
// weight, messages an hour, messages per connection.
QStringList RelayRow(const RelaySetting& relay);

}  // namespace settings::ui
