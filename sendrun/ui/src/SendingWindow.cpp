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
constexpr int kSessionListCap = 1000;

QLabel* Counter(QGridLayout* grid, int row, const QString& caption, const char* name) {
    grid->addWidget(new QLabel(caption), row, 0);
    auto* value = new QLabel(QStringLiteral("0"));
    value->setObjectName(QString::fromLatin1(name));
    grid->addWidget(value, row, 1);
    return value;
}
}  // namespace

SendingWindow::SendingWindow(mail::OutboundMessage& message, RunEnvironment env, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_(message) {
    setWindowTitle(QStringLiteral("Sending ..."));
    setModal(true);
    clock_ = env.secondsSinceMidnight ? env.secondsSinceMidnight : [] {
        return QTime::currentTime().msecsSinceStartOfDay() / 1000;
    };

    auto* top = new QVBoxLayout(this);
    lblCommand_ = new QLabel;
    lblCommand_->setObjectName(QStringLiteral("lblCommand"));
    lblCommand_->setFrameShape(QFrame::StyledPanel);
    top->addWidget(lblCommand_);
    auto* modeRow = new QHBoxLayout;
    lblMode_ = new QLabel;
    lblMode_->setObjectName(QStringLiteral("lblMode"));
    lblPS_ = new QLabel;
    lblPS_->setObjectName(QStringLiteral("lblPS"));
    modeRow->addWidget(lblMode_);
    modeRow->addStretch();
    modeRow->addWidget(lblPS_);
    top->addLayout(modeRow);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(new QLabel(QStringLiteral("Distribution Progress:")));
    lblCount_ = new QLabel(QStringLiteral("0 of ") + QString::number(m_.GroupSize));
    lblCount_->setObjectName(QStringLiteral("lblCount"));
    progressRow->addStretch();
    progressRow->addWidget(lblCount_);
    top->addLayout(progressRow);
    progress_ = new QProgressBar;
    progress_->setRange(0, std::max(0, int(m_.GroupSize)));
    progress_->setValue(0);
    progress_->setTextVisible(false);
    top->addWidget(progress_);

    // A run over several connections: one row per connection with what it
    // does; the counters below are the totals.
    const int n = std::clamp(m_.Connections, 1, 16);
    connections_ = new QListWidget;
    connections_->setObjectName(QStringLiteral("lstConnections"));
    connections_->setUniformItemSizes(true);
    connections_->setFocusPolicy(Qt::NoFocus);
    connections_->setSelectionMode(QAbstractItemView::NoSelection);
    connections_->setFlow(QListView::TopToBottom);
    for (int i = 1; i <= n; ++i)
        connections_->addItem(QStringLiteral("Connection ") + QString::number(i) +
                              QStringLiteral(": Waiting"));
    const int rows = std::min(n, 8);
    connections_->setFixedHeight(connections_->sizeHintForRow(0) * rows +
                                 2 * connections_->frameWidth() + 2);
    auto* connectionsCaption = new QLabel(QStringLiteral("Connections:"));
    connectionsCaption->setVisible(n > 1);
    connections_->setVisible(n > 1);
    top->addWidget(connectionsCaption);
    top->addWidget(connections_);

    auto* middle = new QHBoxLayout;
    auto* grid = new QGridLayout;
    lblSentTo_ = Counter(grid, 0, QStringLiteral("Sent To:"), "lblSentTo");
    lblExcluded_ = Counter(grid, 1, QStringLiteral("Excluded:"), "lblExcluded");
    lblFiltered_ = Counter(grid, 2, QStringLiteral("Filtered:"), "lblFiltered");
    lblError_ = Counter(grid, 3, QStringLiteral("Errors:"), "lblError");
    grid->addWidget(new QLabel(QStringLiteral("Time:")), 4, 0);
    labelTimeOnline_ = new QLabel(QStringLiteral("00:00:00"));
    labelTimeOnline_->setObjectName(QStringLiteral("label_time_online"));
    grid->addWidget(labelTimeOnline_, 4, 1);
    grid->setRowStretch(5, 1);
    middle->addLayout(grid);

    auto* sessionBox = new QVBoxLayout;
    sessionBox->addWidget(new QLabel(QStringLiteral("Session details:")));
    session_ = new QListWidget;
    session_->setObjectName(QStringLiteral("lstSession"));
    session_->setStyleSheet(QStringLiteral("QListWidget { background: black; color: #e0ffff; }"));
    session_->setUniformItemSizes(true);
    session_->setMinimumWidth(380);
    sessionBox->addWidget(session_);
    middle->addLayout(sessionBox, 1);
    top->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    auto* banner = new QFrame;  // the sponsor banner area
    banner->setObjectName(QStringLiteral("picBanner"));
    banner->setFixedSize(468, 60);
    banner->setFrameShape(QFrame::StyledPanel);
    bottom->addWidget(banner);
    bottom->addStretch();
    cmdCancel_ = new QPushButton(QStringLiteral("Stop Sending"));
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    bottom->addWidget(cmdCancel_);
    top->addLayout(bottom);
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { OnStop(); });

    online_ = new QTimer(this);
    online_->setInterval(1000);
    connect(online_, &QTimer::timeout, this, [this] { TickElapsed(); });

    resize(760, 480);
    env_ = env;
    run_ = std::make_unique<SendRun>(m_, *this, std::move(env));
}

SendingWindow::~SendingWindow() = default;

QString SendingWindow::CounterText(const char* name) const {
    const auto* l = findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QString();
}

QString SendingWindow::RunSend() {
    show();
    BusyPointer(true);
    QCoreApplication::processEvents();
    BusyPointer(false);
    if (beforeRun_) beforeRun_();
    bool completed = false;
    for (;;) {
        const RunState state = RunOnce();
        completed = completed || state == RunState::Completed;

        ResultsInfo info;
        info.groupName = m_.GroupName;
        info.groupSize = m_.GroupSize;
        info.partial = m_.PartialSend;
        info.partialStart = m_.PartialStart;
        info.partialEnd = m_.PartialEnd;
        info.state = state;
        info.counters = run_->Counters();
        info.timeText = labelTimeOnline_->text();
        info.logFolder = run_->LogFolderPath();
        info.journalPath = run_->JournalPath();
        QSet<QString> resend;
        if (presenter_) {
            presenter_(info);
        } else {
            SendResultsWindow results(info, this);
            if (results.exec() == SendResultsWindow::kResend) resend = results.ResendRecipients();
            repaint();
        }
        if (resend.isEmpty()) break;
        // The same message once more, to exactly those recipients.
        RunEnvironment env = env_;
        env.onlyRecipients = std::move(resend);
        run_ = std::make_unique<SendRun>(m_, *this, std::move(env));
        RunCounters fresh;
        fresh.total = m_.GroupSize;
        Counters(fresh);
        cmdCancel_->setEnabled(true);
    }
    hide();
    return completed ? QStringLiteral("SUCCESS") : QStringLiteral("CANCEL");
}

RunState SendingWindow::RunOnce() {
    labelTimeOnline_->setText(QStringLiteral("00:00:00"));
    run_->ClearStop();
    setWindowTitle(QStringLiteral("Sending to: ") + m_.GroupName);
    running_ = true;
    const RunState state = run_->Run();
    running_ = false;
    online_->stop();
    while (busy_) BusyPointer(false);
    if (state == RunState::StoppedByError) OfferCertificate();
    return state;
}

void SendingWindow::OnStop() {
    if (!running_) return;
    // The question holds the run up: a message it built goes out first.
    run_->SendHeldData();
    const auto answer = core::ui::CurrentPrompter().Ask(
        this, QMessageBox::Question, QStringLiteral("Are you sure you wish to Stop Sending?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        setWindowTitle(QStringLiteral("Stopping ..."));
        cmdCancel_->setEnabled(false);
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
    if (c.IsNull()) return;
    if (!AskYesNo(TrustCertificateQuestion(c))) return;
    QString error;
    if (!run_->AcceptRejectedCertificate(&error)) ShowError(error);
}

void SendingWindow::TickElapsed() {
    int seconds = clock_() - startSeconds_;
    if (seconds < 0) seconds += 86400;  // the clock has passed midnight
    labelTimeOnline_->setText(core::FormatDuration(seconds));
}

void SendingWindow::AddLine(const QString& line) {
    if (session_->count() > kSessionListCap) session_->clear();
    session_->addItem(line);
    session_->scrollToBottom();
}

void SendingWindow::SessionLine(const QString& line) {
    AddLine(line);
}
void SendingWindow::ListLine(const QString& line) {
    AddLine(line);
}
void SendingWindow::Status(const QString& text) {
    lblCommand_->setText(text);
}
void SendingWindow::ModeLabel(const QString& text) {
    lblMode_->setText(text);
}
void SendingWindow::PartialLabel(const QString& text) {
    lblPS_->setText(text);
}

void SendingWindow::Counters(const RunCounters& c) {
    lblCount_->setText(QString::number(c.position) + QStringLiteral(" of ") +
                       QString::number(c.total));
    if (progress_->maximum() != c.total) progress_->setRange(0, int(c.total));
    progress_->setValue(int(std::min(c.position, c.total)));
    lblSentTo_->setText(QString::number(c.sentTo));
    lblExcluded_->setText(QString::number(c.excluded));
    lblFiltered_->setText(QString::number(c.filtered));
    lblError_->setText(QString::number(c.errors));
}

void SendingWindow::ElapsedTimer(bool running) {
    if (running) {
        if (!online_->isActive() && run_) startSeconds_ = run_->StartSeconds();
        online_->start();
    } else {
        online_->stop();
    }
}

void SendingWindow::BusyPointer(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void SendingWindow::Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool SendingWindow::AskYesNo(const QString& text) {
    return core::ui::CurrentPrompter().Ask(this, QMessageBox::Question, text,
                                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void SendingWindow::ConnectionState(int connection, const QString& text) {
    QListWidgetItem* row = connections_->item(connection - 1);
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
