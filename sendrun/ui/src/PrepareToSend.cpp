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

PrepareToSend::PrepareToSend(messages::ui::Composer& c, SendServices services, QObject* parent)
    : QObject(parent), c_(c), services_(std::move(services)), w_(c.Controls().window) {
    setObjectName(QStringLiteral("PrepareToSend"));
    hooks_.environment = [] { return sendrun::RunEnvironment::System(core::ProgramFolder()); };
    hooks_.runDialog = [](frmAdvSend& d) { d.exec(); };
    hooks_.dialog.serverSetup = [this](QWidget*) {
        return services_.serverSetup ? services_.serverSetup() : true;
    };
}

void PrepareToSend::CloseDatabase() {
    if (services_.closeDatabase) services_.closeDatabase();
}

QString PrepareToSend::Send() {
    try {
        return PrepareAndRun();
    } catch (const std::exception& e) {
        CloseDatabase();
        P().Error(w_, core::ErrorLine(QStringLiteral("Send Error: "),
                                      QString::fromLocal8Bit(e.what()), 0));
        return QStringLiteral("CANCEL");
    }
}

bool PrepareToSend::IdentityOrAsk() {
    const QString folder = core::ProgramFolder();
    settings::AppSettings& s = settings::GlobalSettings();
    for (;;) {
        mail::OutboundMessage probe = m_;
        const IdentitySource src = LoadMessageHeaderstuff(folder, m_.GroupName, s, probe);
        if (src == IdentitySource::IncompleteGroup) P().Warning(w_, IncompleteDetailsText());
        if (src == IdentitySource::Group || UsableAddress(s.EmailAddress)) {
            m_ = probe;
            marker_.clear();
            return true;
        }
        marker_ = QStringLiteral("BadEmail");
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

QString PrepareToSend::PrepareAndRun() {
    const QString folder = core::ProgramFolder();
    settings::AppSettings& s = settings::GlobalSettings();
    auto closeDb = [this] { CloseDatabase(); };
    const QString cancel = QStringLiteral("CANCEL");
    closeDb();
    // Spelling before sending.
    if (s.CheckSpellingBeforeSend) {
        c_.SetSpellState(messages::ui::SpellState::BeforeSend);
        c_.CheckSpelling();
        if (c_.CurrentSpellState() == messages::ui::SpellState::Cancelled &&
            P().Ask(w_, QMessageBox::Critical,
                    QStringLiteral("The spell check on this message has been cancelled. Do you "
                                   "want to continue sending?"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return cancel;
    }
    QComboBox* groups = c_.Controls().group;
    if (groups->count() == 0) {
        P().Information(w_, QStringLiteral("You have not Created any Groups yet. You cannot send "
                                           "a message until you create a Group of Recipients to "
                                           "send to."));
        groups->setFocus();
        return cancel;
    }
    mail::FlushCMessage(m_);
    if (s.SmtpServer.trimmed().isEmpty()) {
        P().Error(w_, QStringLiteral("You have not specified a SMTP Email Server to Use"));
        if (services_.serverSetup) services_.serverSetup();
        return cancel;
    }
    if (groups->currentIndex() < 0) {
        P().Warning(w_, QStringLiteral("Please select a group to send this message to."));
        groups->setFocus();
        return cancel;
    }
    const auto ync = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    if (c_.Controls().body->toPlainText().isEmpty() && c_.Controls().htmlFile->text().isEmpty()) {
        const auto a = P().Ask(w_, QMessageBox::Question,
                               QStringLiteral("Are you sure you wish to send this message without "
                                              "a Message body."),
                               ync);
        if (a == QMessageBox::No) c_.Controls().body->setFocus();
        if (a != QMessageBox::Yes) return cancel;
    }
    if (c_.Controls().subject->text().trimmed().isEmpty()) {
        const auto a = P().Ask(w_, QMessageBox::Question,
                               QStringLiteral("Are you sure you wish to send this message without "
                                              "a Subject line."),
                               ync);
        if (a == QMessageBox::No) c_.Controls().subject->setFocus();
        if (a != QMessageBox::Yes) return cancel;
    }
    // A message whose HTML file or attachment has gone would reach the whole
    // group empty or incomplete.
    const QString missing = MissingFilesText(c_.Controls().htmlFile->text(), c_.AttachmentPaths());
    if (!missing.isEmpty()) {
        P().Error(w_, missing);
        return cancel;
    }
    // Settings (repaired in memory) into the record.
    sendrun::FillFromAppSettings(m_, s);
    // Identity and group.
    m_.GroupName = groups->currentText();
    if (!IdentityOrAsk()) return cancel;
    if (!groups::IsFile(groups::TablePath(folder, m_.GroupName))) {
        P().Error(w_, QStringLiteral("The Group: ") + m_.GroupName +
                          QStringLiteral(" no longer seems to exist.\r\nPlease select a valid "
                                         "Group before proceeding."));
        return cancel;
    }
    m_.GroupSize = groups::GroupRecordCount(folder, m_.GroupName);
    // The composer.
    m_.Subject = c_.Controls().subject->text();
    m_.TextBody =
        c_.Controls().body->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m_.HtmlFile = c_.Controls().htmlFile->text();
    m_.Attachments = c_.AttachmentPaths();
    if (m_.Attachments.isEmpty()) m_.Attachments << QString();
    const int prio = c_.Controls().priority->currentIndex();
    m_.Priority = prio == 0 ? 1 : prio == 2 ? 5 : 3;
    // The dialog.
    marker_.clear();
    m_.CustomAttachments = false;
    m_.AttachField1 = m_.AttachField2 = m_.AttachField3 = m_.AttachField4 = false;
    {
        frmAdvSend dialog(m_, folder, marker_, hooks_.dialog, w_);
        hooks_.runDialog(dialog);
        if (dialog.result() != QDialog::Accepted && marker_.isEmpty())
            marker_ = QStringLiteral("CANCEL");
    }
    closeDb();
    if (marker_ == u"CANCEL") return cancel;
    // The run.
    QCoreApplication::processEvents();
    marker_.clear();
    {
        sendrun::ui::SendingWindow sending(m_, hooks_.environment(), w_);
        if (hooks_.configureSending) hooks_.configureSending(sending);
        marker_ = sending.RunSend();
    }
    // The archive.
    const QString result = marker_;
    if (result == u"SUCCESS") {
        c_.SaveSentMessage(m_.GroupName);
        c_.SortMessages();
        c_.SetModified(false);
    }
    closeDb();
    return result;
}

}  // namespace sendrun::ui
