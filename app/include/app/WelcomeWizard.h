// frmWelcome, "Welcome to Corvane Flockpost": the first-run wizard. Four
// pages: a welcome, the mail server and the sender's address and name, the
// groups (create one, add recipients, import), and a last page with the full
// e-mail server dialog. However it is closed it writes the server (port
// "25"), address, name and the welcome flag "-1" into "ew.dat" at once.
#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace settings {
struct AppSettings;
}

namespace app {

class WelcomeWizard : public QDialog {
    Q_OBJECT
  public:
    // `folder`: the data folder (groups, "ew.dat", "certificates.dat").
    WelcomeWizard(settings::AppSettings& s, QString folder, QWidget* parent = nullptr);

    // Runs the dialogs the wizard opens (tests drive them instead).
    std::function<int(QDialog&)> runDialog;

    int Page() const;  // 1 to 4
    QStringList Groups() const;

    QStackedWidget* pages = nullptr;
    QLineEdit* txtSMTPServer = nullptr;
    QLineEdit* txtEmailAddress = nullptr;
    QLineEdit* txtRealName = nullptr;
    QComboBox* cmbGroups = nullptr;
    QPushButton* cmdNewGroup = nullptr;
    QPushButton* cmdAddRecipients = nullptr;
    QPushButton* cmdImport = nullptr;
    QPushButton* cmdEmailSetup = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdPrevious = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdCancel = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Next();
    void Previous();
    void RefillGroups();
    void NewGroup();
    void AddRecipients();
    void ImportRecipients();
    void EmailSetup();
    void Finish();
    int Run(QDialog& d);

    settings::AppSettings& s_;
    QString folder_;
    bool finished_ = false;
};

}  // namespace app
