// The "Bounces and Unsubscribes" window offscreen: the account goes into the
// settings record, the check's rows are shown and written to
// "Logs/bounces.csv", a failed log-in is reported and changes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include "testkit/ScratchFolder.h"

#include "bounces/MemoryMailbox.h"
#include "bounces/ui/BounceWindow.h"
#include "core/ui/Prompter.h"
#include "groups/Exclusion.h"
#include "settings/AppSettings.h"
#include "settings/ui/MailSetupDialog.h"

namespace bounces::testing {
namespace {

// One hard bounce with no returned headers, so it has no original Message-ID and its group is All
// Groups.
const QByteArray kBounce =
    "From: MAILER-DAEMON@mx.example.org\r\nTo: news@example.com\r\n"
    "Subject: Undelivered Mail Returned to Sender\r\nMessage-ID: <d1@mx>\r\n"
    "Content-Type: multipart/report; report-type=delivery-status; boundary=b\r\n\r\n"
    "--b\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx\r\n\r\n"
    "Final-Recipient: rfc822; ann@example.org\r\nAction: failed\r\nStatus: 5.1.1\r\n"
    "Diagnostic-Code: smtp; 550 5.1.1 User unknown\r\n\r\n--b--\r\n";

TEST(BounceWindow, ChecksShowsAndKeepsTheReport) {
    testkit::ScratchFolder dir;
    const QString folder = dir.Dir() + QLatin1Char('/');
    // Prompts go to a scripted prompter that records every box shown and answers file requests
    // from a queue.
    core::ui::ScriptedPrompter prompter;
    core::ui::SetPrompter(&prompter);
    // The global settings are reset so values from another test do not leak in.
    settings::GlobalSettings() = settings::AppSettings();

    ui::BounceWindow w(folder);
    MailboxAccount seen;
    bool deleteAsked = false;
    // Replaces the real mailbox check: records the account and the delete flag, then runs the real
    // check over one bounce and one non-message.
    w.SetChecker([&](const MailboxAccount& a, const BounceRunOptions& o) {
        seen = a;
        deleteAsked = o.deleteProcessed;
        MemoryMailbox box;
        box.messages = {kBounce, "not a message"};
        return RunBounceCheck(box, o);
    });
    // Without a server: a warning, no check.
    w.CheckMailbox();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(seen.host.isEmpty());

    // Typed with surrounding spaces; the account and the settings receive it trimmed.
    w.ServerBox()->setText(QStringLiteral(" pop.example.com "));
    w.PortBox()->setText(QStringLiteral("995"));
    // The POP3S box sets implicit TLS on the account and in the settings.
    w.Pop3sBox()->setChecked(true);
    w.UserBox()->setText(QStringLiteral("bounces"));
    w.PasswordBox()->setText(QStringLiteral("pw"));
    w.DeleteBox()->setChecked(true);
    w.CheckMailbox();
    // A successful check shows no message box.
    EXPECT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(seen.host, "pop.example.com");
    EXPECT_TRUE(seen.implicitTls);
    EXPECT_TRUE(deleteAsked);
    // The check writes the typed account into the global settings record.
    const settings::AppSettings& s = settings::GlobalSettings();
    EXPECT_EQ(s.BounceServer, "pop.example.com");
    EXPECT_EQ(s.BouncePort, "995");
    EXPECT_EQ(s.BounceUsername, "bounces");
    EXPECT_EQ(s.BouncePassword, "pw");
    EXPECT_TRUE(s.BounceImplicitTls);

    // Only the bounce gets a row; the second message appears in the status text instead.
    ASSERT_EQ(w.Table()->rowCount(), 1);
    EXPECT_EQ(w.Table()->item(0, 0)->text(), "ann@example.org");
    EXPECT_EQ(w.Table()->item(0, 1)->text(), "hard bounce");
    // Column 4 is the group, All Groups because the bounce names no original.
    EXPECT_EQ(w.Table()->item(0, 4)->text(), "All Groups");
    EXPECT_EQ(w.Table()->item(0, 5)->text(), "excluded");
    EXPECT_TRUE(w.StatusText().contains("2 messages: 1 bounces")) << w.StatusText().toStdString();
    EXPECT_TRUE(w.StatusText().contains("Skipped: #2: no message header"));
    // The report is also written to the data folder's log file.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Logs/bounces.csv")));
    // An All Groups exclusion applies to every group, Friends included.
    EXPECT_TRUE(groups::CheckExclusionUser(folder, "ann@example.org", "Friends").excluded);

    // "Save Report..." writes the same report where the user chose.
    prompter.files.push_back(folder + QStringLiteral("copy.csv"));
    // SaveReport asks the prompter for a path, suggesting bounces.csv in the data folder, and
    // receives the queued answer.
    w.SaveReport();
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Save Report"));
    EXPECT_EQ(prompter.asked[0].folder, folder + QStringLiteral("bounces.csv"));
    QFile copy(folder + QStringLiteral("copy.csv"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy contains the same CSV rows as the shown report.
    EXPECT_TRUE(copy.readAll().contains("ann@example.org,hard bounce,5.1.1"));

    // A log-in that fails: the reason in an error box, nothing else.
    w.SetChecker([](const MailboxAccount&, const BounceRunOptions&) {
        // A result with only the error set.
        BounceRunResult r;
        r.error = QStringLiteral("Authentication failed: -ERR bad password");
        return r;
    });
    w.CheckMailbox();
    ASSERT_EQ(prompter.shown.size(), 2u);
    // The error text is shown unchanged in a critical box and the table is emptied.
    EXPECT_EQ(prompter.shown[1].icon, QMessageBox::Critical);
    EXPECT_EQ(prompter.shown[1].text, "Authentication failed: -ERR bad password");
    EXPECT_EQ(w.Table()->rowCount(), 0);
    // The prompter is a local; clearing it stops the global from pointing at it after the test.
    core::ui::SetPrompter(nullptr);
}

TEST(BounceWindow, TheUnsubscribeAddressComesFromTheSettingsRecord) {
    testkit::ScratchFolder dir;
    const QString folder = dir.Dir() + QLatin1Char('/');
    core::ui::ScriptedPrompter prompter;
    core::ui::SetPrompter(&prompter);
    settings::GlobalSettings() = settings::AppSettings();
    settings::GlobalSettings().BounceServer = QStringLiteral("pop.example.com");
    // Spaces and no mailto prefix; the check receives the address trimmed.
    settings::GlobalSettings().UnsubscribeAddress = QStringLiteral(" leave@example.com ");

    ui::BounceWindow w(folder);
    QString seen = QStringLiteral("(not checked)");
    // Records the unsubscribe address passed in the options.
    w.SetChecker([&](const MailboxAccount&, const BounceRunOptions& o) {
        seen = o.unsubscribeAddress;
        MemoryMailbox box;
        box.messages = {
            QByteArray("From: Fay <fay@example.org>\r\nTo: leave@example.com\r\n"
                       "Subject: unsubscribe\r\nMessage-ID: <req-1@example.org>\r\n"
                       "\r\nplease\r\n")};
        return RunBounceCheck(box, o);
    });
    w.CheckMailbox();
    EXPECT_EQ(seen, "leave@example.com");
    ASSERT_EQ(w.Table()->rowCount(), 1);
    EXPECT_EQ(w.Table()->item(0, 0)->text(), "fay@example.org");
    EXPECT_EQ(w.Table()->item(0, 5)->text(), "excluded");
    // The request gets an All Groups exclusion, so it holds for Friends too.
    EXPECT_TRUE(groups::CheckExclusionUser(folder, "fay@example.org", "Friends").excluded);

    // A change of the setting reaches the next check without reopening.
    settings::GlobalSettings().UnsubscribeAddress.clear();
    // The window reads the setting at each check: once cleared, the same request is ordinary mail,
    // leaving no row and no prompt.
    w.CheckMailbox();
    EXPECT_EQ(seen, "");
    EXPECT_EQ(w.Table()->rowCount(), 0);
    EXPECT_TRUE(prompter.shown.empty());
    core::ui::SetPrompter(nullptr);
}

TEST(BounceWindow, TheSettingsDialogAndTheWindowEditTheSameAccount) {
    testkit::ScratchFolder dir;
    const QString folder = dir.Dir() + QLatin1Char('/');
    core::ui::ScriptedPrompter prompter;
    core::ui::SetPrompter(&prompter);
    settings::GlobalSettings() = settings::AppSettings();
    // Finds a line edit by object name and reports a missing one as a test failure that names it.
    const auto box = [](QWidget& w, const char* name) {
        auto* b = w.findChild<QLineEdit*>(QLatin1String(name));
        if (!b) ADD_FAILURE() << "no box " << name;
        return b;
    };

    // Typed in the e-mail settings dialog, shown by the window.
    {
        // The dialog edits the global settings record; its certificate file lies in the scratch
        // folder.
        settings::ui::MailSetupDialog d(settings::GlobalSettings(),
                                        folder + QStringLiteral("certificates.dat"));
        box(d, "txtBounceServer")->setText(QStringLiteral("pop.example.com"));
        box(d, "txtBouncePort")->setText(QStringLiteral("995"));
        d.findChild<QCheckBox*>(QStringLiteral("chkBounceImplicitTls"))->setChecked(true);
        box(d, "txtBounceUsername")->setText(QStringLiteral("bounces"));
        box(d, "txtBouncePassword")->setText(QStringLiteral("pw1"));
        // Accepting writes the typed account into the record, which the window built afterwards
        // shows.
        d.cmdOK->click();
        ASSERT_EQ(d.result(), QDialog::Accepted);
    }
    ui::BounceWindow w(folder);
    EXPECT_EQ(w.ServerBox()->text(), "pop.example.com");
    EXPECT_EQ(w.PortBox()->text(), "995");
    EXPECT_TRUE(w.Pop3sBox()->isChecked());
    EXPECT_EQ(w.UserBox()->text(), "bounces");
    EXPECT_EQ(w.PasswordBox()->text(), "pw1");

    // Changed in the window (kept by "Check Mailbox"), shown by the dialog.
    w.SetChecker([](const MailboxAccount&, const BounceRunOptions& o) {
        // An empty mailbox: the check only stores the account and reports nothing.
        MemoryMailbox box;
        return RunBounceCheck(box, o);
    });
    w.ServerBox()->setText(QStringLiteral("mail.example.net"));
    w.PortBox()->setText(QStringLiteral("110"));
    w.Pop3sBox()->setChecked(false);
    w.UserBox()->setText(QStringLiteral("returns"));
    w.PasswordBox()->setText(QStringLiteral("pw2"));
    // The check writes the window's account back into the record, which a new dialog then reads.
    w.CheckMailbox();
    settings::ui::MailSetupDialog d(settings::GlobalSettings(),
                                    folder + QStringLiteral("certificates.dat"));
    EXPECT_EQ(box(d, "txtBounceServer")->text(), "mail.example.net");
    EXPECT_EQ(box(d, "txtBouncePort")->text(), "110");
    EXPECT_FALSE(d.findChild<QCheckBox*>(QStringLiteral("chkBounceImplicitTls"))->isChecked());
    EXPECT_EQ(box(d, "txtBounceUsername")->text(), "returns");
    EXPECT_EQ(box(d, "txtBouncePassword")->text(), "pw2");
    // No step of this test shows a message box.
    EXPECT_TRUE(prompter.shown.empty());
    core::ui::SetPrompter(nullptr);
}

}  // namespace
}  // namespace bounces::testing
