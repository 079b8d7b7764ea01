// The small settings dialogs: frmMessageSetup ("Message Setup"), frmUserID
// ("Default Identification Details"), frmSpellSetup ("Spell Checker Setup &
// Options") and frmDBS ("Advanced - Double Byte Language Support"). Each
// fills itself from the settings record when created and writes it (in
// memory) only on OK; Cancel and Escape change nothing.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace settings {
struct AppSettings;
}

namespace settings::ui {

class MessageSetupDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MessageSetupDialog(settings::AppSettings& s, QWidget* parent = nullptr);

    QComboBox* cmbCharacterSet = nullptr;
    QComboBox* cmbTextEncoding = nullptr;
    QCheckBox* chkWrap = nullptr;
    QLineEdit* txtWrapWidth = nullptr;
    QToolButton* cmdWider = nullptr;  // the up arrow: one more character
    QToolButton* cmdNarrower = nullptr;
    QLabel* lblWide = nullptr;
    QComboBox* cmbHtmlEncoding = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  private:
    void Step(int by);
    void EnableWidth(bool on);
    void OnOk();
    settings::AppSettings& s_;
};

class IdentificationDialog : public QDialog {
    Q_OBJECT
  public:
    explicit IdentificationDialog(settings::AppSettings& s, QWidget* parent = nullptr);

    QLineEdit* txtRealName = nullptr;
    QLineEdit* txtEmailAddress = nullptr;
    QLineEdit* txtReplyTo = nullptr;
    QLineEdit* txtOrganization = nullptr;
    // The unsubscribe addresses of groups that name none of their own.
    QLineEdit* txtUnsubscribe = nullptr;
    QLineEdit* txtUnsubscribeUrl = nullptr;
    QPlainTextEdit* txtSignature = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnOk();
    settings::AppSettings& s_;
};

class SpellSetupDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SpellSetupDialog(settings::AppSettings& s, QWidget* parent = nullptr);

    QCheckBox* chkIgnoreNum = nullptr;
    QCheckBox* chkIgnoreMixed = nullptr;
    QCheckBox* chkIgnoreUp = nullptr;
    QCheckBox* chkCheckBeforeSending = nullptr;
    QLineEdit* txtDictionary = nullptr;
    QPushButton* cmdSelect = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  private:
    void OnSelect();
    void OnOk();
    settings::AppSettings& s_;
};

class DoubleByteDialog : public QDialog {
    Q_OBJECT
  public:
    explicit DoubleByteDialog(settings::AppSettings& s, QWidget* parent = nullptr);

    QCheckBox* chkDoubleByte = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  private:
    settings::AppSettings& s_;
};

}  // namespace settings::ui
