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
    serverBox_ = new QLineEdit(account.host, box);
    portBox_ = new QLineEdit(account.port, box);
    portBox_->setMaximumWidth(80);
    pop3sBox_ = new QCheckBox(QStringLiteral("TLS from the first byte (POP3S)"), box);
    pop3sBox_->setChecked(account.implicitTls);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(portBox_);
    portRow->addWidget(pop3sBox_);
    portRow->addStretch();
    userBox_ = new QLineEdit(account.user, box);
    passwordBox_ = new QLineEdit(account.password, box);
    passwordBox_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("&Server:"), serverBox_);
    auto* portLabel = new QLabel(QStringLiteral("&Port:"), box);
    portLabel->setBuddy(portBox_);
    form->addRow(portLabel, portRow);
    form->addRow(QStringLiteral("&User name:"), userBox_);
    form->addRow(QStringLiteral("Pass&word:"), passwordBox_);
    auto* note = new QLabel(
        QStringLiteral("Hard bounces, unsubscribe requests and addresses that bounced softly in "
                       "%1 checks in a row are added to the exclusion list. Nothing is sent.")
            .arg(kSoftRunsToExclude),
        box);
    note->setWordWrap(true);
    form->addRow(note);

    deleteBox_ = new QCheckBox(QStringLiteral("&Delete processed messages from the mailbox"), this);
    checkButton_ = new QPushButton(QStringLiteral("&Check Mailbox"), this);
    checkButton_->setDefault(true);
    saveButton_ = new QPushButton(QStringLiteral("Save &Report..."), this);
    saveButton_->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(deleteBox_);
    buttons->addStretch();
    buttons->addWidget(checkButton_);
    buttons->addWidget(saveButton_);
    buttons->addWidget(close);

    reportTable_ = new QTableWidget(0, 7, this);
    reportTable_->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Kind"),
                                             QStringLiteral("Status"), QStringLiteral("Reason"),
                                             QStringLiteral("Group"), QStringLiteral("Action"),
                                             QStringLiteral("Message")});
    reportTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    reportTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    reportTable_->verticalHeader()->hide();
    reportTable_->setWordWrap(false);
    reportTable_->horizontalHeader()->setStretchLastSection(true);
    statusLabel_ = new QLabel(QStringLiteral("No check run yet."), this);
    statusLabel_->setWordWrap(true);
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttons);
    layout->addWidget(reportTable_, 1);
    layout->addWidget(statusLabel_);
    resize(960, 540);

    connect(checkButton_, &QPushButton::clicked, this, &BounceWindow::CheckMailbox);
    connect(saveButton_, &QPushButton::clicked, this, &BounceWindow::SaveReport);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString BounceWindow::StatusText() const {
    return statusLabel_->text();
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
    s.BounceServer = serverBox_->text().trimmed();
    s.BouncePort = portBox_->text().trimmed();
    s.BounceUsername = userBox_->text();
    s.BouncePassword = passwordBox_->text();
    s.BounceImplicitTls = pop3sBox_->isChecked();
    const MailboxAccount account = AccountFromSettings(s);
    if (account.host.isEmpty()) {
        core::ui::CurrentPrompter().Warning(this,
                                            QStringLiteral("Please enter the bounce mailbox's "
                                                           "POP3 server."));
        serverBox_->setFocus();
        return;
    }
    BounceRunOptions options;
    options.dataFolder = folder_;
    options.unsubscribeAddress = UnsubscribeSetting(s);
    options.deleteProcessed = deleteBox_->isChecked();
    checkButton_->setEnabled(false);
    statusLabel_->setText(QStringLiteral("Reading the mailbox..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const BounceRunResult r = checker_(account, options);
    QApplication::restoreOverrideCursor();
    checkButton_->setEnabled(true);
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
    reportTable_->setRowCount(int(result.rows.size()));
    for (int i = 0; i < result.rows.size(); ++i) {
        const QStringList fields = BounceReportFields(result.rows[i]);
        for (int c = 0; c < reportTable_->columnCount(); ++c) {
            // The source message by its number and subject.
            auto* item = new QTableWidgetItem(c == 6 ? fields.value(6) + QStringLiteral("  ") +
                                                           fields.value(9)
                                                     : fields.value(c));
            if (c == 6)
                item->setToolTip(fields.value(7) + QStringLiteral("\n") + fields.value(9) +
                                 QStringLiteral("\nreturned: ") + fields.value(8));
            if (c == 3) item->setToolTip(fields.value(c));
            reportTable_->setItem(i, c, item);
        }
    }
    reportTable_->resizeColumnsToContents();
    if (reportTable_->columnWidth(3) > 240) reportTable_->setColumnWidth(3, 240);
    QString text = result.ok || result.messages > 0 ? BounceSummary(result) : QString();
    if (!result.skipped.isEmpty())
        text += QStringLiteral("\nSkipped: ") + result.skipped.join(QStringLiteral("; "));
    if (!result.ok) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + result.error;
    statusLabel_->setText(text);
    saveButton_->setEnabled(!result.rows.isEmpty());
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
