/*
 * Offers a newsletter subscription in a fixed-size tool dialog whose name and address start as the
 * message's sender. "&Yes" validates both fields, then optionally logs in over POP, connects over
 * SMTP, and delivers a subscription message built from the maker addresses in the settings file.
 * On success it records the subscription in that file and accepts the dialog. "&Later", Escape and
 * the close box all go through reject(), which records the put-off state. Enable() greys out the
 * controls and sets a wait cursor while mail is in progress.
 */
#include "support/ui/NewsletterWindow.h"

#include "core/ErrorLine.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Connection.h"
#include "core/ProgramFolder.h"
#include "core/ui/Prompter.h"
#include "mail/MimeBuilder.h"
#include "mail/SessionText.h"
#include "support/Delivery.h"
#include "support/Newsletter.h"

namespace support::ui {

// `m_` is a const copy of the message, so later changes made by the caller do not reach the
// dialog.
NewsletterWindow::NewsletterWindow(const mail::OutboundMessage& message, const QString& iniFile,
                                   QWidget* parent)
    : QDialog(parent), m_(message), iniFile_(iniFile) {
    setWindowTitle(QStringLiteral("Subscribe ..."));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* title =
        new QLabel(QStringLiteral("Subscribe to the Corvane Flockpost News Letter"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* blurb = new QLabel(
        QStringLiteral("Keep up to date with all the latest news regarding Corvane Flockpost, "
                       "including updates, fixes and special offers."),
        this);
    blurb->setWordWrap(true);

    detailsFrame_ = new QGroupBox(QStringLiteral("Your Details :"), this);
    txtName_ = new QLineEdit(m_.FromName, detailsFrame_);
    txtAddress_ = new QLineEdit(m_.FromAddress, detailsFrame_);
    auto* grid = new QGridLayout(detailsFrame_);
    grid->addWidget(new QLabel(QStringLiteral("Name:"), detailsFrame_), 0, 0);
    grid->addWidget(txtName_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Email Address:"), detailsFrame_), 1, 0);
    grid->addWidget(txtAddress_, 1, 1);

    auto* hint = new QLabel(QStringLiteral("If you would like to subscribe please click Yes - "
                                           "(please make sure that you are online first)"),
                            this);
    hint->setWordWrap(true);
    cmdYes_ = new QPushButton(QStringLiteral("&Yes"), this);
    // Enter triggers "&Yes"; auto-default is turned off on "&Later" so that focusing it does not
    // move Enter onto it.
    cmdYes_->setDefault(true);
    cmdLater_ = new QPushButton(QStringLiteral("&Later"), this);
    cmdLater_->setAutoDefault(false);
    connect(cmdYes_, &QPushButton::clicked, this, &NewsletterWindow::OnYes);
    // Routing "&Later" through reject() gives it the same record-and-close path as Escape and the
    // close box.
    connect(cmdLater_, &QPushButton::clicked, this, &NewsletterWindow::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdYes_);
    buttons->addWidget(cmdLater_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(blurb);
    layout->addWidget(detailsFrame_);
    layout->addWidget(hint);
    layout->addLayout(buttons);
    // The width is fixed at 420 and the height taken from the layout's hint, and then the size is
    // frozen.
    resize(420, sizeHint().height());
    setFixedSize(size());
}

// Runs whenever the dialog is dismissed without a send; a successful send ends with accept(), so
// it never records a put-off after subscribing.
void NewsletterWindow::reject() {
    RecordLater(iniFile_);
    QDialog::reject();
}

// Enable(false) pushes a wait cursor and Enable(true) pops it, so calls must come in pairs. In
// OnYes, every path after Enable(false) reaches Enable(true).
void NewsletterWindow::Enable(bool on) {
    detailsFrame_->setEnabled(on);
    cmdYes_->setEnabled(on);
    cmdLater_->setEnabled(on);
    if (on)
        QApplication::restoreOverrideCursor();
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void NewsletterWindow::OnYes() {
    // A missing name is an error that focuses the name box; any other refusal is a warning that
    // focuses the address box. Both return before anything is disabled.
    const SubscriberRefusal refusal = CheckSubscriber(txtName_->text(), txtAddress_->text());
    if (refusal == SubscriberRefusal::NoName) {
        core::ui::CurrentPrompter().Error(this, RefusalText(refusal));
        txtName_->setFocus();
        return;
    }
    if (refusal != SubscriberRefusal::None) {
        core::ui::CurrentPrompter().Warning(this, RefusalText(refusal));
        txtAddress_->setFocus();
        return;
    }

    Enable(false);
    const ConfiguredServer configured = ConfiguredServerFromSettings(settings::GlobalSettings());
    const QString folder = core::ProgramFolder();
    // The connection loads previously trusted certificates from the program folder, and its
    // options are shared by both the POP and SMTP clients.
    WindowConnection connection(folder);
    // A failed POP login is reported, but the SMTP attempt still goes ahead.
    if (configured.pop3Auth) {
        mail::Pop3Client pop(connection.options);
        const QString popError = PopLogIn(pop, configured);
        if (!popError.isEmpty()) core::ui::CurrentPrompter().Error(this, popError);
    }
    mail::SmtpClient client(connection.options);
    ConfigureClient(client, m_.ServerHost, m_.ServerPort, configured);

    setWindowTitle(QStringLiteral("Connecting ...."));
    // A result of 0 means connected; any other code skips to the error report.
    int code = client.Connect();
    if (code == 0) {
        setWindowTitle(QStringLiteral("Sending ..."));
        const mail::BuildEnvironment env = mail::BuildEnvironment::System();
        const OutgoingMessage message =
            BuildSubscriptionMessage(txtName_->text(), txtAddress_->text(),
                                     ReadMakerAddresses(iniFile_), env.dateString, env.messageId);
        // The delivery result's error code replaces the connect code, so the report shows why
        // delivery failed.
        const Delivery d = Deliver(client, message, folder + QStringLiteral("~fktech.tmp"));
        code = d.errorCode;
        // Controls are re-enabled before the information prompt so that the cursor is restored
        // while the user reads it.
        if (d.Ok()) {
            client.Disconnect();
            setWindowTitle(QStringLiteral("Send Complete!"));
            Enable(true);
            core::ui::CurrentPrompter().Information(
                this, QStringLiteral("Your News Letter Subscription request has been successfully "
                                     "send. A notification will be sent to you when your request "
                                     "is processed."));
            RecordSubscribed(iniFile_);
            accept();
            return;
        }
    }
    const QString detail = client.Detail();
    Enable(true);
    setWindowTitle(QStringLiteral("Send Error!"));
    // Any " (N)" for this code is removed from the text, for example " (421)" when the code is
    // 421, because ErrorLine is given the code separately.
    QString words = mail::SmtpErrorText(code);
    words.remove(QStringLiteral(" (") + QString::number(code) + u')');
    QString text =
        core::ErrorLine(QStringLiteral("Error Sending Subscription Request.\r\n\r\n"), words, code);
    // Any detail text from the server is added on its own line.
    if (!detail.isEmpty()) text += QStringLiteral("\r\n") + detail;
    core::ui::CurrentPrompter().Error(this, text);
    if (!client.StateFlag()) client.Disconnect();
}

}  // namespace support::ui
