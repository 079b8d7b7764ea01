// frmMailSetup, "E-Mail Server Setup and Configuration": the SMTP server,
// time-out, GroupLet size and pause, the POP3 log-in before sending, the
// SMTP authentication and the bounce mailbox (the POP3 account the Bounces
// window reads: the same settings); "&Advanced" opens the port, domain and connection
// security options, "&Test connection" tries the values in the boxes.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;

namespace settings {
struct AppSettings;
}
namespace mail {
struct SendSettings;
}

namespace settings::ui {

// How the e-mail server dialog was left. None while it is open, and after the
// window's close button, which is no cancel; Saved after OK; Cancelled after
// "&Cancel" or Escape.
enum class MailSetupResult { None, Saved, Cancelled };

class MailSetupDialog : public QDialog {
    Q_OBJECT
  public:
    // Fills the boxes from `s`; OK writes `s` (in memory). `certificateFile`
    // holds the certificates the user accepted ("certificates.dat" of the
    // data folder).
    MailSetupDialog(settings::AppSettings& s, QString certificateFile, QWidget* parent = nullptr);

    MailSetupResult Result() const { return result_; }

    // The settings a send run would use if OK were pressed now (the boxes,
    // the advanced options as stored), for "Test connection".
    mail::SendSettings TypedSettings() const;

    QLineEdit* txtSMTPServer = nullptr;
    QPushButton* cmdAdvanced = nullptr;
    QSlider* sldTimeout = nullptr;
    QLabel* lblTimeout = nullptr;
    QComboBox* cmbGroupletSize = nullptr;
    QComboBox* cmbPause = nullptr;
    QTabWidget* tabs = nullptr;
    QCheckBox* chkPop3Login = nullptr;
    QLineEdit* txtPop3Server = nullptr;
    QLineEdit* txtPop3Port = nullptr;
    QPushButton* cmdDefaultPort = nullptr;  // 110
    QLineEdit* txtPop3Username = nullptr;
    QLineEdit* txtPop3Password = nullptr;
    QCheckBox* chkSmtpAuth = nullptr;
    QLineEdit* txtUsername = nullptr;
    QLineEdit* txtPassword = nullptr;
    // The bounce mailbox ("Bounces" tab).
    QLineEdit* txtBounceServer = nullptr;
    QLineEdit* txtBouncePort = nullptr;
    QCheckBox* chkBounceImplicitTls = nullptr;
    QLineEdit* txtBounceUsername = nullptr;
    QLineEdit* txtBouncePassword = nullptr;
    QPushButton* cmdBounceFromPop3 = nullptr;  // copies the POP3 tab's account
    QPushButton* cmdTest = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // Opens the advanced options and the connection test; tests replace
    // them to drive the dialogs they open.
    std::function<void(QDialog&)> runChild;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OnSlider(int position);
    void EnablePop3(bool on);
    void EnableSmtp(bool on);
    void OnOk();
    void OnCancel();
    void OnAdvanced();
    void OnTest();
    int RunDialog(QDialog& d);

    settings::AppSettings& s_;
    MailSetupResult result_ = MailSetupResult::None;
    QString certificateFile_;
    QList<QWidget*> pop3Controls_, smtpControls_;
};

}  // namespace settings::ui
