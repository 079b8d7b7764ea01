/*
 * Runs mail::CheckServer on a worker thread with the given settings and certificate trust, and
 * never sends a message. Each progress line, and then the final result, is sent back to the
 * dialog's thread by queued calls, where OnLine appends it and OnDone updates the status and emits
 * Finished. Cancelling sets stop_, which the check polls, and the dialog closes only once Finished
 * arrives.
 */
#include "settings/ui/ServerTestDialog.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace settings::ui {

ServerTestDialog::ServerTestDialog(mail::SendSettings settings, const QString& certificateFile,
                                   QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("frmServerTest"));
    setWindowTitle(QStringLiteral("Test connection"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    trust_.Load(certificateFile);
    status = new QLabel(QStringLiteral("Trying ") + settings_.SmtpServer.trimmed() +
                        QStringLiteral(" ... no message will be sent."));
    report = new QPlainTextEdit;
    report->setReadOnly(true);
    report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    report->setMinimumSize(640, 320);
    report->setLineWrapMode(QPlainTextEdit::NoWrap);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"));
    cmdCancel->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(status);
    top->addWidget(report);
    top->addLayout(buttons);
    connect(cmdCancel, &QPushButton::clicked, this, &ServerTestDialog::reject);
}

ServerTestDialog::~ServerTestDialog() {
    // stop_ is set before the wait so that a check still running can end and the wait returns.
    stop_ = true;
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

void ServerTestDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    Start();
}

void ServerTestDialog::Start() {
    // A dialog can be shown more than once, so started_ makes sure only one check thread is ever
    // created.
    if (started_) return;
    started_ = true;
    running_ = true;
    mail::ConnectionOptions options;
    options.trust = &trust_;
    options.extraCaCertificates = extraCa_;
    // The destructor waits for the thread, so `this` outlives it; what it
    // posts to a dialog already gone is dropped with the dialog.
    thread_ = QThread::create([this, options] {
        mail::ServerCheckResult r = mail::CheckServer(
            settings_, options,
            [this](const QString& line) {
                // The line is handed to the dialog's own thread, because the report widget must
                // not be touched from the worker thread.
                QMetaObject::invokeMethod(
                    this, [this, line] { OnLine(line); }, Qt::QueuedConnection);
            },
            [this] { return stop_.load(); });
        // The result is copied into the queued call and stored in result_ on the dialog's thread,
        // just before OnDone reads it.
        QMetaObject::invokeMethod(
            this,
            [this, r] {
                result_ = r;
                OnDone();
            },
            Qt::QueuedConnection);
    });
    thread_->start();
}

void ServerTestDialog::OnLine(const QString& line) {
    report->appendPlainText(line);
}

void ServerTestDialog::OnDone() {
    running_ = false;
    // A cancelled check is reported as cancelled even when its result holds other data.
    if (result_.cancelled)
        status->setText(QStringLiteral("The test was cancelled."));
    else if (result_.Ok())
        status->setText(QStringLiteral("The server is ready for sending."));
    else
        status->setText(QStringLiteral("The settings do not work yet: see the lines below."));
    cmdCancel->setText(QStringLiteral("&Close"));
    emit Finished();
}

void ServerTestDialog::reject() {
    if (running_) {
        // Stop the check; the dialog closes when it has ended.
        stop_ = true;
        // The button is disabled so it cannot be pressed again while the check winds down.
        cmdCancel->setEnabled(false);
        status->setText(QStringLiteral("Cancelling ..."));
        // The connection is single-shot, so a later Finished cannot close the dialog a second
        // time.
        connect(
            this, &ServerTestDialog::Finished, this, [this] { QDialog::reject(); },
            Qt::SingleShotConnection);
        return;
    }
    QDialog::reject();
}

// Closing from the title bar while the check is running goes through reject. The window then stays
// open until the check has stopped.
void ServerTestDialog::closeEvent(QCloseEvent* e) {
    if (running_) {
        e->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(e);
}

}  // namespace settings::ui
