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

    QComboBox* Combo3 = nullptr;  // character set
    QComboBox* Combo1 = nullptr;  // text encoding
    QCheckBox* Check1 = nullptr;  // "Wrap text at:"
    QLineEdit* Text1 = nullptr;   // width
    QToolButton* cmdUp = nullptr;
    QToolButton* cmdDown = nullptr;
    QLabel* lblWide = nullptr;
    QComboBox* Combo2 = nullptr;  // HTML encoding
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
    QLineEdit* txtreplyto = nullptr;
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
    QCheckBox* Check1 = nullptr;  // check before sending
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

    QCheckBox* Check1 = nullptr;  // "Enable Double Byte Support"
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  private:
    settings::AppSettings& s_;
};

}  // namespace settings::ui
