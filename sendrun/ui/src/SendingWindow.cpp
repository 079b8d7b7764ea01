/*
 * Runs a mailing inside a modal progress dialog. The window hands itself to a SendRun, which
 * reports back through the label, list, counter, timer and busy-pointer methods while Run()
 * executes inside RunOnce. RunSend loops: after each run it shows SendResultsWindow, or a
 * presenter hook instead, and when the user picks resend or resume it builds a new SendRun from a
 * copy of the stored environment and runs again. running_ is true only while Run() is on the
 * stack, and it gates Stop, closing the window and Escape. Elapsed time counts from the run's
 * start seconds using a clock that the environment can supply.
 */
#include "sendrun/ui/SendingWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Helpers.h"
#include "core/ProgramFolder.h"
#include "core/ui/Prompter.h"
#include "sendrun/Certificates.h"
#include "sendrun/ui/SendResultsWindow.h"

namespace sendrun::ui {

namespace {
// AddLine clears the session list once it holds more than this many lines, so the list never
// exceeds 1001 rows.
constexpr int kSessionListCap = 1000;

// Adds a caption and a value label on one grid row. The object name is what CounterText later
// searches for.
QLabel* Counter(QGridLayout* grid, int row, const QString& caption, const char* name) {
    grid->addWidget(new QLabel(caption), row, 0);
    auto* value = new QLabel(QStringLiteral("0"));
    value->setObjectName(QString::fromLatin1(name));
    grid->addWidget(value, row, 1);
    return value;
}
}  // namespace

// Without a close-button hint the frame shows only the title, and closeEvent and reject block the
// remaining ways out while a run is active.
SendingWindow::SendingWindow(mail::OutboundMessage& message, RunEnvironment env, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      message_(message) {
    setWindowTitle(QStringLiteral("Sending ..."));
    setModal(true);
    // By default the clock gives the seconds since midnight from the wall clock. A supplied
    // function replaces it.
    clock_ = env.secondsSinceMidnight ? env.secondsSinceMidnight : [] {
        return QTime::currentTime().msecsSinceStartOfDay() / 1000;
    };

    auto* top = new QVBoxLayout(this);
    statusLabel_ = new QLabel;
    statusLabel_->setObjectName(QStringLiteral("lblCommand"));
    statusLabel_->setFrameShape(QFrame::StyledPanel);
    top->addWidget(statusLabel_);
    auto* modeRow = new QHBoxLayout;
    modeLabel_ = new QLabel;
    modeLabel_->setObjectName(QStringLiteral("lblMode"));
    partialLabel_ = new QLabel;
    partialLabel_->setObjectName(QStringLiteral("lblPS"));
    modeRow->addWidget(modeLabel_);
    modeRow->addStretch();
    modeRow->addWidget(partialLabel_);
    top->addLayout(modeRow);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(new QLabel(QStringLiteral("Distribution Progress:")));
    positionLabel_ = new QLabel(QStringLiteral("0 of ") + QString::number(message_.GroupSize));
    positionLabel_->setObjectName(QStringLiteral("lblCount"));
    progressRow->addStretch();
    progressRow->addWidget(positionLabel_);
    top->addLayout(progressRow);
    progressBar_ = new QProgressBar;
    // A negative group size gives the range 0..0, not an inverted one.
    progressBar_->setRange(0, std::max(0, int(message_.GroupSize)));
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    top->addWidget(progressBar_);

    // A run over several connections: one row per connection with what it
    // does; the counters below are the totals.
    const int n = std::clamp(message_.Connections, 1, 16);
    connectionLines_ = new QListWidget;
    connectionLines_->setObjectName(QStringLiteral("lstConnections"));
    connectionLines_->setUniformItemSizes(true);
    connectionLines_->setFocusPolicy(Qt::NoFocus);
    connectionLines_->setSelectionMode(QAbstractItemView::NoSelection);
    connectionLines_->setFlow(QListView::TopToBottom);
    for (int i = 1; i <= n; ++i)
        connectionLines_->addItem(QStringLiteral("Connection ") + QString::number(i) +
                                  QStringLiteral(": Waiting"));
    // At most 8 rows are shown at once; for example, 12 connections show 8 rows and scroll the
    // rest.
    const int rows = std::min(n, 8);
    connectionLines_->setFixedHeight(connectionLines_->sizeHintForRow(0) * rows +
                                     2 * connectionLines_->frameWidth() + 2);
    auto* connectionsCaption = new QLabel(QStringLiteral("Connections:"));
    // With a single connection the whole block is hidden and only the totals remain.
    connectionsCaption->setVisible(n > 1);
    connectionLines_->setVisible(n > 1);
    top->addWidget(connectionsCaption);
    top->addWidget(connectionLines_);

    auto* middle = new QHBoxLayout;
    auto* grid = new QGridLayout;
    sentToLabel_ = Counter(grid, 0, QStringLiteral("Sent To:"), "lblSentTo");
    excludedLabel_ = Counter(grid, 1, QStringLiteral("Excluded:"), "lblExcluded");
    filteredLabel_ = Counter(grid, 2, QStringLiteral("Filtered:"), "lblFiltered");
    errorsLabel_ = Counter(grid, 3, QStringLiteral("Errors:"), "lblError");
    grid->addWidget(new QLabel(QStringLiteral("Time:")), 4, 0);
    elapsedLabel_ = new QLabel(QStringLiteral("00:00:00"));
    elapsedLabel_->setObjectName(QStringLiteral("label_time_online"));
    grid->addWidget(elapsedLabel_, 4, 1);
    grid->setRowStretch(5, 1);
    middle->addLayout(grid);

    auto* sessionBox = new QVBoxLayout;
    sessionBox->addWidget(new QLabel(QStringLiteral("Session details:")));
    sessionLines_ = new QListWidget;
    sessionLines_->setObjectName(QStringLiteral("lstSession"));
    sessionLines_->setStyleSheet(
        QStringLiteral("QListWidget { background: black; color: #e0ffff; }"));
    sessionLines_->setUniformItemSizes(true);
    sessionLines_->setMinimumWidth(380);
    sessionBox->addWidget(sessionLines_);
    middle->addLayout(sessionBox, 1);
    top->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    auto* banner = new QFrame;  // the sponsor banner area
    banner->setObjectName(QStringLiteral("picBanner"));
    banner->setFixedSize(468, 60);
    banner->setFrameShape(QFrame::StyledPanel);
    bottom->addWidget(banner);
    bottom->addStretch();
    stopButton_ = new QPushButton(QStringLiteral("Stop Sending"));
    stopButton_->setObjectName(QStringLiteral("cmdCancel"));
    bottom->addWidget(stopButton_);
    top->addLayout(bottom);
    connect(stopButton_, &QPushButton::clicked, this, [this] { OnStop(); });

    elapsedTimer_ = new QTimer(this);
    elapsedTimer_->setInterval(1000);
    connect(elapsedTimer_, &QTimer::timeout, this, [this] { TickElapsed(); });

    resize(760, 480);
    // A copy of the environment is kept before env is moved into SendRun. Every rerun in RunSend
    // starts from this copy plus only its own change.
    env_ = env;
    run_ = std::make_unique<SendRun>(message_, *this, std::move(env));
}

SendingWindow::~SendingWindow() = default;

// Looks the label up by object name, such as "lblSentTo". An unknown name gives an empty string.
QString SendingWindow::CounterText(const char* name) const {
    const auto* l = findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QString();
}

SendingOutcome SendingWindow::RunSend() {
    // The busy pointer is set around one event pass so the window paints before Run() takes over
    // the thread.
    show();
    BusyPointer(true);
    QCoreApplication::processEvents();
    BusyPointer(false);
    if (beforeRun_) beforeRun_();
    bool completed = false;
    // The first pass through the loop always overwrites last.
    RunState last = RunState::StoppedByError;
    for (;;) {
        const RunState state = RunOnce();
        // completed sticks once any pass completes: for example, a completed run followed by a
        // resend the user stopped still returns Completed.
        completed = completed || state == RunState::Completed;
        last = state;

        ResultsInfo info;
        info.groupName = message_.GroupName;
        info.groupSize = message_.GroupSize;
        info.partial = message_.PartialSend;
        info.partialStart = message_.PartialStart;
        info.partialEnd = message_.PartialEnd;
        info.state = state;
        info.counters = run_->Counters();
        info.timeText = elapsedLabel_->text();
        info.logFolder = run_->LogFolderPath();
        info.journalPath = run_->JournalPath();
        QSet<QString> resend;
        bool resume = false;
        // With a presenter no dialog runs, resend and resume stay empty, and the loop ends after
        // one run.
        if (presenter_) {
            presenter_(info);
        } else {
            SendResultsWindow results(info, this);
            const int answer = results.exec();
            if (answer == SendResultsWindow::kResend) resend = results.ResendRecipients();
            resume = answer == SendResultsWindow::kResume;
            repaint();
        }
        // A plain Close, or a presenter, ends the loop.
        if (resend.isEmpty() && !resume) break;
        // The same message once more: to exactly those recipients, or on
        // from where the run ended.
        RunEnvironment env = env_;
        // The block list is removed from the shared message itself, so it also stays off for every
        // later pass.
        if (resume) {
            env.resume = true;
            message_.BlockListOn = false;
            message_.BlockFile.clear();
        } else {
            env.onlyRecipients = std::move(resend);
        }
        run_ = std::make_unique<SendRun>(message_, *this, std::move(env));
        // Zeroed counters with the group size as total reset the display before the next run
        // starts.
        RunCounters fresh;
        fresh.total = message_.GroupSize;
        Counters(fresh);
        // OnStop disables the button when a stop is confirmed, so each new run turns it back on.
        stopButton_->setEnabled(true);
    }
    hide();
    if (completed) return SendingOutcome::Completed;
    // Nothing completed: a user stop gives Stopped, and any other final state gives Failed.
    return last == RunState::StoppedByUser ? SendingOutcome::Stopped : SendingOutcome::Failed;
}

RunState SendingWindow::RunOnce() {
    // Any stop request left over from an earlier pass is cleared first, so a new run does not end
    // at once.
    elapsedLabel_->setText(QStringLiteral("00:00:00"));
    run_->ClearStop();
    setWindowTitle(QStringLiteral("Sending to: ") + message_.GroupName);
    running_ = true;
    const RunState state = run_->Run();
    running_ = false;
    // BusyPointer(false) clears busy_, so the loop makes at most one pass and only undoes a busy
    // cursor the run left behind.
    elapsedTimer_->stop();
    while (busy_) BusyPointer(false);
    // A certificate is offered only after a stop by error. A Yes takes effect in the next run, not
    // this one.
    if (state == RunState::StoppedByError) OfferCertificate();
    return state;
}

void SendingWindow::OnStop() {
    // Clicks outside a run do nothing. This handler is reached during a run only when Pump
    // processes events.
    if (!running_) return;
    // The question holds the run up: a message it built goes out first.
    run_->SendHeldData();
    const auto answer = core::ui::CurrentPrompter().Ask(
        this, QMessageBox::Question, QStringLiteral("Are you sure you wish to Stop Sending?"),
        QMessageBox::Yes | QMessageBox::No);
    // Yes asks the run to stop and locks the button. No clears the request so the run goes on.
    if (answer == QMessageBox::Yes) {
        setWindowTitle(QStringLiteral("Stopping ..."));
        stopButton_->setEnabled(false);
        run_->StopSending();
    } else {
        run_->ClearStop();
    }
}

// The run stopped on a certificate that failed verification: the user may
// trust it for that server, so the next run connects. Nothing is trusted
// without a Yes.
void SendingWindow::OfferCertificate() {
    const mail::RejectedCertificate& c = run_->RejectedCertificate();
    // A null certificate means the error had another cause, so nothing is asked.
    if (c.IsNull()) return;
    if (!AskYesNo(TrustCertificateQuestion(c))) return;
    QString error;
    if (!run_->AcceptRejectedCertificate(&error)) ShowError(error);
}

void SendingWindow::TickElapsed() {
    // Example: a start at 86390 (23:59:50) and a clock at 10 give -86380, and adding one day of
    // 86400 seconds gives 20. Only one pass over midnight is corrected.
    int seconds = clock_() - startSeconds_;
    if (seconds < 0) seconds += 86400;  // the clock has passed midnight
    elapsedLabel_->setText(core::FormatDuration(seconds));
}

void SendingWindow::AddLine(const QString& line) {
    if (sessionLines_->count() > kSessionListCap) sessionLines_->clear();
    sessionLines_->addItem(line);
    sessionLines_->scrollToBottom();
}

// Session lines and list lines share one list and one cap.
void SendingWindow::SessionLine(const QString& line) {
    AddLine(line);
}
void SendingWindow::ListLine(const QString& line) {
    AddLine(line);
}
void SendingWindow::Status(const QString& text) {
    statusLabel_->setText(text);
}
void SendingWindow::ModeLabel(const QString& text) {
    modeLabel_->setText(text);
}
void SendingWindow::PartialLabel(const QString& text) {
    partialLabel_->setText(text);
}

void SendingWindow::Counters(const RunCounters& c) {
    positionLabel_->setText(QString::number(c.position) + QStringLiteral(" of ") +
                            QString::number(c.total));
    // The range is reset only when the total changes. The bar is clamped, so position 105 of 100
    // fills it while the label reads "105 of 100".
    if (progressBar_->maximum() != c.total) progressBar_->setRange(0, int(c.total));
    progressBar_->setValue(int(std::min(c.position, c.total)));
    sentToLabel_->setText(QString::number(c.sentTo));
    excludedLabel_->setText(QString::number(c.excluded));
    filteredLabel_->setText(QString::number(c.filtered));
    errorsLabel_->setText(QString::number(c.errors));
}

void SendingWindow::ElapsedTimer(bool running) {
    if (running) {
        // The origin is taken only when the timer is idle and a run exists, so repeated start
        // calls during a run keep the first start time.
        if (!elapsedTimer_->isActive() && run_) startSeconds_ = run_->StartSeconds();
        elapsedTimer_->start();
    } else {
        elapsedTimer_->stop();
    }
}

void SendingWindow::BusyPointer(bool busy) {
    // busy_ records whether an override cursor is pushed. Repeated equal calls are ignored, so
    // each push is matched by exactly one restore.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Processes all pending events, including Stop clicks, which then reach OnStop while Run() is
// still on the stack.
void SendingWindow::Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool SendingWindow::AskYesNo(const QString& text) {
    return core::ui::CurrentPrompter().Ask(this, QMessageBox::Question, text,
                                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void SendingWindow::ConnectionState(int connection, const QString& text) {
    // Connection numbers start at 1. A number outside the rows built in the constructor is
    // ignored.
    QListWidgetItem* row = connectionLines_->item(connection - 1);
    if (!row) return;
    row->setText(QStringLiteral("Connection ") + QString::number(connection) +
                 QStringLiteral(": ") + text);
}

void SendingWindow::ShowError(const QString& text) {
    core::ui::CurrentPrompter().Error(this, text);
}

void SendingWindow::closeEvent(QCloseEvent* e) {
    if (running_) {
        e->ignore();  // no close box: only Stop Sending ends a run
        return;
    }
    QDialog::closeEvent(e);
}

void SendingWindow::reject() {
    if (!running_) QDialog::reject();  // Escape does not end a run
}

}  // namespace sendrun::ui
