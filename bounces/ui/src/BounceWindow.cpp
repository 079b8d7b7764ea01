#include "bounces/ui/BounceWindow.h"

#include "core/FixedNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "bounces/BounceSettings.h"
#include "core/ProgramFolder.h"
#include "core/ui/Prompter.h"
#include "sendrun/Certificates.h"
#include "settings/AppSettings.h"

namespace bounces::ui {

BounceWindow::BounceWindow(const QString& dataFolder, QWidget* parent)
    : QDialog(parent), folder_(dataFolder) {
    setWindowTitle(QStringLiteral("Bounces and Unsubscribes"));
    checker_ = [this](const MailboxAccount& a, const BounceRunOptions& o) {
        return PopCheck(a, o);
    };
    const settings::AppSettings& s = settings::GlobalSettings();
    const MailboxAccount account = AccountFromSettings(s);

    auto* box = new QGroupBox(QStringLiteral("Bounce mailbox (POP3)"), this);
    auto* form = new QFormLayout(box);
    server_ = new QLineEdit(account.host, box);
    port_ = new QLineEdit(account.port, box);
    port_->setMaximumWidth(80);
    pop3s_ = new QCheckBox(QStringLiteral("TLS from the first byte (POP3S)"), box);
    pop3s_->setChecked(account.implicitTls);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(port_);
    portRow->addWidget(pop3s_);
    portRow->addStretch();
    user_ = new QLineEdit(account.user, box);
    password_ = new QLineEdit(account.password, box);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("&Server:"), server_);
    auto* portLabel = new QLabel(QStringLiteral("&Port:"), box);
    portLabel->setBuddy(port_);
    form->addRow(portLabel, portRow);
    form->addRow(QStringLiteral("&User name:"), user_);
    form->addRow(QStringLiteral("Pass&word:"), password_);
    auto* note = new QLabel(
        QStringLiteral("Hard bounces, unsubscribe requests and addresses that bounced softly in "
                       "%1 checks in a row are added to the exclusion list. Nothing is sent.")
            .arg(kSoftRunsToExclude),
        box);
    note->setWordWrap(true);
    form->addRow(note);

    delete_ = new QCheckBox(QStringLiteral("&Delete processed messages from the mailbox"), this);
    check_ = new QPushButton(QStringLiteral("&Check Mailbox"), this);
    check_->setDefault(true);
    save_ = new QPushButton(QStringLiteral("Save &Report..."), this);
    save_->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(delete_);
    buttons->addStretch();
    buttons->addWidget(check_);
    buttons->addWidget(save_);
    buttons->addWidget(close);

    table_ = new QTableWidget(0, 7, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Kind"),
                                       QStringLiteral("Status"), QStringLiteral("Reason"),
                                       QStringLiteral("Group"), QStringLiteral("Action"),
                                       QStringLiteral("Message")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    status_ = new QLabel(QStringLiteral("No check run yet."), this);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttons);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);
    resize(960, 540);

    connect(check_, &QPushButton::clicked, this, &BounceWindow::CheckMailbox);
    connect(save_, &QPushButton::clicked, this, &BounceWindow::SaveReport);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString BounceWindow::StatusText() const {
    return status_->text();
}

BounceRunResult BounceWindow::PopCheck(const MailboxAccount& account,
                                       const BounceRunOptions& options) {
    const QString certificates = folder_ + QLatin1String(core::kCertificatesFile);
    for (int attempt = 0;; ++attempt) {
        mail::FingerprintStore trust;
        trust.Load(certificates);
        mail::ConnectionOptions connection;
        connection.trust = &trust;
        connection.pump = [] { QApplication::processEvents(); };
        mail::RejectedCertificate rejected;
        BounceRunResult r = CheckBounceMailbox(account, options, connection, &rejected);
        if (r.ok || rejected.IsNull() || attempt > 0) return r;
        if (core::ui::CurrentPrompter().Ask(this, QMessageBox::Question,
                                            sendrun::TrustCertificateQuestion(rejected),
                                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return r;
        QString error;
        if (!sendrun::AcceptCertificate(certificates, rejected.host, rejected.sha256Hex, &error)) {
            r.error = error;
            return r;
        }
    }
}

void BounceWindow::CheckMailbox() {
    settings::AppSettings& s = settings::GlobalSettings();
    s.BounceServer = server_->text().trimmed();
    s.BouncePort = port_->text().trimmed();
    s.BounceUsername = user_->text();
    s.BouncePassword = password_->text();
    s.BounceImplicitTls = pop3s_->isChecked();
    const MailboxAccount account = AccountFromSettings(s);
    if (account.host.isEmpty()) {
        core::ui::CurrentPrompter().Warning(this,
                                            QStringLiteral("Please enter the bounce mailbox's "
                                                           "POP3 server."));
        server_->setFocus();
        return;
    }
    BounceRunOptions options;
    options.dataFolder = folder_;
    options.unsubscribeAddress = UnsubscribeSetting(s);
    options.deleteProcessed = delete_->isChecked();
    check_->setEnabled(false);
    status_->setText(QStringLiteral("Reading the mailbox..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const BounceRunResult r = checker_(account, options);
    QApplication::restoreOverrideCursor();
    check_->setEnabled(true);
    ShowResult(r);
    if (r.messages > 0 || r.ok) {
        QString error;
        if (!WriteBounceReport(DefaultReportPath(folder_), r, &error))
            core::ui::CurrentPrompter().Error(this, error);
    }
    if (!r.ok) core::ui::CurrentPrompter().Error(this, r.error);
}

void BounceWindow::ShowResult(const BounceRunResult& result) {
    last_ = result;
    table_->setRowCount(int(result.rows.size()));
    for (int i = 0; i < result.rows.size(); ++i) {
        const QStringList fields = BounceReportFields(result.rows[i]);
        for (int c = 0; c < table_->columnCount(); ++c) {
            // The source message by its number and subject.
            auto* item = new QTableWidgetItem(c == 6 ? fields.value(6) + QStringLiteral("  ") +
                                                           fields.value(9)
                                                     : fields.value(c));
            if (c == 6)
                item->setToolTip(fields.value(7) + QStringLiteral("\n") + fields.value(9) +
                                 QStringLiteral("\nreturned: ") + fields.value(8));
            if (c == 3) item->setToolTip(fields.value(c));
            table_->setItem(i, c, item);
        }
    }
    table_->resizeColumnsToContents();
    if (table_->columnWidth(3) > 240) table_->setColumnWidth(3, 240);
    QString text = result.ok || result.messages > 0 ? BounceSummary(result) : QString();
    if (!result.skipped.isEmpty())
        text += QStringLiteral("\nSkipped: ") + result.skipped.join(QStringLiteral("; "));
    if (!result.ok) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + result.error;
    status_->setText(text);
    save_->setEnabled(!result.rows.isEmpty());
}

void BounceWindow::SaveReport() {
    const QString proposed = folder_ + QStringLiteral("bounces.csv");
    const QString path = core::ui::CurrentPrompter().SaveFileName(
        this, QStringLiteral("Save Report"), proposed, QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty()) return;
    QString error;
    if (!WriteBounceReport(path, last_, &error)) core::ui::CurrentPrompter().Error(this, error);
}

}  // namespace bounces::ui
