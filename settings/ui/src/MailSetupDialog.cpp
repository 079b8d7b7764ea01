#include "settings/ui/MailSetupDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "core/ui/DialogStyle.h"
#include "core/ui/Prompter.h"
#include "mail/OutboundMessage.h"
#include "sendrun/SettingsFill.h"
#include "settings/AppSettings.h"
#include "settings/SettingsChoices.h"
#include "settings/ui/AdvancedServerDialog.h"
#include "settings/ui/ServerTestDialog.h"

namespace settings::ui {

namespace {
QLineEdit* PasswordBox() {
    auto* box = new QLineEdit;
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return box;
}
}  // namespace

MailSetupDialog::MailSetupDialog(settings::AppSettings& s, QString* marker, QString certificateFile,
                                 QWidget* parent)
    : QDialog(parent), s_(s), marker_(marker), certificateFile_(std::move(certificateFile)) {
    setObjectName(QStringLiteral("frmMailSetup"));
    setWindowTitle(QStringLiteral("E-Mail Server Setup and Configuration"));

    auto* server =
        new QGroupBox(QStringLiteral("SMTP Email Server Details (Used for Sending Messages)"));
    auto* sg = new QGridLayout(server);
    txtSMTPServer = new QLineEdit;
    txtSMTPServer->setObjectName(QStringLiteral("txtSMTPServer"));
    txtSMTPServer->setMinimumWidth(260);
    cmdAdvanced = new QPushButton(QStringLiteral("&Advanced"));
    sg->addWidget(new QLabel(QStringLiteral("SMTP Mail Server: ")), 0, 0);
    sg->addWidget(txtSMTPServer, 0, 1);
    sg->addWidget(cmdAdvanced, 0, 2);
    Slider1 = new QSlider(Qt::Horizontal);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setRange(0, kTimeoutPositions - 1);
    Slider1->setPageStep(1);
    Slider1->setTickPosition(QSlider::TicksBelow);
    Label3 = new QLabel;
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setMinimumWidth(150);
    sg->addWidget(new QLabel(QStringLiteral("Timeout: ")), 1, 0);
    sg->addWidget(Slider1, 1, 1);
    sg->addWidget(Label3, 1, 2);
    auto* why = new QLabel(QStringLiteral(
        "Large Groups are split up into smaller sub groups (GroupLets) that are sent one after "
        "the other, with a pause between the connections, so as not to overload the mail "
        "server."));
    why->setWordWrap(true);
    sg->addWidget(why, 2, 0, 1, 3);
    cmbGroupletSize = new QComboBox;
    cmbGroupletSize->setObjectName(QStringLiteral("cmbGroupletSize"));
    cmbPause = new QComboBox;
    cmbPause->setObjectName(QStringLiteral("cmbPause"));
    sg->addWidget(
        new QLabel(QStringLiteral("When sending split the Group / load into sub groups of:")), 3, 0,
        1, 2);
    sg->addWidget(cmbGroupletSize, 3, 2);
    sg->addWidget(new QLabel(QStringLiteral("Pause between connections for:")), 4, 0, 1, 2);
    sg->addWidget(cmbPause, 4, 2);

    auto* auth = new QGroupBox(QStringLiteral("Authentication Details"));
    auto* al = new QVBoxLayout(auth);
    tabs = new QTabWidget;
    al->addWidget(tabs);

    auto* pop = new QWidget;
    auto* pg = new QGridLayout(pop);
    auto* popWhy = new QLabel(QStringLiteral(
        "Log in to a POP3 server before sending, for providers that require mail to be checked "
        "before sending."));
    popWhy->setWordWrap(true);
    pg->addWidget(popWhy, 0, 0, 1, 4);
    Check2 = new QCheckBox(QStringLiteral("Enable this option"));
    Check2->setObjectName(QStringLiteral("Check2"));
    pg->addWidget(Check2, 1, 0, 1, 4);
    Text3 = new QLineEdit;
    Text3->setObjectName(QStringLiteral("Text3"));
    Text4 = new QLineEdit(QStringLiteral("110"));
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setMaximumWidth(70);
    cmdDefault = new QPushButton(QStringLiteral("&Default"));
    Text1 = new QLineEdit;
    Text1->setObjectName(QStringLiteral("Text1"));
    Text2 = PasswordBox();
    Text2->setObjectName(QStringLiteral("Text2"));
    auto* l1 = new QLabel(QStringLiteral("POP3 Mail Server: "));
    auto* l2 = new QLabel(QStringLiteral("Port:"));
    auto* l3 = new QLabel(QStringLiteral("Username: "));
    auto* l4 = new QLabel(QStringLiteral("Password: "));
    pg->addWidget(l1, 2, 0);
    pg->addWidget(Text3, 2, 1, 1, 3);
    pg->addWidget(l2, 3, 0);
    pg->addWidget(Text4, 3, 1);
    pg->addWidget(cmdDefault, 3, 2);
    pg->addWidget(l3, 4, 0);
    pg->addWidget(Text1, 4, 1, 1, 3);
    pg->addWidget(l4, 5, 0);
    pg->addWidget(Text2, 5, 1, 1, 3);
    pop3Controls_ = {l1, l2, l3, l4, Text3, Text4, cmdDefault, Text1, Text2};

    auto* smtp = new QWidget;
    auto* tg = new QGridLayout(smtp);
    auto* smtpWhy = new QLabel(QStringLiteral(
        "SMTP authentication, for servers that require the connection to be authenticated."));
    smtpWhy->setWordWrap(true);
    tg->addWidget(smtpWhy, 0, 0, 1, 2);
    Check1 = new QCheckBox(QStringLiteral("Enable this option"));
    Check1->setObjectName(QStringLiteral("Check1"));
    tg->addWidget(Check1, 1, 0, 1, 2);
    txtUsername = new QLineEdit;
    txtUsername->setObjectName(QStringLiteral("txtUsername"));
    txtPassword = PasswordBox();
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    auto* u = new QLabel(QStringLiteral("Username: "));
    auto* p = new QLabel(QStringLiteral("Password: "));
    tg->addWidget(u, 2, 0);
    tg->addWidget(txtUsername, 2, 1);
    tg->addWidget(p, 3, 0);
    tg->addWidget(txtPassword, 3, 1);
    tg->setRowStretch(4, 1);
    smtpControls_ = {u, p, txtUsername, txtPassword};
    auto* bounce = new QWidget;
    auto* bg = new QGridLayout(bounce);
    auto* bounceWhy = new QLabel(QStringLiteral(
        "The mailbox that receives returned mail and unsubscribe requests, read by Tools > "
        "Bounces and Unsubscribes. Leave the server empty if you do not use it."));
    bounceWhy->setWordWrap(true);
    bg->addWidget(bounceWhy, 0, 0, 1, 4);
    txtBounceServer = new QLineEdit;
    txtBounceServer->setObjectName(QStringLiteral("txtBounceServer"));
    txtBouncePort = new QLineEdit;
    txtBouncePort->setObjectName(QStringLiteral("txtBouncePort"));
    txtBouncePort->setMaximumWidth(70);
    chkBounceImplicitTls = new QCheckBox(QStringLiteral("TLS from the first byte (POP3S)"));
    chkBounceImplicitTls->setObjectName(QStringLiteral("chkBounceImplicitTls"));
    txtBounceUsername = new QLineEdit;
    txtBounceUsername->setObjectName(QStringLiteral("txtBounceUsername"));
    txtBouncePassword = PasswordBox();
    txtBouncePassword->setObjectName(QStringLiteral("txtBouncePassword"));
    cmdBounceFromPop3 = new QPushButton(QStringLiteral("Same as &POP3"));
    cmdBounceFromPop3->setObjectName(QStringLiteral("cmdBounceFromPop3"));
    cmdBounceFromPop3->setToolTip(
        QStringLiteral("Fill in the account of the POP3 tab (log-in before sending)."));
    bg->addWidget(new QLabel(QStringLiteral("POP3 Mail Server: ")), 1, 0);
    bg->addWidget(txtBounceServer, 1, 1, 1, 2);
    bg->addWidget(cmdBounceFromPop3, 1, 3);
    bg->addWidget(new QLabel(QStringLiteral("Port:")), 2, 0);
    bg->addWidget(txtBouncePort, 2, 1);
    bg->addWidget(chkBounceImplicitTls, 2, 2, 1, 2);
    bg->addWidget(new QLabel(QStringLiteral("Username: ")), 3, 0);
    bg->addWidget(txtBounceUsername, 3, 1, 1, 3);
    bg->addWidget(new QLabel(QStringLiteral("Password: ")), 4, 0);
    bg->addWidget(txtBouncePassword, 4, 1, 1, 3);
    bg->setColumnStretch(2, 1);

    tabs->addTab(pop, QStringLiteral("POP3"));
    tabs->addTab(smtp, QStringLiteral("SMTP"));
    tabs->addTab(bounce, QStringLiteral("Bounces"));

    cmdTest = new QPushButton(QStringLiteral("&Test connection"));
    cmdTest->setToolTip(QStringLiteral(
        "Connect to the servers with the values shown (not yet saved) and report what they "
        "offer. No message is sent."));
    cmdOK = new QPushButton(QStringLiteral("&OK"));
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"));
    cmdOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdTest);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    auto* top = new QVBoxLayout(this);
    top->addWidget(server);
    top->addWidget(auth);
    top->addLayout(buttons);
    core::ui::FixDialogSize(this);

    connect(Slider1, &QSlider::valueChanged, this, &MailSetupDialog::OnSlider);
    connect(Check2, &QCheckBox::toggled, this, &MailSetupDialog::EnablePop3);
    connect(Check1, &QCheckBox::toggled, this, &MailSetupDialog::EnableSmtp);
    connect(cmdDefault, &QPushButton::clicked, this,
            [this] { Text4->setText(QStringLiteral("110")); });
    connect(cmdBounceFromPop3, &QPushButton::clicked, this, [this] {
        txtBounceServer->setText(Text3->text());
        txtBouncePort->setText(Text4->text());
        chkBounceImplicitTls->setChecked(false);
        txtBounceUsername->setText(Text1->text());
        txtBouncePassword->setText(Text2->text());
    });
    connect(cmdAdvanced, &QPushButton::clicked, this, &MailSetupDialog::OnAdvanced);
    connect(cmdTest, &QPushButton::clicked, this, &MailSetupDialog::OnTest);
    connect(cmdOK, &QPushButton::clicked, this, &MailSetupDialog::OnOk);
    connect(cmdCancel, &QPushButton::clicked, this, &MailSetupDialog::OnCancel);
    txtSMTPServer->installEventFilter(this);
    Text4->installEventFilter(this);

    // Opening, in order.
    txtSMTPServer->setText(s_.SmtpServer);
    txtUsername->setText(s_.SmtpUsername);
    txtPassword->setText(s_.SmtpPassword);
    cmbGroupletSize->addItems(GroupLetSizes());
    cmbGroupletSize->setCurrentIndex(4);
    cmbPause->addItems(PauseChoices());
    cmbPause->setCurrentIndex(
        s_.GroupLetPause >= 0 && s_.GroupLetPause < cmbPause->count() ? s_.GroupLetPause : -1);
    cmbGroupletSize->setCurrentIndex(GroupLetSizeIndex(s_.GroupLetSize));
    Slider1->setValue(TimeoutPosition(s_.Timeout));
    OnSlider(Slider1->value());
    Check1->setChecked(s_.SmtpAuthentication);
    EnableSmtp(s_.SmtpAuthentication);
    Check2->setChecked(s_.Pop3Authentication);
    EnablePop3(s_.Pop3Authentication);
    Text3->setText(s_.Pop3Server);
    Text4->setText(s_.Pop3Port);
    Text1->setText(s_.Pop3Username);
    Text2->setText(s_.Pop3Password);
    txtBounceServer->setText(s_.BounceServer);
    txtBouncePort->setText(s_.BouncePort.isEmpty() ? QStringLiteral("110") : s_.BouncePort);
    chkBounceImplicitTls->setChecked(s_.BounceImplicitTls);
    txtBounceUsername->setText(s_.BounceUsername);
    txtBouncePassword->setText(s_.BouncePassword);
    if (marker_) marker_->clear();
}

void MailSetupDialog::OnSlider(int position) {
    Label3->setText(TimeoutLabel(position));
    Slider1->setToolTip(Label3->text());
}

void MailSetupDialog::EnablePop3(bool on) {
    for (QWidget* w : pop3Controls_) w->setEnabled(on);
}

void MailSetupDialog::EnableSmtp(bool on) {
    for (QWidget* w : smtpControls_) w->setEnabled(on);
}

bool MailSetupDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtSMTPServer && event->type() == QEvent::FocusIn &&
        !txtSMTPServer->text().isEmpty()) {
        QTimer::singleShot(0, txtSMTPServer, [box = txtSMTPServer] { box->selectAll(); });
    }
    if (watched == Text4 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys that type nothing (arrows, Tab, Home) move about as usual.
        if (!text.isEmpty() && key->key() != Qt::Key_Backspace &&
            !(text.size() == 1 && text[0] >= u'0' && text[0] <= u'9')) {
            QApplication::beep();
            core::ui::CurrentPrompter().Warning(this, QStringLiteral("Numbers only please!"));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MailSetupDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MailSetupDialog::OnOk() {
    s_.SmtpServer = txtSMTPServer->text();
    s_.Timeout = QString::number(TimeoutSeconds(Slider1->value()));
    s_.GroupLetSize = cmbGroupletSize->currentText();
    s_.GroupLetPause = cmbPause->currentIndex();
    if (Check1->isChecked() && (txtUsername->text().isEmpty() || txtPassword->text().isEmpty())) {
        core::ui::CurrentPrompter().Error(
            this, QStringLiteral("Please enter your SMTP Authentication details first."));
        tabs->setCurrentIndex(1);
        txtUsername->setFocus();
        return;
    }
    s_.SmtpAuthentication = Check1->isChecked();
    s_.SmtpUsername = txtUsername->text();
    s_.SmtpPassword = txtPassword->text();
    if (Text4->text().isEmpty()) Text4->setText(QStringLiteral("110"));
    if (Check2->isChecked() && (Text3->text().isEmpty() || Text4->text().isEmpty() ||
                                Text1->text().isEmpty() || Text2->text().isEmpty())) {
        core::ui::CurrentPrompter().Error(
            this, QStringLiteral("Please enter your POP3 Account details first."));
        tabs->setCurrentIndex(0);
        Text3->setFocus();
        return;
    }
    s_.Pop3Authentication = Check2->isChecked();
    s_.Pop3Server = Text3->text();
    s_.Pop3Port = Text4->text();
    s_.Pop3Username = Text1->text();
    s_.Pop3Password = Text2->text();
    // The same values the Bounces window edits.
    s_.BounceServer = txtBounceServer->text().trimmed();
    const QString bouncePort = txtBouncePort->text().trimmed();
    s_.BouncePort = bouncePort.isEmpty()
                        ? QString(chkBounceImplicitTls->isChecked() ? "995" : "110")
                        : bouncePort;
    s_.BounceImplicitTls = chkBounceImplicitTls->isChecked();
    s_.BounceUsername = txtBounceUsername->text();
    s_.BouncePassword = txtBouncePassword->text();
    if (marker_) marker_->clear();
    accept();
}

void MailSetupDialog::OnCancel() {
    if (marker_) *marker_ = QStringLiteral("cancelsetup");
    reject();
}

int MailSetupDialog::RunDialog(QDialog& d) {
    if (runChild) {
        runChild(d);
        return d.result();
    }
    return d.exec();
}

void MailSetupDialog::OnAdvanced() {
    AdvancedServerDialog d(s_, certificateFile_, this);
    RunDialog(d);
}

mail::SendSettings MailSetupDialog::TypedSettings() const {
    mail::SendSettings t = sendrun::FromAppSettings(s_);
    t.SmtpServer = txtSMTPServer->text();
    t.Timeout = QString::number(TimeoutSeconds(Slider1->value()));
    t.SmtpAuthentication = Check1->isChecked();
    t.SmtpUsername = txtUsername->text();
    t.SmtpPassword = txtPassword->text();
    t.Pop3Authentication = Check2->isChecked();
    t.Pop3Server = Text3->text();
    t.Pop3Port = Text4->text().isEmpty() ? QStringLiteral("110") : Text4->text();
    t.Pop3Username = Text1->text();
    t.Pop3Password = Text2->text();
    return t;
}

void MailSetupDialog::OnTest() {
    ServerTestDialog d(TypedSettings(), certificateFile_, this);
    RunDialog(d);
}

}  // namespace settings::ui
