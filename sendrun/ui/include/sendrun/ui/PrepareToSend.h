// The composer's Send command: the checks, the outbound message filled from
// the settings, the composer's draft and the group's identity, the Prepare to
// Send dialog, the sending window, and the archive of a completed run.
#pragma once

#include <QObject>
#include <functional>

#include "mail/OutboundMessage.h"
#include "sendrun/SendRun.h"
#include "sendrun/ui/frmAdvSend.h"

namespace messages::ui {
class Composer;
}

namespace sendrun::ui {

class SendingWindow;

// How the Send command ended.
enum class SendResult {
    Sent,       // a run completed; the message went to the sent-messages archive
    Cancelled,  // a check, a question or the dialog ended it before any run
    Stopped,    // the user stopped the run (Stop Sending), and no run completed
    Failed,     // an error ended it: preparing the message or the run failed
};

struct PrepareHooks {
    // The run's environment (default: the real clock and pauses in the data folder).
    std::function<sendrun::RunEnvironment()> environment;
    // Shows the dialog modally and returns when it has closed (tests drive it).
    std::function<void(frmAdvSend&)> runDialog;
    // Set up the sending window before the run (tests replace the results window).
    std::function<void(sendrun::ui::SendingWindow&)> configureSending;
    AdvSendHooks dialog;
};

// What the Send command needs of the rest of the program.
struct SendServices {
    // Closes the group table the main window holds open.
    std::function<void()> closeDatabase;
    // The E-mail server setup, modally; false when it was cancelled.
    std::function<bool()> serverSetup;
    // The identification settings, modally.
    std::function<void()> identitySetup;
};

class PrepareToSend : public QObject {
    Q_OBJECT
  public:
    PrepareToSend(messages::ui::Composer& composer, SendServices services, QObject* parent);

    // The Send command on the composer's draft.
    SendResult Send();

    // The record of the last Send.
    mail::OutboundMessage& Message() { return m_; }
    PrepareHooks& Hooks() { return hooks_; }

  private:
    bool IdentityOrAsk();
    SendResult PrepareAndRun();

    void CloseDatabase();

    messages::ui::Composer& c_;
    SendServices services_;
    QWidget* w_;  // the composer's window: the parent of every dialog
    mail::OutboundMessage m_;
    PrepareHooks hooks_;
};

}  // namespace sendrun::ui
