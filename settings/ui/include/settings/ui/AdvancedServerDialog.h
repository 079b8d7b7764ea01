// frmAdvESetup, "Advanced SMTP Server Options": the SMTP port and the domain
// announced to the server, how the connection is secured, and the server
// certificates the user chose to trust.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "settings/AppSettings.h"

#include "mail/MailConnection.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace settings {
struct AppSettings;
}

namespace settings::ui {

class AdvancedServerDialog : public QDialog {
    Q_OBJECT
  public:
    // Fills the boxes from `s` and the list from `certificateFile`. OK stores
    // port, domain and security in `s` and rewrites the file when entries
    // were removed; Cancel changes nothing.
    AdvancedServerDialog(settings::AppSettings& s, QString certificateFile,
                         QWidget* parent = nullptr);

    QLineEdit* txtSMTPPort = nullptr;
    QPushButton* cmdDefaultPort = nullptr;
    QLineEdit* txtDomain = nullptr;
    QSpinBox* spnConnections = nullptr;  // "Connections", 1..16
    QRadioButton* optStartTls = nullptr;
    QRadioButton* optImplicitTls = nullptr;
    QCheckBox* chkAllowPlain = nullptr;
    // The relay pool: host, port, security, user, weight, per hour, per
    // connection (no password).
    QTreeWidget* lstRelays = nullptr;
    QPushButton* cmdAddRelay = nullptr;
    QPushButton* cmdEditRelay = nullptr;
    QPushButton* cmdRemoveRelay = nullptr;
    QTreeWidget* lstCertificates = nullptr;  // columns: fingerprint, server
    QPushButton* cmdRemoveCertificate = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  private:
    void FillCertificates();
    void FillRelays();
    // Opens the relay editor; -1 adds a new relay. `editor` (tests) stands
    // in for the modal dialog: it gets the relay and returns the edited one,
    // or nothing for Cancel.
    void EditRelay(int row);
    void OnRemove();
    void OnOk();

    settings::AppSettings& s_;
    QString certificateFile_;
    mail::FingerprintStore store_;
    bool removed_ = false;
    QList<RelaySetting> relays_;

  public:
    std::function<std::optional<RelaySetting>(const RelaySetting&)> relayEditor;
};

}  // namespace settings::ui
