// The Prepare to Send dialog: group, sending method, DSN, server and sender
// identity for this send, personalised attachments, date and send filters,
// the partial-send window and the block/recovery file; Preview, Send, Cancel.
#pragma once

#include <QDialog>
#include <functional>

#include "mail/OutboundMessage.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace transfer::ui {
class FilterListEditor;
}

namespace sendrun::ui {

class PreviewWindow;

struct AdvSendHooks {
    // Runs the e-mail server dialog; false when it was cancelled.
    std::function<bool(QWidget*)> serverSetup;
    // Shows the preview modally (tests look at it instead).
    std::function<void(PreviewWindow&)> showPreview;
};

class frmAdvSend : public QDialog {
    Q_OBJECT
  public:
    // `folder` is the data folder; `marker` the main window's marker, set to
    // "CANCEL" when the dialog is cancelled and "AD" while the filter editor
    // is open.
    frmAdvSend(mail::OutboundMessage& m, const QString& folder, QString& marker, AdvSendHooks hooks,
               QWidget* parent = nullptr);
    ~frmAdvSend() override;

    // The buttons' actions (tests call them as a click would).
    void Send();
    void Preview();
    void Cancel();
    // Chooses a group as the "To Group:" chooser does.
    void ChooseGroup(const QString& name);
    // The option buttons.
    void ChoosePersonal();
    void ChooseBulk();

    QTabWidget* Tabs() const { return tabs_; }
    QRadioButton* PersonalOption() const { return OptPersonal_; }
    QRadioButton* BulkOption() const { return OptBulk_; }
    QLineEdit* ToBox() const { return txtTO_; }
    QCheckBox* DsnBox() const { return chkDSN_; }
    QLineEdit* ServerBox() const { return txtSMTPServer_; }
    QLineEdit* FromBox() const { return txtFrom_; }
    QLineEdit* NameBox() const { return txtName_; }
    QLineEdit* OrganisationBox() const { return txtOrganisation_; }
    QPlainTextEdit* SignatureBox() const { return txtSignature_; }
    QCheckBox* PartialBox() const { return Check3_; }
    QLineEdit* StartBox() const { return txtStart_; }
    QLineEdit* EndBox() const { return txtEnd_; }
    QLineEdit* BlockBox() const { return txtBlock_; }
    QCheckBox* CustomAttachmentsBox() const { return Check4_; }
    QCheckBox* FieldBox(int n) const { return chkField_[n - 1]; }
    QCheckBox* AfterBox() const { return chkAfter_; }
    QCheckBox* BeforeBox() const { return chkBefore_; }
    QDateEdit* AfterDate() const { return dtAfter_; }
    QDateEdit* BeforeDate() const { return dtBefore_; }
    transfer::ui::FilterListEditor* Filters() const { return filters_; }
    QComboBox* GroupChooser() const { return cmbgroup_; }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void reject() override;

  private:
    void BuildGeneral(QWidget* tab);
    void BuildServer(QWidget* tab);
    void BuildAttachments(QWidget* tab);
    void BuildFilters(QWidget* tab);
    void BuildPartial(QWidget* tab);
    void BuildAdvanced(QWidget* tab);
    void ShowGroup();
    void ShowIdentity();
    void UpdateEnabling();
    bool FillRecord(bool forSend);
    void LeaveStart();
    void LeaveEnd();
    void SelectBlockFile();
    QString HtmlText() const;

    mail::OutboundMessage& m_;
    QString folder_;
    QString& marker_;
    AdvSendHooks hooks_;
    QString previousGroup_;
    QTabWidget* tabs_ = nullptr;
    QComboBox* cmbgroup_ = nullptr;
    QLabel* lblSize_ = nullptr;
    QRadioButton* OptPersonal_ = nullptr;
    QRadioButton* OptBulk_ = nullptr;
    QLabel* lblPersonal_ = nullptr;
    QLabel* lblTo_ = nullptr;
    QLineEdit* txtTO_ = nullptr;
    QCheckBox* chkDSN_ = nullptr;
    QLineEdit* txtSMTPServer_ = nullptr;
    QLineEdit* txtName_ = nullptr;
    QLineEdit* txtFrom_ = nullptr;
    QLineEdit* txtReplyTo_ = nullptr;
    QLineEdit* txtOrganisation_ = nullptr;
    QPlainTextEdit* txtSignature_ = nullptr;
    QCheckBox* Check4_ = nullptr;
    QLabel* lblFields_ = nullptr;
    QCheckBox* chkField_[4] = {};
    QCheckBox* chkAfter_ = nullptr;
    QCheckBox* chkBefore_ = nullptr;
    QDateEdit* dtAfter_ = nullptr;
    QDateEdit* dtBefore_ = nullptr;
    transfer::ui::FilterListEditor* filters_ = nullptr;
    QCheckBox* Check3_ = nullptr;
    QLineEdit* txtStart_ = nullptr;
    QLineEdit* txtEnd_ = nullptr;
    QLineEdit* txtBlock_ = nullptr;
    QPushButton* cmdSend_ = nullptr;
};

}  // namespace sendrun::ui
