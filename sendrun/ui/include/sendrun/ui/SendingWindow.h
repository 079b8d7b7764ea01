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

// How the sending window's runs ended.
enum class SendingOutcome {
    Completed,  // a run went to its end (the first one or a resend)
    Stopped,    // the user stopped it, and no run completed
    Failed,     // an error stopped it (a server certificate that failed
                // verification, a lost server), and no run completed
};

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
    // window, and says how the run ended. A run stopped by a server
    // certificate that failed verification first asks (Yes/No) whether to
    // trust it for that server; Yes saves it for the next run. "Resend to
    // failed..." in the Send Results window runs the same message again, in
    // this window, to the recipients it names, then shows that run's results;
    // Completed when any of the runs completed, else how the last one ended.
    SendingOutcome RunSend();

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
    QListWidget* SessionList() const { return sessionLines_; }
    QPushButton* StopButton() const { return stopButton_; }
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
    QListWidget* ConnectionList() const { return connectionLines_; }

  protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

  private:
    RunState RunOnce();
    void OnStop();
    void OfferCertificate();
    void AddLine(const QString& line);

    mail::OutboundMessage& message_;
    RunEnvironment env_;  // as given, for a resend
    std::unique_ptr<SendRun> run_;
    std::function<void(const ResultsInfo&)> presenter_;
    std::function<int()> clock_;
    std::function<void()> beforeRun_;
    bool running_ = false;
    bool busy_ = false;
    int startSeconds_ = 0;
    QTimer* elapsedTimer_ = nullptr;       // ticks the elapsed time once a second
    QLabel* statusLabel_ = nullptr;        // what the run does now
    QLabel* modeLabel_ = nullptr;          // personal or bulk
    QLabel* partialLabel_ = nullptr;       // the partial-send window
    QLabel* positionLabel_ = nullptr;      // "12 of 30"
    QProgressBar* progressBar_ = nullptr;  // the same as a bar
    QLabel* sentToLabel_ = nullptr;
    QLabel* excludedLabel_ = nullptr;
    QLabel* filteredLabel_ = nullptr;
    QLabel* errorsLabel_ = nullptr;
    QLabel* elapsedLabel_ = nullptr;  // "00:01:05"
    QListWidget* sessionLines_ = nullptr;
    QListWidget* connectionLines_ = nullptr;  // one row per connection
    QPushButton* stopButton_ = nullptr;       // "Stop Sending"
};

}  // namespace sendrun::ui
