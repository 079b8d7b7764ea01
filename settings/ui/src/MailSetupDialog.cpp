/*
 * Edits the mail-sending settings held in s_: the SMTP server, timeout and GroupLet splitting,
 * plus POP3 log-in, SMTP authentication and the bounce mailbox, each on its own tab. The
 * constructor builds the widgets, connects their signals and then fills them from s_. OnOk copies
 * the box values into s_, stops early when an enabled log-in lacks details, and sets result_ to
 * Saved only after both checks pass. TypedSettings lays the unsaved box values over s_ so that
 * OnTest can try them, and OnTest and OnAdvanced open their child dialogs through RunDialog. An
 * event filter selects the server text on focus and limits the POP3 port box to digits.
 */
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
// Builds a line edit that masks what is typed; it is shared by the POP3, SMTP and bounce password
// boxes.
QLineEdit* PasswordBox() {
    auto* box = new QLineEdit;
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return box;
}
}  // namespace

MailSetupDialog::MailSetupDialog(settings::AppSettings& s, QString certificateFile, QWidget* parent)
    : QDialog(parent), s_(s), certificateFile_(std::move(certificateFile)) {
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
    sldTimeout = new QSlider(Qt::Horizontal);
    sldTimeout->setObjectName(QStringLiteral("Slider1"));
    // The slider moves through kTimeoutPositions steps, from 0 to kTimeoutPositions - 1. Each step
    // is turned into seconds by TimeoutSeconds when the value is saved, and into text by
    // TimeoutLabel when it is shown.
    sldTimeout->setRange(0, kTimeoutPositions - 1);
    // A page step of 1 makes a click on the groove move one position, the same as an arrow key.
    sldTimeout->setPageStep(1);
    sldTimeout->setTickPosition(QSlider::TicksBelow);
    lblTimeout = new QLabel;
    lblTimeout->setObjectName(QStringLiteral("Label3"));
    lblTimeout->setMinimumWidth(150);
    sg->addWidget(new QLabel(QStringLiteral("Timeout: ")), 1, 0);
    sg->addWidget(sldTimeout, 1, 1);
    sg->addWidget(lblTimeout, 1, 2);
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
    chkPop3Login = new QCheckBox(QStringLiteral("Enable this option"));
    chkPop3Login->setObjectName(QStringLiteral("Check2"));
    pg->addWidget(chkPop3Login, 1, 0, 1, 4);
    txtPop3Server = new QLineEdit;
    txtPop3Server->setObjectName(QStringLiteral("Text3"));
    txtPop3Port = new QLineEdit(QStringLiteral("110"));
    txtPop3Port->setObjectName(QStringLiteral("Text4"));
    txtPop3Port->setMaximumWidth(70);
    cmdDefaultPort = new QPushButton(QStringLiteral("&Default"));
    txtPop3Username = new QLineEdit;
    txtPop3Username->setObjectName(QStringLiteral("Text1"));
    txtPop3Password = PasswordBox();
    txtPop3Password->setObjectName(QStringLiteral("Text2"));
    auto* l1 = new QLabel(QStringLiteral("POP3 Mail Server: "));
    auto* l2 = new QLabel(QStringLiteral("Port:"));
    auto* l3 = new QLabel(QStringLiteral("Username: "));
    auto* l4 = new QLabel(QStringLiteral("Password: "));
    pg->addWidget(l1, 2, 0);
    pg->addWidget(txtPop3Server, 2, 1, 1, 3);
    pg->addWidget(l2, 3, 0);
    pg->addWidget(txtPop3Port, 3, 1);
    pg->addWidget(cmdDefaultPort, 3, 2);
    pg->addWidget(l3, 4, 0);
    pg->addWidget(txtPop3Username, 4, 1, 1, 3);
    pg->addWidget(l4, 5, 0);
    pg->addWidget(txtPop3Password, 5, 1, 1, 3);
    // EnablePop3 turns every widget in this list on or off. chkPop3Login is not in the list, so
    // the user can always tick it again.
    pop3Controls_ = {l1,
                     l2,
                     l3,
                     l4,
                     txtPop3Server,
                     txtPop3Port,
                     cmdDefaultPort,
                     txtPop3Username,
                     txtPop3Password};

    auto* smtp = new QWidget;
    auto* tg = new QGridLayout(smtp);
    auto* smtpWhy = new QLabel(QStringLiteral(
        "SMTP authentication, for servers that require the connection to be authenticated."));
    smtpWhy->setWordWrap(true);
    tg->addWidget(smtpWhy, 0, 0, 1, 2);
    chkSmtpAuth = new QCheckBox(QStringLiteral("Enable this option"));
    chkSmtpAuth->setObjectName(QStringLiteral("Check1"));
    tg->addWidget(chkSmtpAuth, 1, 0, 1, 2);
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
    // EnableSmtp switches only these four widgets, so chkSmtpAuth stays usable. The bounce widgets
    // are in neither list and are never disabled.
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

    connect(sldTimeout, &QSlider::valueChanged, this, &MailSetupDialog::OnSlider);
    connect(chkPop3Login, &QCheckBox::toggled, this, &MailSetupDialog::EnablePop3);
    connect(chkSmtpAuth, &QCheckBox::toggled, this, &MailSetupDialog::EnableSmtp);
    // Puts back 110 as the POP3 port. OnOk and TypedSettings use the same value when the box is
    // empty.
    connect(cmdDefaultPort, &QPushButton::clicked, this,
            [this] { txtPop3Port->setText(QStringLiteral("110")); });
    // Copies the POP3 tab's server, port, username and password into the bounce mailbox boxes.
    // Implicit TLS is unticked because that tab has no TLS option and its default port is 110.
    connect(cmdBounceFromPop3, &QPushButton::clicked, this, [this] {
        txtBounceServer->setText(txtPop3Server->text());
        txtBouncePort->setText(txtPop3Port->text());
        chkBounceImplicitTls->setChecked(false);
        txtBounceUsername->setText(txtPop3Username->text());
        txtBouncePassword->setText(txtPop3Password->text());
    });
    connect(cmdAdvanced, &QPushButton::clicked, this, &MailSetupDialog::OnAdvanced);
    connect(cmdTest, &QPushButton::clicked, this, &MailSetupDialog::OnTest);
    connect(cmdOK, &QPushButton::clicked, this, &MailSetupDialog::OnOk);
    connect(cmdCancel, &QPushButton::clicked, this, &MailSetupDialog::OnCancel);
    // eventFilter acts only on these two boxes: it selects all text in the server box when it
    // gains focus, and it blocks non-digit typing in the port box.
    txtSMTPServer->installEventFilter(this);
    txtPop3Port->installEventFilter(this);

    // Opening, in order.
    txtSMTPServer->setText(s_.SmtpServer);
    // These steps must run after the connect calls above. That way the setChecked calls below emit
    // toggled into EnableSmtp and EnablePop3.
    txtUsername->setText(s_.SmtpUsername);
    txtPassword->setText(s_.SmtpPassword);
    cmbGroupletSize->addItems(GroupLetSizes());
    cmbGroupletSize->setCurrentIndex(4);
    cmbPause->addItems(PauseChoices());
    // A stored pause index outside the list becomes -1, which leaves the combo box with no
    // selection. For example, 9 with five choices gives -1, and OnOk would then save -1.
    cmbPause->setCurrentIndex(
        s_.GroupLetPause >= 0 && s_.GroupLetPause < cmbPause->count() ? s_.GroupLetPause : -1);
    cmbGroupletSize->setCurrentIndex(GroupLetSizeIndex(s_.GroupLetSize));
    sldTimeout->setValue(TimeoutPosition(s_.Timeout));
    // setValue emits valueChanged only when the value changes. If the stored timeout maps to
    // position 0 (the slider's starting value), no signal arrives, so the label is filled here
    // directly.
    OnSlider(sldTimeout->value());
    chkSmtpAuth->setChecked(s_.SmtpAuthentication);
    // toggled is not emitted when the box is already in the wanted state. Unticked is the default,
    // so a stored false would otherwise leave the username and password boxes enabled.
    EnableSmtp(s_.SmtpAuthentication);
    chkPop3Login->setChecked(s_.Pop3Authentication);
    EnablePop3(s_.Pop3Authentication);
    txtPop3Server->setText(s_.Pop3Server);
    txtPop3Port->setText(s_.Pop3Port);
    txtPop3Username->setText(s_.Pop3Username);
    txtPop3Password->setText(s_.Pop3Password);
    txtBounceServer->setText(s_.BounceServer);
    // A bounce port that was never saved is shown as 110. OnOk turns an empty box into 110 or 995
    // depending on the TLS box.
    txtBouncePort->setText(s_.BouncePort.isEmpty() ? QStringLiteral("110") : s_.BouncePort);
    chkBounceImplicitTls->setChecked(s_.BounceImplicitTls);
    txtBounceUsername->setText(s_.BounceUsername);
    txtBouncePassword->setText(s_.BouncePassword);
}

// Keeps the label and the slider's tooltip showing the same text for the current position.
void MailSetupDialog::OnSlider(int position) {
    lblTimeout->setText(TimeoutLabel(position));
    sldTimeout->setToolTip(lblTimeout->text());
}

void MailSetupDialog::EnablePop3(bool on) {
    for (QWidget* w : pop3Controls_) w->setEnabled(on);
}

void MailSetupDialog::EnableSmtp(bool on) {
    for (QWidget* w : smtpControls_) w->setEnabled(on);
}

bool MailSetupDialog::eventFilter(QObject* watched, QEvent* event) {
    // Text is selected only when the box is not empty.
    if (watched == txtSMTPServer && event->type() == QEvent::FocusIn &&
        !txtSMTPServer->text().isEmpty()) {
        // The selection is delayed until the event loop runs again. This lets the line edit finish
        // its own focus and mouse handling first, which would otherwise clear a selection made
        // right away.
        QTimer::singleShot(0, txtSMTPServer, [box = txtSMTPServer] { box->selectAll(); });
    }
    if (watched == txtPop3Port && event->type() == QEvent::KeyPress) {
        // The cast is safe because only KeyPress events reach this point.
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
        // Escape goes through the Cancel button, so OnCancel sets result_ to Cancelled, as a click
        // on Cancel would. Escape with any modifier falls through to QDialog's own handling.
        cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MailSetupDialog::OnOk() {
    // The server, timeout, GroupLet size and pause are written before the log-in checks below.
    // They therefore reach s_ even when a check returns early.
    s_.SmtpServer = txtSMTPServer->text();
    s_.Timeout = QString::number(TimeoutSeconds(sldTimeout->value()));
    s_.GroupLetSize = cmbGroupletSize->currentText();
    s_.GroupLetPause = cmbPause->currentIndex();
    // SMTP authentication needs both a username and a password. If either is missing, the dialog
    // stays open on the SMTP tab, which is tab index 1 because it was added second.
    if (chkSmtpAuth->isChecked() &&
        (txtUsername->text().isEmpty() || txtPassword->text().isEmpty())) {
        core::ui::CurrentPrompter().Error(
            this, QStringLiteral("Please enter your SMTP Authentication details first."));
        tabs->setCurrentIndex(1);
        txtUsername->setFocus();
        return;
    }
    s_.SmtpAuthentication = chkSmtpAuth->isChecked();
    s_.SmtpUsername = txtUsername->text();
    s_.SmtpPassword = txtPassword->text();
    // An empty POP3 port becomes 110 both in the box and in what is saved. This happens before the
    // POP3 check.
    if (txtPop3Port->text().isEmpty()) txtPop3Port->setText(QStringLiteral("110"));
    if (chkPop3Login->isChecked() &&
        (txtPop3Server->text().isEmpty() || txtPop3Port->text().isEmpty() ||
         txtPop3Username->text().isEmpty() || txtPop3Password->text().isEmpty())) {
        core::ui::CurrentPrompter().Error(
            this, QStringLiteral("Please enter your POP3 Account details first."));
        // Index 0 is the POP3 tab, the first tab added.
        tabs->setCurrentIndex(0);
        txtPop3Server->setFocus();
        return;
    }
    s_.Pop3Authentication = chkPop3Login->isChecked();
    s_.Pop3Server = txtPop3Server->text();
    s_.Pop3Port = txtPop3Port->text();
    s_.Pop3Username = txtPop3Username->text();
    s_.Pop3Password = txtPop3Password->text();
    // The same values the Bounces window edits.
    s_.BounceServer = txtBounceServer->text().trimmed();
    const QString bouncePort = txtBouncePort->text().trimmed();
    // An empty bounce port is filled in from the TLS box: ticked gives "995", unticked gives
    // "110". Any other text, such as " 1100 ", is trimmed to "1100" and saved as it is.
    s_.BouncePort = bouncePort.isEmpty()
                        ? QString(chkBounceImplicitTls->isChecked() ? "995" : "110")
                        : bouncePort;
    s_.BounceImplicitTls = chkBounceImplicitTls->isChecked();
    s_.BounceUsername = txtBounceUsername->text();
    s_.BouncePassword = txtBouncePassword->text();
    // Callers can tell a save from a cancel through result_ as well as through the dialog's accept
    // or reject code.
    result_ = MailSetupResult::Saved;
    accept();
}

void MailSetupDialog::OnCancel() {
    result_ = MailSetupResult::Cancelled;
    reject();
}

// When runChild is set, it is called instead of the modal exec, and the child's result() is
// returned, whatever runChild left there. Otherwise exec blocks until the child closes.
int MailSetupDialog::RunDialog(QDialog& d) {
    if (runChild) {
        runChild(d);
        return d.result();
    }
    return d.exec();
}

void MailSetupDialog::OnAdvanced() {
    // The Advanced dialog gets s_ and the certificate file. Its return code is ignored here.
    AdvancedServerDialog d(s_, certificateFile_, this);
    RunDialog(d);
}

mail::SendSettings MailSetupDialog::TypedSettings() const {
    // The result starts from the saved settings, so any field this dialog does not show keeps its
    // stored value. The SMTP and POP3 fields are then replaced with what the boxes hold right now,
    // even if it is unsaved. The bounce fields are not replaced.
    mail::SendSettings t = sendrun::FromAppSettings(s_);
    t.SmtpServer = txtSMTPServer->text();
    t.Timeout = QString::number(TimeoutSeconds(sldTimeout->value()));
    t.SmtpAuthentication = chkSmtpAuth->isChecked();
    t.SmtpUsername = txtUsername->text();
    t.SmtpPassword = txtPassword->text();
    t.Pop3Authentication = chkPop3Login->isChecked();
    t.Pop3Server = txtPop3Server->text();
    // Unlike OnOk, an empty port becomes 110 only in the result; the box is left empty.
    t.Pop3Port = txtPop3Port->text().isEmpty() ? QStringLiteral("110") : txtPop3Port->text();
    t.Pop3Username = txtPop3Username->text();
    t.Pop3Password = txtPop3Password->text();
    return t;
}

void MailSetupDialog::OnTest() {
    // The test uses the typed values, so the user can try changes before pressing OK.
    ServerTestDialog d(TypedSettings(), certificateFile_, this);
    RunDialog(d);
}

}  // namespace settings::ui
