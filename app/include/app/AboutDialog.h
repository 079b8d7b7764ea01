// frmAbout, "About Corvane Flockpost": maker, product and version, the
// system information, and links to the maker's web page and to the support
// request.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace app {

struct AboutServices {
    // The program's system information text; empty (or no function) when it
    // cannot be had.
    std::function<QString()> systemInformation;
    // Opens the support request window (modal).
    std::function<void(QWidget* owner)> supportRequest;
    // The maker's web page.
    QString website = QStringLiteral("https://flockpost.corvane.example/");
};

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    // `version` is "major.minor.revision".
    AboutDialog(const QString& version, AboutServices services, QWidget* parent = nullptr);

    QLabel* lblVersion = nullptr;
    QLabel* lblWebsite = nullptr;
    QLabel* lblSupport = nullptr;
    QPushButton* cmdSysInfo = nullptr;
    QPushButton* cmdOK = nullptr;

    void OpenWebsite();
    void ShowSystemInformation();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Hover(QLabel* link);
    AboutServices services_;
};

}  // namespace app
