// frmAdvESetup, "Advanced SMTP Server Options": the SMTP port and the domain
// announced to the server, how the connection is secured, and the server
// certificates the user chose to trust.
#pragma once

#include <QDialog>

#include "sending/MailConnection.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace shell {
struct AppSettings;
}

namespace shell::ui {

class AdvancedServerDialog : public QDialog {
    Q_OBJECT
  public:
    // Fills the boxes from `s` and the list from `certificateFile`. OK stores
    // port, domain and security in `s` and rewrites the file when entries
    // were removed; Cancel changes nothing.
    AdvancedServerDialog(shell::AppSettings& s, QString certificateFile, QWidget* parent = nullptr);

    QLineEdit* txtSMTPPort = nullptr;
    QPushButton* cmdDefault = nullptr;
    QLineEdit* txtDomain = nullptr;
    QSpinBox* spnConnections = nullptr;  // "Connections", 1..16
    QRadioButton* optStartTls = nullptr;
    QRadioButton* optImplicitTls = nullptr;
    QCheckBox* chkAllowPlain = nullptr;
    QTreeWidget* lstCertificates = nullptr;  // columns: fingerprint, server
    QPushButton* cmdRemove = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  private:
    void fillCertificates();
    void onRemove();
    void onOk();

    shell::AppSettings& s_;
    QString certificateFile_;
    sending::FingerprintStore store_;
    bool removed_ = false;
};

}  // namespace shell::ui
