/*
 * Runs the composer's Send command. The main window's group table is closed, a fixed series of
 * checks and questions runs on the draft, and the record m_ is filled from the settings, the
 * sender identity and the draft. Then the Prepare to Send dialog runs and, after its Send, the
 * sending window. Every early exit returns Cancelled, and any std::exception on the way returns
 * Failed after a "Send Error". The table is closed again after the dialog and after the run, and
 * only a completed run archives the draft and clears the composer's modified state.
 */
#include "sendrun/ui/PrepareToSend.h"

#include "core/ErrorLine.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>

#include "core/ProgramFolder.h"
#include "core/ui/Prompter.h"
#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "messages/Draft.h"
#include "messages/ui/Composer.h"
#include "sendrun/Prepare.h"
#include "sendrun/SettingsFill.h"
#include "sendrun/ui/SendingWindow.h"
#include "settings/AppSettings.h"

namespace sendrun::ui {

namespace {
core::ui::Prompter& P() {
    return core::ui::CurrentPrompter();
}
}  // namespace

// The default hooks build the environment from the program folder and run the dialog modally. The
// dialog's server step calls the serverSetup service, and counts as done (true) when there is
// none.
PrepareToSend::PrepareToSend(messages::ui::Composer& c, SendServices services, QObject* parent)
    : QObject(parent), c_(c), services_(std::move(services)), w_(c.Controls().window) {
    setObjectName(QStringLiteral("PrepareToSend"));
    hooks_.environment = [] { return sendrun::RunEnvironment::System(core::ProgramFolder()); };
    hooks_.runDialog = [](frmAdvSend& d) { d.exec(); };
    hooks_.dialog.serverSetup = [this](QWidget*) {
        return services_.serverSetup ? services_.serverSetup() : true;
    };
}

// Does nothing when no closeDatabase service was given.
void PrepareToSend::CloseDatabase() {
    if (services_.closeDatabase) services_.closeDatabase();
}

// An exception from any step closes the group table before the error is shown. Its text is decoded
// with the local 8-bit codec.
SendResult PrepareToSend::Send() {
    try {
        return PrepareAndRun();
    } catch (const std::exception& e) {
        CloseDatabase();
        P().Error(w_, core::ErrorLine(QStringLiteral("Send Error: "),
                                      QString::fromLocal8Bit(e.what()), 0));
        return SendResult::Failed;
    }
}

// Each pass loads the header details into a copy of m_, so a pass that fails leaves m_ untouched.
// It succeeds when the group supplies the identity or the settings hold a usable address.
// Otherwise it asks: No, or a setup that still leaves no usable address, returns false. A usable
// address after setup loops back so the copy takes it in.
bool PrepareToSend::IdentityOrAsk() {
    const QString folder = core::ProgramFolder();
    settings::AppSettings& s = settings::GlobalSettings();
    for (;;) {
        mail::OutboundMessage probe = m_;
        const IdentitySource src = LoadMessageHeaderstuff(folder, m_.GroupName, s, probe);
        // An incomplete group only warns; the address test still decides.
        if (src == IdentitySource::IncompleteGroup) P().Warning(w_, IncompleteDetailsText());
        if (src == IdentitySource::Group || UsableAddress(s.EmailAddress)) {
            m_ = probe;
            return true;
        }
        const auto a =
            P().Ask(w_, QMessageBox::Warning,
                    QStringLiteral("A valid From Email Address is required for sending "
                                   "this message\r\n\r\nWould you like to enter one now?"),
                    QMessageBox::Yes | QMessageBox::No);
        if (a != QMessageBox::Yes) return false;
        if (services_.identitySetup) services_.identitySetup();
        if (!UsableAddress(s.EmailAddress)) return false;
    }
}

SendResult PrepareToSend::PrepareAndRun() {
    const QString folder = core::ProgramFolder();
    settings::AppSettings& s = settings::GlobalSettings();
    const messages::Draft& draft = c_.Draft();
    const messages::ui::ComposerControls& controls = c_.Controls();
    auto closeDb = [this] { CloseDatabase(); };
    // The main window's table is closed before any check reads the group.
    closeDb();
    // Spelling before sending.
    if (s.CheckSpellingBeforeSend) {
        c_.SetSpellState(messages::ui::SpellState::BeforeSend);
        c_.CheckSpelling();
        // Only a cancelled spell check asks, and any answer but Yes ends the Send.
        if (c_.CurrentSpellState() == messages::ui::SpellState::Cancelled &&
            P().Ask(w_, QMessageBox::Critical,
                    QStringLiteral("The spell check on this message has been cancelled. Do you "
                                   "want to continue sending?"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return SendResult::Cancelled;
    }
    if (c_.OfferedGroups().isEmpty()) {
        P().Information(w_, QStringLiteral("You have not Created any Groups yet. You cannot send "
                                           "a message until you create a Group of Recipients to "
                                           "send to."));
        controls.group->setFocus();
        return SendResult::Cancelled;
    }
    mail::FlushCMessage(m_);
    if (s.SmtpServer.trimmed().isEmpty()) {
        P().Error(w_, QStringLiteral("You have not specified a SMTP Email Server to Use"));
        // Whatever the setup does, this Send ends as Cancelled, so the user must choose Send
        // again.
        if (services_.serverSetup) services_.serverSetup();
        return SendResult::Cancelled;
    }
    if (draft.Group().isEmpty()) {
        P().Warning(w_, QStringLiteral("Please select a group to send this message to."));
        controls.group->setFocus();
        return SendResult::Cancelled;
    }
    const auto ync = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    // Counts as empty only when there is neither text nor an HTML file. No moves focus to the
    // body, Cancel just ends, and only Yes goes on.
    if (draft.Body().isEmpty() && draft.HtmlFile().isEmpty()) {
        const auto a = P().Ask(w_, QMessageBox::Question,
                               QStringLiteral("Are you sure you wish to send this message without "
                                              "a Message body."),
                               ync);
        if (a == QMessageBox::No) controls.body->setFocus();
        if (a != QMessageBox::Yes) return SendResult::Cancelled;
    }
    if (draft.Subject().trimmed().isEmpty()) {
        const auto a = P().Ask(w_, QMessageBox::Question,
                               QStringLiteral("Are you sure you wish to send this message without "
                                              "a Subject line."),
                               ync);
        if (a == QMessageBox::No) controls.subject->setFocus();
        if (a != QMessageBox::Yes) return SendResult::Cancelled;
    }
    // A message whose HTML file or attachment has gone would reach the whole
    // group empty or incomplete.
    const QString missing = MissingFilesText(draft.HtmlFile(), draft.Attachments());
    if (!missing.isEmpty()) {
        P().Error(w_, missing);
        return SendResult::Cancelled;
    }
    // Settings (repaired in memory) into the record.
    sendrun::FillFromAppSettings(m_, s);
    // Identity and group.
    m_.GroupName = draft.Group();
    if (!IdentityOrAsk()) return SendResult::Cancelled;
    if (!groups::IsFile(groups::TablePath(folder, m_.GroupName))) {
        P().Error(w_, QStringLiteral("The Group: ") + m_.GroupName +
                          QStringLiteral(" no longer seems to exist.\r\nPlease select a valid "
                                         "Group before proceeding."));
        return SendResult::Cancelled;
    }
    m_.GroupSize = groups::GroupRecordCount(folder, m_.GroupName);
    // The draft.
    m_.Subject = draft.Subject();
    // The record uses CRLF line ends, so "a\nb" becomes "a\r\nb".
    m_.TextBody = QString(draft.Body()).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m_.HtmlFile = draft.HtmlFile();
    m_.Attachments = draft.Attachments();
    // An empty attachment list becomes one empty entry, so the record's list is never empty.
    if (m_.Attachments.isEmpty()) m_.Attachments << QString();
    const messages::Priority priority = draft.Priority();
    // High maps to 1, Low to 5, and any other priority to 3.
    m_.Priority = priority == messages::Priority::High  ? 1
                  : priority == messages::Priority::Low ? 5
                                                        : 3;
    // The dialog.
    m_.CustomAttachments = false;
    m_.AttachField1 = m_.AttachField2 = m_.AttachField3 = m_.AttachField4 = false;
    PrepareOutcome prepared = PrepareOutcome::Cancelled;
    {
        frmAdvSend dialog(m_, folder, hooks_.dialog, w_);
        hooks_.runDialog(dialog);
        prepared = dialog.Outcome();
    }
    closeDb();
    if (prepared == PrepareOutcome::Cancelled) return SendResult::Cancelled;
    // Failed holds even when Send was chosen after the fill error.
    if (prepared == PrepareOutcome::Failed) return SendResult::Failed;
    // The run.
    QCoreApplication::processEvents();
    SendingOutcome run = SendingOutcome::Failed;
    {
        // The environment is built afresh for each Send through the hook.
        sendrun::ui::SendingWindow sending(m_, hooks_.environment(), w_);
        if (hooks_.configureSending) hooks_.configureSending(sending);
        run = sending.RunSend();
    }
    // The archive.
    if (run == SendingOutcome::Completed) {
        c_.SaveSentMessage(m_.GroupName);
        c_.SortMessages();
        c_.SetModified(false);
    }
    closeDb();
    switch (run) {
        case SendingOutcome::Completed:
            return SendResult::Sent;
        case SendingOutcome::Stopped:
            return SendResult::Stopped;
        case SendingOutcome::Failed:
            break;
    }
    // Reached for Failed.
    return SendResult::Failed;
}

}  // namespace sendrun::ui
