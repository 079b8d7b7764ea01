#include "support/ui/SupportSenderWindow.h"

#include <QApplication>
#include <QCheckBox>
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
#include "settings/AppSettings.h"
#include "support/Delivery.h"
#include "support/ui/OutgoingPreview.h"

namespace support::ui {

SupportSenderWindow::SupportSenderWindow(const SupportRequest& request,
                                         const SupportContext& context, QWidget* parent)
    : QDialog(parent),
      request_(request),
      context_(context),
      connection_(std::make_unique<WindowConnection>(core::ProgramFolder())) {
    setWindowTitle(QStringLiteral("Send Technical Support Request ...."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* server = new QGroupBox(QStringLiteral("Mail Server to Send information through:"), this);
    txtServer_ = new QLineEdit(server);
    txtPort_ = new QLineEdit(QStringLiteral("25"), server);
    txtPort_->setMaximumWidth(70);
    cmdDefault_ = new QPushButton(QStringLiteral("&Default"), server);
    cmdDefault_->setToolTip(QStringLiteral("Set the SMTP Port to the default of 25"));
    cmdDefault_->setAutoDefault(false);
    connect(cmdDefault_, &QPushButton::clicked, this,
            [this] { txtPort_->setText(QStringLiteral("25")); });
    auto* serverRow = new QHBoxLayout(server);
    serverRow->addWidget(new QLabel(QStringLiteral("Mail Server: "), server));
    serverRow->addWidget(txtServer_, 1);
    serverRow->addWidget(new QLabel(QStringLiteral("SMTP Port:"), server));
    serverRow->addWidget(txtPort_);
    serverRow->addWidget(cmdDefault_);

    auto* details =
        new QGroupBox(QStringLiteral("Your Details : (required for contacting you)"), this);
    txtName_ = new QLineEdit(details);
    txtAddress_ = new QLineEdit(details);
    chkCopy_ = new QCheckBox(
        QStringLiteral("Would you like a copy of this message to be sent to you?"), details);
    auto* grid = new QGridLayout(details);
    grid->addWidget(new QLabel(QStringLiteral("Name:"), details), 0, 0);
    grid->addWidget(txtName_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Email Address:"), details), 1, 0);
    grid->addWidget(txtAddress_, 1, 1);
    grid->addWidget(chkCopy_, 2, 0, 1, 2);

    auto* note = new QLabel(
        QStringLiteral("Please make sure that you are online before clicking send"), this);
    cmdSend_ = new QPushButton(QStringLiteral("&Send Now"), this);
    cmdSend_->setDefault(true);
    cmdCancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel_->setAutoDefault(false);
    connect(cmdSend_, &QPushButton::clicked, this, &SupportSenderWindow::OnSend);
    connect(cmdCancel_, &QPushButton::clicked, this, &SupportSenderWindow::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSend_);
    buttons->addWidget(cmdCancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(details);
    layout->addWidget(note);
    layout->addLayout(buttons);
    resize(520, sizeHint().height());
    setFixedSize(size());

    const settings::AppSettings& s = settings::GlobalSettings();
    txtServer_->setText(s.SmtpServer);
    if (!s.SmtpPort.isEmpty()) txtPort_->setText(s.SmtpPort);
    txtName_->setText(s.RealName);
    txtAddress_->setText(s.EmailAddress);
}

SupportSenderWindow::~SupportSenderWindow() = default;

void SupportSenderWindow::reject() {
    result_ = SupportSendResult::Cancelled;
    QDialog::reject();
}

void SupportSenderWindow::Busy(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    cmdSend_->setEnabled(!on);
    cmdCancel_->setEnabled(!on);
}

void SupportSenderWindow::SendError(int code, const QString& detail) {
    setWindowTitle(QStringLiteral("Send Error!"));
    QString text = QStringLiteral(
                       "Error Sending message to Corvane Technical Support.\r\nPlease check that "
                       "all your settings are correct and try again.\r\n\r\nActual Error: ") +
                   QString::number(code);
    if (!detail.isEmpty()) text += QStringLiteral("\r\n") + detail;
    core::ui::CurrentPrompter().Error(this, text);
    client_.reset();
}

void SupportSenderWindow::OnSend() {
    struct Check {
        SenderRefusal refusal;
        QLineEdit* box;
        bool warning;
    };
    const SenderRefusal refusal = CheckSupportSender(txtServer_->text(), txtPort_->text(),
                                                     txtName_->text(), txtAddress_->text());
    for (const Check& c : {Check{SenderRefusal::NoAddress, txtAddress_, true},
                           Check{SenderRefusal::NoServer, txtServer_, false},
                           Check{SenderRefusal::NoPort, txtPort_, false},
                           Check{SenderRefusal::NoName, txtName_, false}}) {
        if (refusal != c.refusal) continue;
        if (c.warning)
            core::ui::CurrentPrompter().Warning(this, RefusalText(refusal));
        else
            core::ui::CurrentPrompter().Error(this, RefusalText(refusal));
        c.box->setFocus();
        return;
    }

    SupportRequest r = request_;
    r.name = txtName_->text();
    r.address = txtAddress_->text();
    r.copyToSender = chkCopy_->isChecked();
    const OutgoingMessage message = BuildSupportMessage(r, context_);
    // The user reads everything that will leave the machine before it goes.
    OutgoingPreview preview(message, this);
    if (preview.exec() != QDialog::Accepted) return;

    Busy(true);
    const ConfiguredServer configured = ConfiguredServerFromSettings(settings::GlobalSettings());
    const QString folder = core::ProgramFolder();
    if (configured.pop3Auth) {
        mail::Pop3Client pop(connection_->options);
        const QString popError = PopLogIn(pop, configured);
        if (!popError.isEmpty()) core::ui::CurrentPrompter().Error(this, popError);
    }
    if (!client_) client_ = std::make_unique<mail::SmtpClient>(connection_->options);
    ConfigureClient(*client_, txtServer_->text(), txtPort_->text(), configured);

    setWindowTitle(QStringLiteral("Connecting ...."));
    if (client_->Connect() != 0) {
        const QString detail = client_->Detail();
        client_->Disconnect();
        Busy(false);
        setWindowTitle(QStringLiteral("Connection Error!"));
        QString text = QStringLiteral(
            "Unable to establish connection to the SMTP server.\r\n\r\nMake sure that you are "
            "Online and that you have entered a valid SMTP Server address.");
        if (!detail.isEmpty()) text += QStringLiteral("\r\n") + detail;
        core::ui::CurrentPrompter().Warning(this, text);
        return;
    }

    setWindowTitle(QStringLiteral("Sending ..."));
    const Delivery d = Deliver(*client_, message, folder + QStringLiteral("~fktech.tmp"));
    if (d.step == DeliveryStep::SenderRefused) {
        Busy(false);
        SendError(d.errorCode, d.detail);
        return;
    }
    if (d.step == DeliveryStep::TransferFailed) {
        // The next attempt starts on a fresh connection.
        client_->Disconnect();
        Busy(false);
        QString text = QStringLiteral("Send Error: ") + QString::number(d.errorCode);
        if (!d.detail.isEmpty()) text += QStringLiteral("\r\n") + d.detail;
        core::ui::CurrentPrompter().Error(this, text);
        return;
    }
    client_->Disconnect();
    setWindowTitle(QStringLiteral("Send Complete!"));
    result_ = SupportSendResult::Sent;
    Busy(false);
    core::ui::CurrentPrompter().Information(
        this, QStringLiteral("Your Technical Support request has been successfully sent to ") +
                  context_.supportAddress +
                  QStringLiteral("\r\n\r\nand will be dealt with as soon as possible."));
    client_.reset();
    accept();
}

}  // namespace support::ui
