// The "Bounces and Unsubscribes" window (Tools menu): the bounce mailbox
// account, "Check Mailbox", and the report of the latest check, one row per
// address with its reason, group, what was done and the source message.
// The check itself is CheckBounceMailbox, the road "flockpost-cli bounces"
// takes too.
#pragma once

#include <QDialog>
#include <functional>

#include "bounces/Pop3Mailbox.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace bounces::ui {

// Runs one check; the default logs in over POP3 with the certificates the
// user accepted, asks about one that fails verification, and retries once.
using Checker = std::function<BounceRunResult(const MailboxAccount&, const BounceRunOptions&)>;

class BounceWindow : public QDialog {
    Q_OBJECT
  public:
    // `dataFolder` ends in "/". The account fields start from the settings
    // record, which "Check Mailbox" updates.
    explicit BounceWindow(const QString& dataFolder, QWidget* parent = nullptr);

    void SetChecker(Checker checker) { checker_ = std::move(checker); }

    // Takes the account into the settings record, runs the check, writes the
    // report to "Logs/bounces.csv" and shows it.
    void CheckMailbox();
    void SaveReport();
    // Shows a check's result (rows, summary and the messages skipped).
    void ShowResult(const BounceRunResult& result);

    QTableWidget* Table() const { return reportTable_; }
    QString StatusText() const;
    QLineEdit* ServerBox() const { return serverBox_; }
    QLineEdit* PortBox() const { return portBox_; }
    QLineEdit* UserBox() const { return userBox_; }
    QLineEdit* PasswordBox() const { return passwordBox_; }
    QCheckBox* Pop3sBox() const { return pop3sBox_; }
    QCheckBox* DeleteBox() const { return deleteBox_; }

  private:
    BounceRunResult PopCheck(const MailboxAccount& account, const BounceRunOptions& options);

    QString folder_;
    Checker checker_;
    BounceRunResult last_;
    QLineEdit* serverBox_ = nullptr;
    QLineEdit* portBox_ = nullptr;
    QLineEdit* userBox_ = nullptr;
    QLineEdit* passwordBox_ = nullptr;
    QCheckBox* pop3sBox_ = nullptr;
    QCheckBox* deleteBox_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QTableWidget* reportTable_ = nullptr;
    QLabel* statusLabel_ = nullptr;
};

}  // namespace bounces::ui
