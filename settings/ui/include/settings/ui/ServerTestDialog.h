// "Test connection": runs the server check on a worker thread so the window
// stays usable, shows each report line as it arrives, and stops the check
// on "&Cancel". The button reads "&Close" once the check has ended.
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>

#include "mail/MailConnection.h"
#include "mail/OutboundMessage.h"
#include "mail/ServerCheck.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QThread;

namespace settings::ui {

class ServerTestDialog : public QDialog {
    Q_OBJECT
  public:
    // `certificateFile`: the accepted certificates ("certificates.dat").
    // The check starts when the dialog is shown.
    ServerTestDialog(mail::SendSettings settings, const QString& certificateFile,
                     QWidget* parent = nullptr);
    ~ServerTestDialog() override;

    // Starts the check now (showing the dialog does the same).
    void Start();
    bool Running() const { return running_; }
    const mail::ServerCheckResult& Result() const { return result_; }
    // Extra authorities trusted for this check (tests).
    void SetExtraAuthorities(const QList<QSslCertificate>& certs) { extraCa_ = certs; }

    QPlainTextEdit* report = nullptr;
    QLabel* status = nullptr;
    QPushButton* cmdCancel = nullptr;

  signals:
    void Finished();

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

  private:
    void OnLine(const QString& line);
    void OnDone();

    mail::SendSettings settings_;
    mail::FingerprintStore trust_;
    QList<QSslCertificate> extraCa_;
    std::atomic<bool> stop_{false};
    QThread* thread_ = nullptr;
    bool running_ = false;
    bool started_ = false;
    mail::ServerCheckResult result_;
};

}  // namespace settings::ui
