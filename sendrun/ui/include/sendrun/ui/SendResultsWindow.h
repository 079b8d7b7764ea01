// The Send Results window ("Send Results & Log Files"): the group, its size,
// how the run ended, the counters and the five logs with "View" and
// "Save As", and "Resend to failed..." for the recipients whose message the
// run's delivery journal shows as a temporary failure or a lost connection.
#pragma once

#include <QDialog>
#include <QSet>
#include <functional>

#include "sendrun/ui/SendingWindow.h"

class QListWidget;
class QLabel;
class QPushButton;

namespace sendrun::ui {

class SendResultsWindow : public QDialog {
    Q_OBJECT
  public:
    // exec()'s result after "Resend to failed..." was confirmed.
    static constexpr int kResend = 2;
    // exec()'s result after "Resume": the run continues where it ended.
    static constexpr int kResume = 3;

    // Reads the journal named in `info` for the resend.
    explicit SendResultsWindow(const ResultsInfo& info, QWidget* parent = nullptr);

    QString StatusText() const;
    QListWidget* LogList() const { return logList_; }
    // The path of the log selected in the list.
    QString SelectedLogPath() const;
    void View();
    void SaveAs();
    // "Resend to failed...": asks (Yes/No) whether to mail the recipients
    // again; Yes closes the window with kResend.
    void ResendToFailed();
    QPushButton* ResendButton() const { return resendButton_; }
    // "Resume" (a run that did not complete): continues it in the sending
    // window, skipping everyone it mailed.
    QPushButton* ResumeButton() const { return resumeButton_; }
    // The lower-cased addresses a resend mails (empty: the button is off).
    const QSet<QString>& ResendRecipients() const { return resendRecipients_; }

  private:
    ResultsInfo info_;
    QLabel* statusLabel_ = nullptr;
    QListWidget* logList_ = nullptr;  // this run's logs, then the earlier runs' copies
    QPushButton* resendButton_ = nullptr;
    QPushButton* resumeButton_ = nullptr;
    QSet<QString> resendRecipients_;
};

}  // namespace sendrun::ui
