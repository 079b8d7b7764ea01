// Renders the support and newsletter windows into PNG files (offscreen):
//   support-screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "core/ProgramFolder.h"
#include "core/ui/Prompter.h"
#include "mail/OutboundMessage.h"
#include "settings/AppSettings.h"
#include "settings/SettingsTable.h"
#include "support/MakerAddresses.h"
#include "support/ui/NewsletterWindow.h"
#include "support/ui/OutgoingPreview.h"
#include "support/ui/Support.h"
#include "support/ui/SupportRequestDialog.h"
#include "support/ui/SupportSenderWindow.h"

namespace {

// Shows the widget and runs pending events so that layout and painting are done before grab()
// renders it into a pixmap; save() takes the image format from the file suffix, and its result is
// not checked.
void Save(QWidget& w, const QString& file) {
    w.show();
    QApplication::processEvents();
    w.grab().save(file);
}

}  // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is constructed, so this must be set first;
    // offscreen rendering lets the tool run with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The first argument is the output folder, defaulting to the current directory; each image
    // name is appended after a "/".
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // The temporary directory is deleted when `dir` goes out of scope at the end of main. The
    // program folder is given a trailing "/" because paths are built by appending names to it.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    core::SetProgramFolder(folder);
    // Installed before any window is built, so every prompt the windows raise goes to this local
    // prompter, which lives until main returns.
    core::ui::ScriptedPrompter prompter;
    core::ui::SetPrompter(&prompter);
    settings::AppSettings& s = settings::GlobalSettings();
    s.SmtpServer = QStringLiteral("mail.hillside.example.org");
    s.SmtpPort = QStringLiteral("587");
    s.SmtpUsername = QStringLiteral("clubmail");
    s.SmtpPassword = QStringLiteral("not shown anywhere");
    s.RealName = QStringLiteral("Ann Archer");
    s.EmailAddress = QStringLiteral("ann@hillside.example.org");
    s.CharacterSet = QStringLiteral("utf-8");
    // The settings file in the temporary folder gets three of the sample values; the support
    // context and the newsletter window both read this path.
    const QString ini = folder + QStringLiteral("ew.dat");
    settings::WriteStoredText(ini, &settings::AppSettings::SmtpServer, s.SmtpServer);
    settings::WriteStoredText(ini, &settings::AppSettings::SmtpUsername, s.SmtpUsername);
    settings::WriteStoredText(ini, &settings::AppSettings::EmailAddress, s.EmailAddress);
    // The Logs folder must exist before the file can be opened; the sample log text is written
    // only if the open succeeds.
    QDir().mkpath(folder + QStringLiteral("Logs"));
    QFile log(folder + QStringLiteral("Logs/session.log"));
    if (log.open(QIODevice::WriteOnly))
        log.write(
            "Connecting to mail.hillside.example.org\r\nS> 220 mail ESMTP\r\n"
            "C> FROM: <ann@hillside.example.org>\r\nS> 250 2.1.0 Ok\r\n"
            "C> RCPT TO: <carol.member@club.example.net>\r\nS> 250 2.1.5 Ok\r\n");
    log.close();

    support::ui::SupportRequestDialog request(folder);
    request.QuestionBox()->setPlainText(
        QStringLiteral("The send run stops after the first GroupLet with a time-out.\n"
                       "It happens with every group since Monday."));
    request.SettingsCheck()->setChecked(true);
    request.SessionLogCheck()->setChecked(true);
    Save(request, out + QStringLiteral("/support-request.png"));

    // Request() holds only what the dialog shows, so the sender's name and address are filled in
    // here from the settings.
    support::SupportRequest r = request.Request();
    r.name = s.RealName;
    r.address = s.EmailAddress;
    support::SupportContext ctx;
    ctx.settingsFile = ini;
    ctx.sessionLog = folder + QStringLiteral("Logs/session.log");
    ctx.version = QStringLiteral("0.1.0");
    ctx.charset = s.CharacterSet;
    ctx.supportAddress = QString::fromLatin1(support::kDefaultSupportAddress);
    ctx.secrets = {s.SmtpUsername, s.SmtpPassword};
    support::ui::SupportSenderWindow sender(r, ctx);
    Save(sender, out + QStringLiteral("/support-sender.png"));

    // The preview shows the message that BuildSupportMessage assembles from the same request and
    // context the sender window was given.
    support::ui::OutgoingPreview preview(support::BuildSupportMessage(r, ctx));
    Save(preview, out + QStringLiteral("/support-preview.png"));

    // Only the sender fields are set, and the newsletter window copies them into its name and
    // address boxes.
    mail::OutboundMessage m;
    m.FromName = QStringLiteral("Hillside Walking Club");
    m.FromAddress = QStringLiteral("news@hillside.example.org");
    support::ui::NewsletterWindow newsletter(m, ini);
    Save(newsletter, out + QStringLiteral("/support-newsletter.png"));

    // The event loop never runs, because the windows are only rendered and saved.
    return 0;
}
