// The composer's Send command: the checks, the outbound message filled from
// the settings, the composer and the group's identity, the Prepare to Send
// dialog, the sending window, and the archive of a completed run.
#pragma once

#include <QObject>
#include <functional>

#include "prepare/ui/frmAdvSend.h"
#include "sending/OutboundMessage.h"
#include "sendrun/SendRun.h"

namespace shell::ui {
class MainWindow;
}
namespace messages::ui {
class Composer;
}
namespace sendrun::ui {
class SendingWindow;
}

namespace prepare::ui {

struct PrepareHooks {
    // The run's environment (default: the real clock and pauses in the data folder).
    std::function<sendrun::RunEnvironment()> environment;
    // Shows the dialog modally and returns when it has closed (tests drive it).
    std::function<void(frmAdvSend&)> runDialog;
    // Set up the sending window before the run (tests replace the results window).
    std::function<void(sendrun::ui::SendingWindow&)> configureSending;
    AdvSendHooks dialog;
};

class PrepareToSend : public QObject {
    Q_OBJECT
  public:
    PrepareToSend(shell::ui::MainWindow& window, messages::ui::Composer& composer);

    // The Send command. Returns the marker it ended with ("SUCCESS" after a
    // completed run).
    QString Send();

    sending::OutboundMessage& Message() { return m_; }
    PrepareHooks& Hooks() { return hooks_; }

  private:
    bool IdentityOrAsk();
    QString PrepareAndRun();

    shell::ui::MainWindow& w_;
    messages::ui::Composer& c_;
    sending::OutboundMessage m_;
    PrepareHooks hooks_;
};

// Registers the Send command ("ID_Send", the action panel) with the window.
PrepareToSend& WirePrepare(shell::ui::MainWindow& window, messages::ui::Composer& composer);

}  // namespace prepare::ui
