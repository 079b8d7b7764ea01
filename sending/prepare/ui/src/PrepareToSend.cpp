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
    return shell::ui::CurrentPrompter();
}
}  // namespace

PrepareToSend::PrepareToSend(shell::ui::MainWindow& w, messages::ui::Composer& c)
    : QObject(&w), w_(w), c_(c) {
    setObjectName(QStringLiteral("PrepareToSend"));
    hooks_.environment = [] { return sendrun::RunEnvironment::System(shell::ProgramFolder()); };
    hooks_.runDialog = [](frmAdvSend& d) { d.exec(); };
    hooks_.dialog.serverSetup = [this](QWidget*) {
        w_.marker().clear();
        w_.dispatcher().dispatch(QStringLiteral("ID_EmailSettings"));
        const bool cancelled = w_.marker() == u"cancelsetup";
        w_.marker().clear();
        return !cancelled;
    };
}

QString PrepareToSend::Send() {
    try {
        return send();
    } catch (const std::exception& e) {
        if (w_.hooks().closeDatabase) w_.hooks().closeDatabase();
        P().error(&w_, shell::ErrorLine(QStringLiteral("Send Error: "),
                                        QString::fromLocal8Bit(e.what()), 0));
        return QStringLiteral("CANCEL");
    }
}

bool PrepareToSend::identityOrAsk() {
    const QString folder = shell::ProgramFolder();
    shell::AppSettings& s = shell::GlobalSettings();
    for (;;) {
        sending::OutboundMessage probe = m_;
        const IdentitySource src = LoadMessageHeaderstuff(folder, m_.GroupName, s, probe);
        if (src == IdentitySource::IncompleteGroup) P().warning(&w_, IncompleteDetailsText());
        if (src == IdentitySource::Group || UsableAddress(s.EmailAddress)) {
            m_ = probe;
            w_.marker().clear();
            return true;
        }
        w_.marker() = QStringLiteral("BadEmail");
        const auto a =
            P().ask(&w_, QMessageBox::Warning,
                    QStringLiteral("A valid From Email Address is required for sending "
                                   "this message\r\n\r\nWould you like to enter one now?"),
                    QMessageBox::Yes | QMessageBox::No);
        if (a != QMessageBox::Yes) return false;
        w_.dispatcher().dispatch(QStringLiteral("ID_IdentificationSettings"));
        if (!UsableAddress(s.EmailAddress)) return false;
    }
}

QString PrepareToSend::send() {
    const QString folder = shell::ProgramFolder();
    shell::AppSettings& s = shell::GlobalSettings();
    auto closeDb = [this] {
        if (w_.hooks().closeDatabase) w_.hooks().closeDatabase();
    };
    const QString cancel = QStringLiteral("CANCEL");
    closeDb();
    // Spelling before sending.
    if (s.CheckSpellingBeforeSend) {
        c_.setSpellState(messages::ui::SpellState::BeforeSend);
        c_.CheckSpelling();
        if (c_.spellState() == messages::ui::SpellState::Cancelled &&
            P().ask(&w_, QMessageBox::Critical,
                    QStringLiteral("The spell check on this message has been cancelled. Do you "
                                   "want to continue sending?"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return cancel;
    }
    QComboBox* groups = w_.groupChooser();
    if (groups->count() == 0) {
        P().information(&w_, QStringLiteral("You have not Created any Groups yet. You cannot send "
                                            "a message until you create a Group of Recipients to "
                                            "send to."));
        groups->setFocus();
        return cancel;
    }
    sending::FlushCMessage(m_);
    if (s.SmtpServer.trimmed().isEmpty()) {
        P().error(&w_, QStringLiteral("You have not specified a SMTP Email Server to Use"));
        w_.dispatcher().dispatch(QStringLiteral("ID_EmailSettings"));
        return cancel;
    }
    if (groups->currentIndex() < 0) {
        P().warning(&w_, QStringLiteral("Please select a group to send this message to."));
        groups->setFocus();
        return cancel;
    }
    const auto ync = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    if (w_.bodyEditor()->toPlainText().isEmpty() && w_.htmlBox()->text().isEmpty()) {
        const auto a = P().ask(&w_, QMessageBox::Question,
                               QStringLiteral("Are you sure you wish to send this message without "
                                              "a Message body."),
                               ync);
        if (a == QMessageBox::No) w_.bodyEditor()->setFocus();
        if (a != QMessageBox::Yes) return cancel;
    }
    if (w_.subjectBox()->text().trimmed().isEmpty()) {
        const auto a = P().ask(&w_, QMessageBox::Question,
                               QStringLiteral("Are you sure you wish to send this message without "
                                              "a Subject line."),
                               ync);
        if (a == QMessageBox::No) w_.subjectBox()->setFocus();
        if (a != QMessageBox::Yes) return cancel;
    }
    // A message whose HTML file or attachment has gone would reach the whole
    // group empty or incomplete.
    const QString missing = MissingFilesText(w_.htmlBox()->text(), c_.attachmentPaths());
    if (!missing.isEmpty()) {
        P().error(&w_, missing);
        return cancel;
    }
    // Settings (repaired in memory) into the record.
    sending::FillFromAppSettings(m_, s);
    // Identity and group.
    m_.GroupName = groups->currentText();
    if (!identityOrAsk()) return cancel;
    if (!groups::IsFile(groups::TablePath(folder, m_.GroupName))) {
        P().error(&w_, QStringLiteral("The Group: ") + m_.GroupName +
                           QStringLiteral(" no longer seems to exist.\r\nPlease select a valid "
                                          "Group before proceeding."));
        return cancel;
    }
    m_.GroupSize = groups::GroupRecordCount(folder, m_.GroupName);
    // The composer.
    m_.Subject = w_.subjectBox()->text();
    m_.TextBody = w_.bodyEditor()->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m_.HtmlFile = w_.htmlBox()->text();
    m_.Attachments = c_.attachmentPaths();
    if (m_.Attachments.isEmpty()) m_.Attachments << QString();
    const int prio = w_.priorityChooser()->currentIndex();
    m_.Priority = prio == 0 ? 1 : prio == 2 ? 5 : 3;
    // The dialog.
    w_.marker().clear();
    m_.CustomAttachments = false;
    m_.AttachField1 = m_.AttachField2 = m_.AttachField3 = m_.AttachField4 = false;
    {
        frmAdvSend dialog(m_, folder, w_.marker(), hooks_.dialog, &w_);
        hooks_.runDialog(dialog);
        if (dialog.result() != QDialog::Accepted && w_.marker().isEmpty())
            w_.marker() = QStringLiteral("CANCEL");
    }
    closeDb();
    if (w_.marker() == u"CANCEL") return cancel;
    // The run.
    QCoreApplication::processEvents();
    w_.marker().clear();
    {
        sendrun::ui::SendingWindow sending(m_, hooks_.environment(), &w_);
        if (hooks_.configureSending) hooks_.configureSending(sending);
        w_.marker() = sending.RunSend();
    }
    // The archive.
    const QString result = w_.marker();
    if (result == u"SUCCESS") {
        c_.SaveSentMessage(m_.GroupName);
        c_.SortMessages();
        w_.setMessageModified(false);
    }
    closeDb();
    return result;
}

PrepareToSend& WirePrepare(shell::ui::MainWindow& w, messages::ui::Composer& c) {
    auto* p = new PrepareToSend(w, c);
    w.dispatcher().registerHandler(QStringLiteral("ID_Send"), [p](const QString&) { p->Send(); });
    w.hooks().prepareToSend = [p] { p->Send(); };
    return *p;
}

}  // namespace prepare::ui
