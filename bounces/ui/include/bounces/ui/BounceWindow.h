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

    QTableWidget* Table() const { return table_; }
    QString StatusText() const;
    QLineEdit* ServerBox() const { return server_; }
    QLineEdit* PortBox() const { return port_; }
    QLineEdit* UserBox() const { return user_; }
    QLineEdit* PasswordBox() const { return password_; }
    QCheckBox* Pop3sBox() const { return pop3s_; }
    QCheckBox* DeleteBox() const { return delete_; }

  private:
    BounceRunResult PopCheck(const MailboxAccount& account, const BounceRunOptions& options);

    QString folder_;
    Checker checker_;
    BounceRunResult last_;
    QLineEdit* server_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* pop3s_ = nullptr;
    QCheckBox* delete_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* save_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace bounces::ui
