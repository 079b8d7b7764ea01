#include "prepare/ui/PrepareToSend.h"

#include "shell/ErrorLine.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>

#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "messages/ui/Composer.h"
#include "prepare/Prepare.h"
#include "sending/SettingsFill.h"
#include "sendrun/ui/SendingWindow.h"
#include "shell/AppSettings.h"
#include "shell/ProgramFolder.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Prompter.h"

namespace prepare::ui {

namespace {
shell::ui::Prompter& P() {
    // The prompter is fetched on each use, so a replaced prompter takes effect for later calls.
    return shell::ui::CurrentPrompter();
}
}  // namespace

// Parented to the window, which destroys it; the default hooks use the real program-folder
// environment and a modal exec.
PrepareToSend::PrepareToSend(shell::ui::MainWindow& w, messages::ui::Composer& c)
    : QObject(&w), w_(w), c_(c) {
    setObjectName(QStringLiteral("PrepareToSend"));
    hooks_.environment = [] { return sendrun::RunEnvironment::System(shell::ProgramFolder()); };
    hooks_.runDialog = [](frmAdvSend& d) { d.exec(); };
    // Reports false only when the email settings command left the marker "cancelsetup". The marker
    // is cleared before and after, so no earlier value is read and none is passed on.
    hooks_.dialog.serverSetup = [this](QWidget*) {
        w_.Marker().clear();
        w_.Dispatcher().Dispatch(QStringLiteral("ID_EmailSettings"));
        const bool cancelled = w_.Marker() == u"cancelsetup";
        w_.Marker().clear();
        return !cancelled;
    };
}

// Turns any exception from the checks or the run into the error dialog and "CANCEL", after closing
// the database when a close hook is set.
QString PrepareToSend::Send() {
    try {
        return PrepareAndRun();
    } catch (const std::exception& e) {
        if (w_.Hooks().closeDatabase) w_.Hooks().closeDatabase();
        P().Error(&w_, shell::ErrorLine(QStringLiteral("Send Error: "),
                                        QString::fromLocal8Bit(e.what()), 0));
        return QStringLiteral("CANCEL");
    }
}

// Loops until an identity is usable or the user gives up. Each pass loads into a copy, so m_
// changes only on success. A group identity is accepted as is; otherwise the settings address must
// be usable. After Yes and the identification settings, a still unusable address returns false,
// and a usable one repeats the load with it.
bool PrepareToSend::IdentityOrAsk() {
    const QString folder = shell::ProgramFolder();
    shell::AppSettings& s = shell::GlobalSettings();
    for (;;) {
        sending::OutboundMessage probe = m_;
        const IdentitySource src = LoadMessageHeaderstuff(folder, m_.GroupName, s, probe);
        if (src == IdentitySource::IncompleteGroup) P().Warning(&w_, IncompleteDetailsText());
        if (src == IdentitySource::Group || UsableAddress(s.EmailAddress)) {
            m_ = probe;
            w_.Marker().clear();
            return true;
        }
        w_.Marker() = QStringLiteral("BadEmail");
        const auto a =
            P().Ask(&w_, QMessageBox::Warning,
                    QStringLiteral("A valid From Email Address is required for sending "
                                   "this message\r\n\r\nWould you like to enter one now?"),
                    QMessageBox::Yes | QMessageBox::No);
        if (a != QMessageBox::Yes) return false;
        w_.Dispatcher().Dispatch(QStringLiteral("ID_IdentificationSettings"));
        if (!UsableAddress(s.EmailAddress)) return false;
    }
}

// Runs the checks in order, each failure returning "CANCEL", then fills m_ from the settings,
// identity, group and composer. The dialog's and the run's outcomes pass through the window's
// marker, and a run ending "SUCCESS" archives the message.
QString PrepareToSend::PrepareAndRun() {
    const QString folder = shell::ProgramFolder();
    shell::AppSettings& s = shell::GlobalSettings();
    auto closeDb = [this] {
        if (w_.Hooks().closeDatabase) w_.Hooks().closeDatabase();
    };
    const QString cancel = QStringLiteral("CANCEL");
    closeDb();
    // Spelling before sending.
    if (s.CheckSpellingBeforeSend) {
        c_.SetSpellState(messages::ui::SpellState::BeforeSend);
        c_.CheckSpelling();
        // Asks only when the spell check ended Cancelled; any answer but Yes stops the send.
        if (c_.CurrentSpellState() == messages::ui::SpellState::Cancelled &&
            P().Ask(&w_, QMessageBox::Critical,
                    QStringLiteral("The spell check on this message has been cancelled. Do you "
                                   "want to continue sending?"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return cancel;
    }
    QComboBox* groups = w_.GroupChooser();
    if (groups->count() == 0) {
        P().Information(&w_, QStringLiteral("You have not Created any Groups yet. You cannot send "
                                            "a message until you create a Group of Recipients to "
                                            "send to."));
        groups->setFocus();
        return cancel;
    }
    sending::FlushCMessage(m_);
    if (s.SmtpServer.trimmed().isEmpty()) {
        P().Error(&w_, QStringLiteral("You have not specified a SMTP Email Server to Use"));
        w_.Dispatcher().Dispatch(QStringLiteral("ID_EmailSettings"));
        return cancel;
    }
    if (groups->currentIndex() < 0) {
        P().Warning(&w_, QStringLiteral("Please select a group to send this message to."));
        groups->setFocus();
        return cancel;
    }
    // Only Yes goes on; No also puts the focus on the empty field, and Cancel just stops.
    const auto ync = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    if (w_.BodyEditor()->toPlainText().isEmpty() && w_.HtmlBox()->text().isEmpty()) {
        const auto a = P().Ask(&w_, QMessageBox::Question,
                               QStringLiteral("Are you sure you wish to send this message without "
                                              "a Message body."),
                               ync);
        if (a == QMessageBox::No) w_.BodyEditor()->setFocus();
        if (a != QMessageBox::Yes) return cancel;
    }
    if (w_.SubjectBox()->text().trimmed().isEmpty()) {
        const auto a = P().Ask(&w_, QMessageBox::Question,
                               QStringLiteral("Are you sure you wish to send this message without "
                                              "a Subject line."),
                               ync);
        if (a == QMessageBox::No) w_.SubjectBox()->setFocus();
        if (a != QMessageBox::Yes) return cancel;
    }
    // A message whose HTML file or attachment has gone would reach the whole
    // group empty or incomplete.
    const QString missing = MissingFilesText(w_.HtmlBox()->text(), c_.AttachmentPaths());
    if (!missing.isEmpty()) {
        P().Error(&w_, missing);
        return cancel;
    }
    // Settings (repaired in memory) into the record.
    sending::FillFromAppSettings(m_, s);
    // Identity and group.
    m_.GroupName = groups->currentText();
    if (!IdentityOrAsk()) return cancel;
    if (!groups::IsFile(groups::TablePath(folder, m_.GroupName))) {
        P().Error(&w_, QStringLiteral("The Group: ") + m_.GroupName +
                           QStringLiteral(" no longer seems to exist.\r\nPlease select a valid "
                                          "Group before proceeding."));
        return cancel;
    }
    m_.GroupSize = groups::GroupRecordCount(folder, m_.GroupName);
    // The composer.
    m_.Subject = w_.SubjectBox()->text();
    m_.TextBody = w_.BodyEditor()->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m_.HtmlFile = w_.HtmlBox()->text();
    m_.Attachments = c_.AttachmentPaths();
    // An empty attachment list is given one empty entry, so the list always has at least one
    // entry.
    if (m_.Attachments.isEmpty()) m_.Attachments << QString();
    const int prio = w_.PriorityChooser()->currentIndex();
    // Chooser index 0 becomes priority 1 and index 2 becomes 5; index 1 or any other becomes 3.
    m_.Priority = prio == 0 ? 1 : prio == 2 ? 5 : 3;
    // The dialog.
    w_.Marker().clear();
    // Cleared before each dialog so per-field attachment choices from an earlier send are not
    // carried over.
    m_.CustomAttachments = false;
    m_.AttachField1 = m_.AttachField2 = m_.AttachField3 = m_.AttachField4 = false;
    {
        frmAdvSend dialog(m_, folder, w_.Marker(), hooks_.dialog, &w_);
        hooks_.runDialog(dialog);
        // A dialog that is not accepted counts as "CANCEL" unless it has set a marker of its own,
        // which is kept.
        if (dialog.result() != QDialog::Accepted && w_.Marker().isEmpty())
            w_.Marker() = QStringLiteral("CANCEL");
    }
    // Runs after the dialog's scope ends, so the dialog is destroyed before the database is
    // closed.
    closeDb();
    if (w_.Marker() == u"CANCEL") return cancel;
    // The run.
    QCoreApplication::processEvents();
    w_.Marker().clear();
    {
        sendrun::ui::SendingWindow sending(m_, hooks_.environment(), &w_);
        if (hooks_.configureSending) hooks_.configureSending(sending);
        // The run's result goes into the marker and is read back after the window is destroyed.
        w_.Marker() = sending.RunSend();
    }
    // The archive.
    const QString result = w_.Marker();
    if (result == u"SUCCESS") {
        // Only a completed run saves the message as sent under its group and marks the composer
        // unmodified.
        c_.SaveSentMessage(m_.GroupName);
        c_.SortMessages();
        w_.SetMessageModified(false);
    }
    closeDb();
    return result;
}

PrepareToSend& WirePrepare(shell::ui::MainWindow& w, messages::ui::Composer& c) {
    auto* p = new PrepareToSend(w, c);
    // The dispatcher command and the window hook both call Send, and both discard the marker it
    // returns.
    w.Dispatcher().RegisterHandler(QStringLiteral("ID_Send"), [p](const QString&) { p->Send(); });
    w.Hooks().prepareToSend = [p] { p->Send(); };
    return *p;
}

}  // namespace prepare::ui
