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

// How the Prepare to Send dialog closed.
enum class PrepareOutcome {
    Send,       // Send: the record is filled for the run
    Cancelled,  // Cancel, Escape, or closed without Send
    Failed,     // filling the record failed ("Prepare Error"): nothing is sent,
                // even when Send is chosen afterwards
};

struct AdvSendHooks {
    // Runs the e-mail server dialog; false when it was cancelled.
    std::function<bool(QWidget*)> serverSetup;
    // Shows the preview modally (tests look at it instead).
    std::function<void(PreviewWindow&)> showPreview;
};

class frmAdvSend : public QDialog {
    Q_OBJECT
  public:
    // `message` is the record the dialog fills for the run (the composer's
    // draft is in it already); `folder` the data folder.
    frmAdvSend(mail::OutboundMessage& message, const QString& folder, AdvSendHooks hooks,
               QWidget* parent = nullptr);
    ~frmAdvSend() override;

    // How the dialog closed (Cancelled while it is open).
    PrepareOutcome Outcome() const;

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
    QRadioButton* PersonalOption() const { return personalOption_; }
    QRadioButton* BulkOption() const { return bulkOption_; }
    QLineEdit* ToBox() const { return bulkToBox_; }
    QCheckBox* DsnBox() const { return dsnBox_; }
    QLineEdit* ServerBox() const { return serverBox_; }
    QLineEdit* FromBox() const { return fromBox_; }
    QLineEdit* NameBox() const { return nameBox_; }
    QLineEdit* OrganisationBox() const { return organisationBox_; }
    QPlainTextEdit* SignatureBox() const { return signatureBox_; }
    QCheckBox* PartialBox() const { return partialBox_; }
    QLineEdit* StartBox() const { return partialStartBox_; }
    QLineEdit* EndBox() const { return partialEndBox_; }
    QLineEdit* BlockBox() const { return blockFileBox_; }
    QCheckBox* ResumeBox() const { return resumeBox_; }
    QCheckBox* ResendUncertainBox() const { return resendUncertainBox_; }
    QCheckBox* CustomAttachmentsBox() const { return customAttachmentsBox_; }
    QCheckBox* FieldBox(int n) const { return attachFieldBoxes_[n - 1]; }
    QCheckBox* AfterBox() const { return addedAfterBox_; }
    QCheckBox* BeforeBox() const { return addedBeforeBox_; }
    QDateEdit* AfterDate() const { return addedAfterDate_; }
    QDateEdit* BeforeDate() const { return addedBeforeDate_; }
    transfer::ui::FilterListEditor* Filters() const { return filters_; }
    QComboBox* GroupChooser() const { return groupChooser_; }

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

    mail::OutboundMessage& message_;
    QString folder_;
    AdvSendHooks hooks_;
    bool cancelled_ = false;  // Cancel was chosen
    bool failed_ = false;     // filling the record failed
    QString previousGroup_;
    QTabWidget* tabs_ = nullptr;
    // General
    QComboBox* groupChooser_ = nullptr;  // "To Group:"
    QLabel* groupSizeLabel_ = nullptr;   // "3 recipients"
    QRadioButton* personalOption_ = nullptr;
    QRadioButton* bulkOption_ = nullptr;
    QLabel* personalNote_ = nullptr;
    QLabel* bulkToCaption_ = nullptr;
    QLineEdit* bulkToBox_ = nullptr;  // the To field's text of a bulk message
    QCheckBox* dsnBox_ = nullptr;
    // Server and identification
    QLineEdit* serverBox_ = nullptr;
    QLineEdit* nameBox_ = nullptr;
    QLineEdit* fromBox_ = nullptr;
    QLineEdit* replyToBox_ = nullptr;
    QLineEdit* organisationBox_ = nullptr;
    QPlainTextEdit* signatureBox_ = nullptr;
    // Custom attachments
    QCheckBox* customAttachmentsBox_ = nullptr;
    QLabel* attachFieldsNote_ = nullptr;
    QCheckBox* attachFieldBoxes_[4] = {};  // Additional Field 1 to 4
    // Filters
    QCheckBox* addedAfterBox_ = nullptr;
    QCheckBox* addedBeforeBox_ = nullptr;
    QDateEdit* addedAfterDate_ = nullptr;
    QDateEdit* addedBeforeDate_ = nullptr;
    transfer::ui::FilterListEditor* filters_ = nullptr;
    // Partial sending
    QCheckBox* partialBox_ = nullptr;
    QLineEdit* partialStartBox_ = nullptr;
    QLineEdit* partialEndBox_ = nullptr;
    // Advanced
    QLineEdit* blockFileBox_ = nullptr;
    QCheckBox* resumeBox_ = nullptr;           // continue the interrupted run
    QCheckBox* resendUncertainBox_ = nullptr;  // ... mailing its uncertain recipients too
    QPushButton* sendButton_ = nullptr;
};

}  // namespace sendrun::ui
