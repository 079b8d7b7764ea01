/*
 * Edits one relay server in a dialog that works on its own copy, relay_. OnOk checks the host and
 * port. Only when both are valid does it write every field into relay_ and accept; otherwise it
 * warns, moves the focus and leaves relay_ unchanged. RelayRow turns a relay into text columns for
 * a table.
 */
#include "settings/ui/RelayDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/ui/DialogStyle.h"
#include "core/ui/Prompter.h"

namespace settings::ui {

RelayDialog::RelayDialog(const RelaySetting& relay, QWidget* parent)
    : QDialog(parent), relay_(relay) {
    setObjectName(QStringLiteral("frmRelay"));
    setWindowTitle(QStringLiteral("Relay Server"));
    auto* form = new QFormLayout;
    txtHost = new QLineEdit(relay.Host);
    txtHost->setObjectName(QStringLiteral("txtHost"));
    // A relay with no port opens with 25 in the box.
    txtPort = new QLineEdit(relay.Port.isEmpty() ? QStringLiteral("25") : relay.Port);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    txtPort->setMaximumWidth(80);
    optStartTls = new QRadioButton(QStringLiteral("STARTTLS when offered"));
    optImplicitTls = new QRadioButton(QStringLiteral("Implicit TLS (port 465)"));
    (relay.ImplicitTls ? optImplicitTls : optStartTls)->setChecked(true);
    auto* security = new QHBoxLayout;
    security->addWidget(optStartTls);
    security->addWidget(optImplicitTls);
    txtUser = new QLineEdit(relay.Username);
    txtUser->setObjectName(QStringLiteral("txtUser"));
    txtPassword = new QLineEdit(relay.Password);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    // Makes a spin box whose starting value is clamped into range. For example, a stored weight of
    // 0 shows as 1. When zero is given, that text is shown in place of the minimum value, so a
    // per-hour limit of 0 reads "no limit".
    auto spin = [](const char* name, int low, int high, int value, const QString& zero) {
        auto* s = new QSpinBox;
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, high);
        s->setValue(std::clamp(value, low, high));
        if (!zero.isEmpty()) s->setSpecialValueText(zero);
        return s;
    };
    spnWeight = spin("spnWeight", 1, 100, relay.Weight, QString());
    spnPerHour = spin("spnPerHour", 0, 1000000, relay.PerHour, QStringLiteral("no limit"));
    spnPerConnection =
        spin("spnPerConnection", 0, 100000, relay.PerConnection, QStringLiteral("GroupLet size"));
    form->addRow(QStringLiteral("SMTP Server:"), txtHost);
    form->addRow(QStringLiteral("Port:"), txtPort);
    form->addRow(QStringLiteral("Security:"), security);
    form->addRow(QStringLiteral("User Name (empty: no log-in):"), txtUser);
    form->addRow(QStringLiteral("Password:"), txtPassword);
    form->addRow(QStringLiteral("Share Weight (main server: 1):"), spnWeight);
    form->addRow(QStringLiteral("Messages per Hour:"), spnPerHour);
    form->addRow(QStringLiteral("Messages per Connection:"), spnPerConnection);

    auto* ok = new QPushButton(QStringLiteral("&OK"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
    core::ui::FixDialogSize(this);
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void RelayDialog::OnOk() {
    const QString host = txtHost->text().trimmed();
    bool portOk = false;
    const int port = txtPort->text().trimmed().toInt(&portOk);
    // A host made only of spaces trims to empty. A host with a space inside, such as "mail
    // example.com", is rejected.
    if (host.isEmpty() || host.contains(QLatin1Char(' '))) {
        core::ui::CurrentPrompter().Warning(this,
                                            QStringLiteral("Please enter the relay's SMTP server"));
        txtHost->setFocus();
        return;
    }
    // toInt fails on text that is not a number, such as "smtp" or an empty box. Numbers outside
    // 1..65535, such as 0 or 70000, are rejected too.
    if (!portOk || port < 1 || port > 65535) {
        core::ui::CurrentPrompter().Warning(
            this, QStringLiteral("Please enter a port number from 1 to 65535"));
        txtPort->setFocus();
        return;
    }
    relay_.Host = host;
    // The port is saved in its parsed form, so " 0587 " is stored as "587".
    relay_.Port = QString::number(port);
    relay_.ImplicitTls = optImplicitTls->isChecked();
    relay_.Username = txtUser->text().trimmed();
    // No password is kept without a username, because an empty username means no log-in.
    relay_.Password = relay_.Username.isEmpty() ? QString() : txtPassword->text();
    relay_.Weight = spnWeight->value();
    relay_.PerHour = spnPerHour->value();
    relay_.PerConnection = spnPerConnection->value();
    accept();
}

// Returns seven columns: host, port, security, username, weight, per-hour limit and per-connection
// limit. A limit of 0 or below is shown as "-".
QStringList RelayRow(const RelaySetting& r) {
    return {r.Host,
            r.Port,
            r.ImplicitTls ? QStringLiteral("implicit TLS") : QStringLiteral("STARTTLS"),
            r.Username,
            QString::number(r.Weight),
            r.PerHour > 0 ? QString::number(r.PerHour) : QStringLiteral("-"),
            r.PerConnection > 0 ? QString::number(r.PerConnection) : QStringLiteral("-")};
}

}  // namespace settings::ui
