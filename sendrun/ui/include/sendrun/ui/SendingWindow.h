// The sending window: runs one send run and shows its progress (status line,
// mode, partial-send note, position with a progress bar, the four counters,
// the elapsed time and the session list), with "Stop Sending". Thin: the run
// is sendrun::SendRun; this window only shows what it reports.
#pragma once

#include <QDialog>
#include <QTime>
#include <functional>

#include "sendrun/SendRun.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace sendrun::ui {

// What the Send Results window shows.
struct ResultsInfo {
    QString groupName;
    qint64 groupSize = 0;
    bool partial = false;
    qint64 partialStart = 0, partialEnd = 0;
    RunState state = RunState::StoppedByError;
    RunCounters counters;
    QString timeText;
    QString logFolder;
    // The run's delivery journal; "" for none. Its temporary failures and lost
    // connections are what "Resend to failed..." mails again.
    QString journalPath;
};

class SendingWindow : public QDialog, public RunObserver {
    Q_OBJECT
  public:
    SendingWindow(mail::OutboundMessage& message, RunEnvironment env, QWidget* parent = nullptr);
    ~SendingWindow() override;

    // Window activation: runs the send run, shows the results, closes the
    // window. Returns the main window's marker: "SUCCESS" after a completed
    // run, "CANCEL" otherwise. A run stopped by a server certificate that
    // failed verification first asks (Yes/No) whether to trust it for that
    // server; Yes saves it for the next run. "Resend to failed..." in the Send
    // Results window runs the same message again, in this window, to the
    // recipients it names, then shows that run's results; "SUCCESS" when any
    // of the runs completed.
    QString RunSend();

    // Shows the results; the default opens the modal Send Results window.
    void SetResultsPresenter(std::function<void(const ResultsInfo&)> presenter) {
        presenter_ = std::move(presenter);
    }
    // Runs once the window shows, before the run begins (the newsletter
    // offer).
    void SetBeforeRun(std::function<void()> step) { beforeRun_ = std::move(step); }
    // The seconds since midnight of "now" (tests move the clock).
    void SetClock(std::function<int()> clock) { clock_ = std::move(clock); }

    // For tests and screenshots.
    QListWidget* SessionList() const { return session_; }
    QPushButton* StopButton() const { return cmdCancel_; }
    QString CounterText(const char* name) const;
    SendRun* Run() const { return run_.get(); }
    // One tick of the elapsed-time display.
    void TickElapsed();

    // RunObserver
    void SessionLine(const QString& line) override;
    void ListLine(const QString& line) override;
    void Status(const QString& text) override;
    void ModeLabel(const QString& text) override;
    void PartialLabel(const QString& text) override;
    void Counters(const RunCounters& c) override;
    void ElapsedTimer(bool running) override;
    void BusyPointer(bool busy) override;
    void Pump() override;
    bool AskYesNo(const QString& text) override;
    void ShowError(const QString& text) override;
    void ConnectionState(int connection, const QString& text) override;
    // The connections' list (shown for a run over several connections).
    QListWidget* ConnectionList() const { return connections_; }

  protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

  private:
    RunState RunOnce();
    void OnStop();
    void OfferCertificate();
    void AddLine(const QString& line);

    mail::OutboundMessage& m_;
    RunEnvironment env_;  // as given, for a resend
    std::unique_ptr<SendRun> run_;
    std::function<void(const ResultsInfo&)> presenter_;
    std::function<int()> clock_;
    std::function<void()> beforeRun_;
    bool running_ = false;
    bool busy_ = false;
    int startSeconds_ = 0;
    QTimer* online_ = nullptr;
    QLabel* lblCommand_ = nullptr;
    QLabel* lblMode_ = nullptr;
    QLabel* lblPS_ = nullptr;
    QLabel* lblCount_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* lblSentTo_ = nullptr;
    QLabel* lblExcluded_ = nullptr;
    QLabel* lblFiltered_ = nullptr;
    QLabel* lblError_ = nullptr;
    QLabel* labelTimeOnline_ = nullptr;
    QListWidget* session_ = nullptr;
    QListWidget* connections_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

}  // namespace sendrun::ui
