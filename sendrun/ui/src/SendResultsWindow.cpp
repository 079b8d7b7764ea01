/*
 * Shows the outcome of one sending run in a modal dialog: group, size, status and counters come
 * from a ResultsInfo, and a list holds the fixed log files from LogFiles() followed by earlier
 * copies that EarlierLogs finds in the log folder. Each list item keeps its file name relative to
 * the log folder in Qt::UserRole and a base name for saving in Qt::UserRole + 1, and View and
 * SaveAs read both through SelectedLogPath and the current item. The dialog ends with kResume or
 * kResend instead of a plain accept when the user wants another run, and for a resend the caller
 * reads the recipient set that the constructor loaded from the run's journal.
 */
#include "sendrun/ui/SendResultsWindow.h"

#include "core/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/Desktop.h"
#include "core/ui/Prompter.h"
#include "sendrun/DeliveryJournal.h"

namespace sendrun::ui {

SendResultsWindow::SendResultsWindow(const ResultsInfo& info, QWidget* parent)
    : QDialog(parent), info_(info) {
    setWindowTitle(QStringLiteral("Send Results & Log Files"));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("To Group:"), new QLabel(info.groupName));
    form->addRow(QStringLiteral("Size:"),
                 new QLabel(ResultSizeText(info.groupSize, info.partial, info.partialStart,
                                           info.partialEnd)));
    statusLabel_ = new QLabel(ResultStatusText(info.state, info.partial, info.counters.sentTo));
    statusLabel_->setObjectName(QStringLiteral("lblStatus"));
    QFont bold = statusLabel_->font();
    bold.setBold(true);
    statusLabel_->setFont(bold);
    form->addRow(QStringLiteral("Status:"), statusLabel_);
    form->addRow(QStringLiteral("Sent To:"), new QLabel(QString::number(info.counters.sentTo)));
    form->addRow(QStringLiteral("Excluded:"), new QLabel(QString::number(info.counters.excluded)));
    form->addRow(QStringLiteral("Filtered:"), new QLabel(QString::number(info.counters.filtered)));
    form->addRow(QStringLiteral("Errors:"), new QLabel(QString::number(info.counters.errors)));
    if (info.counters.uncertain > 0) {
        // A resumed run: messages of the interrupted run that went out
        // without an answer, listed in the journal and not mailed again.
        auto* uncertain = new QLabel(QString::number(info.counters.uncertain));
        uncertain->setObjectName(QStringLiteral("lblUncertain"));
        uncertain->setToolTip(QStringLiteral(
            "Their message went out in the interrupted run but the server never answered: they "
            "may have it. delivery.csv lists them as \"uncertain\"."));
        form->addRow(QStringLiteral("Uncertain:"), uncertain);
    }
    form->addRow(QStringLiteral("Time:"), new QLabel(info.timeText));
    top->addLayout(form);

    top->addWidget(new QLabel(QStringLiteral("Logs:")));
    logList_ = new QListWidget;
    logList_->setObjectName(QStringLiteral("lstLogs"));
    // Fixed logs come first, so row 0, which is selected below, is always the first entry of
    // LogFiles() when that list is not empty.
    for (const LogInfo& l : LogFiles()) {
        auto* item = new QListWidgetItem(QString::fromLatin1(l.label));
        item->setData(Qt::UserRole, QString::fromLatin1(l.file));
        item->setData(Qt::UserRole + 1, QString::fromLatin1(l.label));
        logList_->addItem(item);
    }
    // The copies kept from earlier runs, the latest first.
    QString folder = info.logFolder;
    // SelectedLogPath appends the stored name to the folder in the same way, so the two stay in
    // step whether or not logFolder already ends in a slash.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    for (const EarlierLog& l : EarlierLogs(folder)) {
        QString when = l.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Several copies with the same time get a count, so a second copy from the same second
        // shows its time followed by " (2)".
        if (l.repeat > 1) when += QStringLiteral(" (") + QString::number(l.repeat) + u')';
        auto* item = new QListWidgetItem(when + QStringLiteral("  ") + l.label);
        item->setData(Qt::UserRole, l.fileName);
        // completeBaseName drops only the last suffix, and SaveAs offers that base with ".txt"
        // added as the suggested name.
        item->setData(Qt::UserRole + 1, QFileInfo(l.fileName).completeBaseName());
        logList_->addItem(item);
    }
    // On an empty list this selects nothing, so SelectedLogPath returns an empty path and View and
    // SaveAs report an empty log.
    logList_->setCurrentRow(0);
    top->addWidget(logList_);

    auto* buttons = new QHBoxLayout;
    auto* view = new QPushButton(QStringLiteral("View"));
    auto* saveAs = new QPushButton(QStringLiteral("Save As"));
    resendButton_ = new QPushButton(QStringLiteral("Resend to failed\u2026"));
    resumeButton_ = new QPushButton(QStringLiteral("Resume"));
    resumeButton_->setObjectName(QStringLiteral("cmdResume"));
    // Resume is offered for every state except a completed run.
    resumeButton_->setVisible(info.state != RunState::Completed);
    resumeButton_->setToolTip(
        QStringLiteral("Continue this mailing: everyone it reached is skipped, nobody is asked "
                       "for a block file"));
    auto* close = new QPushButton(QStringLiteral("Close"));
    view->setObjectName(QStringLiteral("cmdView"));
    saveAs->setObjectName(QStringLiteral("cmdSaveAs"));
    resendButton_->setObjectName(QStringLiteral("cmdResend"));
    close->setObjectName(QStringLiteral("cmdClose"));
    buttons->addWidget(view);
    buttons->addWidget(saveAs);
    buttons->addStretch();
    buttons->addWidget(resumeButton_);
    buttons->addWidget(resendButton_);
    buttons->addWidget(close);
    top->addLayout(buttons);
    connect(view, &QPushButton::clicked, this, [this] { View(); });
    connect(saveAs, &QPushButton::clicked, this, [this] { SaveAs(); });
    connect(resendButton_, &QPushButton::clicked, this, [this] { ResendToFailed(); });
    // The result code kResume is what RunSend compares against after exec() returns.
    connect(resumeButton_, &QPushButton::clicked, this, [this] { done(kResume); });

    // The recipients a resend mails, read once from this run's journal.
    QString why;
    QString group = info.groupName;
    // The three cases fill why, which becomes the tooltip of the disabled button: no journal, a
    // journal that could not be read, or no recipient that failed for a passing reason.
    if (info.journalPath.isEmpty()) {
        why = QStringLiteral("This run kept no delivery journal.");
    } else if (!sendrun::ReadRetryRecipients(info.journalPath, &group, &resendRecipients_, &why)) {
        resendRecipients_.clear();
    } else if (resendRecipients_.isEmpty()) {
        why = QStringLiteral("No message of this run failed for a passing reason.");
    }
    resendButton_->setEnabled(!resendRecipients_.isEmpty());
    resendButton_->setToolTip(
        resendRecipients_.isEmpty()
            ? why
            : QStringLiteral("Send this message again to the %1 recipient(s) whose delivery "
                             "failed for a passing reason")
                  .arg(resendRecipients_.size()));
    // Close gives QDialog::Accepted, which matches neither kResend nor kResume, so RunSend leaves
    // its loop.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(logList_, &QListWidget::itemDoubleClicked, this, [this] { View(); });

    resize(440, 420);
}

QString SendResultsWindow::StatusText() const {
    return statusLabel_->text();
}

QString SendResultsWindow::SelectedLogPath() const {
    const QListWidgetItem* item = logList_->currentItem();
    // With no current item the empty path makes QFileInfo report size 0, which View and SaveAs
    // treat as an empty log.
    if (!item) return {};
    QString folder = info_.logFolder;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + item->data(Qt::UserRole).toString();
}

void SendResultsWindow::View() {
    const QString path = SelectedLogPath();
    // A size of 0 or less covers both a missing file and an empty one.
    if (QFileInfo(path).size() <= 0) {
        core::ui::CurrentPrompter().Information(this,
                                                QStringLiteral("The selected log file is empty"));
        return;
    }
    // A result below 32 counts as a failed launch, and the full path is then shown so the user can
    // open the file by hand.
    if (core::ui::ShellOpenDocument(path, {}, 1, {}, {}, this) < 32) {
        core::ui::CurrentPrompter().Warning(
            this, QStringLiteral("Unable to launch the default text editor for your system.\r\n"
                                 "To view the details please open the following file:\r\n\r\n") +
                      path);
    }
}

void SendResultsWindow::ResendToFailed() {
    // The button is disabled when the set is empty, so this only guards a direct call.
    if (resendRecipients_.isEmpty()) return;
    const QString text = QStringLiteral(
                             "Send this message again to the %1 recipient(s) whose delivery failed "
                             "for a passing reason (a temporary failure or a lost connection)?")
                             .arg(resendRecipients_.size());
    // Only Yes closes the dialog, with kResend. No leaves it open with the log list intact.
    if (core::ui::CurrentPrompter().Ask(this, QMessageBox::Question, text,
                                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        done(kResend);
}

void SendResultsWindow::SaveAs() {
    const QString path = SelectedLogPath();
    if (QFileInfo(path).size() <= 0) {
        core::ui::CurrentPrompter().Information(this,
                                                QStringLiteral("The selected log file is empty"));
        return;
    }
    // currentItem is not null here, because without a current item the path would be empty and the
    // size check above would already have returned.
    const QString target = core::ui::CurrentPrompter().SaveFileName(
        this, QString(),
        logList_->currentItem()->data(Qt::UserRole + 1).toString() + QStringLiteral(".txt"),
        QStringLiteral("Text files (*.txt)"));
    if (target.isEmpty()) return;
    // A target with no file-name part is dropped without a message.
    if (QFileInfo(target).fileName().isEmpty()) return;  // not a usable file name: passed over
    QFile in(path);
    bool ok = in.open(QIODevice::ReadOnly);
    // Each step runs only if the previous one succeeded: a failed open or read skips the write,
    // and any failing step shows the same single error. The saved copy gets a trailing CR LF.
    QByteArray text = ok ? in.readAll() : QByteArray();
    ok = ok && in.error() == QFileDevice::NoError;
    ok = ok && !core::WriteFileAtomically(target, text + "\r\n", core::FileAccess::AsBefore);
    if (!ok) core::ui::CurrentPrompter().Error(this, QStringLiteral("Error saving message."));
}

}  // namespace sendrun::ui
