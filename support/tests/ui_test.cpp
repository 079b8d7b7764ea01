// The support request dialog, its sender window and the newsletter window
// offscreen, with scripted message boxes. The sending cases talk to aiosmtpd
// on 127.0.0.1 (started by the sending tests' server script) and skip when it
// is not running.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include "testkit/ScratchFolder.h"
#include "testkit/WidgetsApp.h"

#include "core/IniFile.h"
#include "core/ProgramFolder.h"
#include "core/ui/Desktop.h"
#include "core/ui/Prompter.h"
#include "settings/AppSettings.h"
#include "support/ui/NewsletterWindow.h"
#include "support/ui/OutgoingPreview.h"
#include "support/ui/Support.h"
#include "support/ui/SupportRequestDialog.h"
#include "support/ui/SupportSenderWindow.h"

using namespace support::ui;

namespace {

using testkit::OnModal;

// 0 when the tests were not started by the server script.
quint16 AiosmtpdPort() {
    return static_cast<quint16>(qEnvironmentVariableIntValue("FLOCK_AIOSMTPD_PORT"));
}
QString AiosmtpdDir() {
    return qEnvironmentVariable("FLOCK_AIOSMTPD_DIR");
}
qsizetype Received() {
    return QDir(AiosmtpdDir()).entryList({"*.eml"}, QDir::Files).size();
}
// Polls up to 100 times, 50 ms apart; the last file in name order counts as the newest, and an
// empty string means none arrived.
QString Newest(qsizetype before) {
    for (int i = 0; i < 100; ++i) {
        const QStringList f = QDir(AiosmtpdDir()).entryList({"*.eml"}, QDir::Files, QDir::Name);
        if (f.size() > before) return AiosmtpdDir() + '/' + f.last();
        QThread::msleep(50);
    }
    return QString();
}

// Put into the global settings by SetUp as the stored SMTP password.
const char kSecretPassword[] = "Hunter2-stored";

// Each test gets a new scratch folder as its program folder and a scripted prompter that records
// message boxes instead of showing them. It also gets global settings reset and filled with a
// sender at 127.0.0.1.
class SupportUi : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.IsValid());
        core::SetProgramFolder(dir.Dir());
        core::ui::SetPrompter(&prompts);
        // Assigning a default AppSettings clears whatever an earlier test left in the process-wide
        // settings.
        settings::AppSettings& s = settings::GlobalSettings();
        s = settings::AppSettings();
        s.SmtpServer = "127.0.0.1";
        // Falls back to 2525, so tests that never send still see a port.
        s.SmtpPort = QString::number(AiosmtpdPort() ? AiosmtpdPort() : 2525);
        s.SmtpUsername = "mailer";
        s.SmtpPassword = kSecretPassword;
        s.RealName = "Ann Archer";
        s.EmailAddress = "ann@hillside.example.org";
        s.CharacterSet = "iso-8859-1";
        // The dialog reads the support address from the settings file; the username and email
        // lines give the attached copy something to scrub.
        core::WriteIniValue(Ini(), "Support", "Support Address", "desk@vendor.example.com");
        core::WriteIniValue(Ini(), "Server Setup", "SMTP Username", "mailer");
        core::WriteIniValue(Ini(), "Client Setup", "Email Address", "ann@hillside.example.org");
        // The test server's certificate, trusted for 127.0.0.1 as the user would.
        const auto certs = QSslCertificate::fromPath(qEnvironmentVariable("FLOCK_TLS_CERT"));
        if (!certs.isEmpty()) {
            QFile f(Path("certificates.dat"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(certs[0].digest(QCryptographicHash::Sha256).toHex() + " 127.0.0.1\n");
        }
    }
    // prompts is a fixture member destroyed after the test, so the global prompter must stop
    // pointing at it.
    void TearDown() override { core::ui::SetPrompter(nullptr); }

    QString Path(const QString& name) const { return dir.Dir() + '/' + name; }
    QString Ini() const { return Path("ew.dat"); }
    // One recipient address, so the dialog enables its session-log check and the preview can show
    // the masked form.
    void WriteSessionLog() {
        QDir().mkpath(Path("Logs"));
        QFile f(Path("Logs/session.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("C> RCPT TO: <carol.member@club.example.net>\r\nS> 250 Ok\r\n");
    }
    // Reads with an empty default, so a missing key compares equal to "".
    QString Subscription() const {
        return core::ReadIniValue(Ini(), "Registration", "Subscription", "");
    }
    // The text of every recorded message box, in the order shown.
    QStringList Shown() const {
        QStringList t;
        for (const auto& s : prompts.shown) t << s.text;
        return t;
    }

    testkit::ScratchFolder dir;
    core::ui::ScriptedPrompter prompts;
};

// Runs without and then with a session log: its check is enabled only when the file exists. Both
// attachments start unticked and the system information ticked. The box holds the install line
// ending in "\n" and a load line. Unticking disables the box, and no message box appears.
TEST_F(SupportUi, RequestDialogStartsWithNothingOfTheUsersTicked) {
    for (const bool haveLog : {false, true}) {
        if (haveLog) WriteSessionLog();
        SupportRequestDialog d(core::ProgramFolder());
        EXPECT_EQ(d.windowTitle(), "Contact Technical Support");
        EXPECT_EQ(d.AddressLink()->text(), "desk@vendor.example.com");
        EXPECT_FALSE(d.SettingsCheck()->isChecked());
        EXPECT_FALSE(d.SessionLogCheck()->isChecked());
        EXPECT_EQ(d.SessionLogCheck()->isEnabled(), haveLog);
        EXPECT_TRUE(d.SystemInfoCheck()->isChecked());
        EXPECT_TRUE(d.SystemInfoBox()->toPlainText().contains(
            "Install Path: " + core::ProgramFolder() + "\n"));
        EXPECT_TRUE(d.SystemInfoBox()->toPlainText().contains("Memory Load: "));
        d.SystemInfoCheck()->setChecked(false);
        EXPECT_FALSE(d.SystemInfoBox()->isEnabled());
        EXPECT_TRUE(d.NextButton()->isDefault());
    }
    EXPECT_TRUE(prompts.shown.empty());
}

// Next with an empty question shows an information box, moves focus to the question and keeps the
// dialog open; Cancel then rejects it.
TEST_F(SupportUi, RequestDialogNeedsAQuestionAndCancelCloses) {
    SupportRequestDialog d(core::ProgramFolder());
    d.show();
    d.NextButton()->click();
    ASSERT_EQ(Shown(), QStringList({"Please tell us about the problem your experiencing with this "
                                    "Product before sending."}));
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(d.focusWidget(), d.QuestionBox());
    EXPECT_TRUE(d.isVisible());
    d.CancelButton()->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// Return and Tab go into the question as a newline and a tab, rather than pressing the default
// Next button or moving focus.
TEST_F(SupportUi, EnterAndTabAreTypedIntoTheQuestion) {
    SupportRequestDialog d(core::ProgramFolder());
    d.show();
    d.QuestionBox()->setFocus();
    QTest::keyClicks(d.QuestionBox(), "Line one");
    QTest::keyClick(d.QuestionBox(), Qt::Key_Return);
    QTest::keyClick(d.QuestionBox(), Qt::Key_Tab);
    QTest::keyClicks(d.QuestionBox(), "two");
    EXPECT_EQ(d.QuestionBox()->toPlainText(), "Line one\n\ttwo");
    EXPECT_TRUE(d.isVisible());  // Enter did not press "&Next >>"
    EXPECT_TRUE(prompts.shown.empty());
}

// Replaces the shell opener with a stub that records the target and reports success or failure. On
// failure a warning names the address to write to.
TEST_F(SupportUi, AddressLinkOpensTheMailProgramOrSaysWhereToWrite) {
    for (const bool opens : {true, false}) {
        prompts.shown.clear();
        QString asked;
        core::ui::SetShellOpener([&](const QString& target) {
            asked = target;
            return opens;
        });
        SupportRequestDialog d(core::ProgramFolder());
        d.show();
        QTest::mouseClick(d.AddressLink(), Qt::LeftButton);
        // Cleared right after the click, before any ASSERT can return early and leave the stub
        // holding a reference to the local asked.
        core::ui::SetShellOpener({});
        EXPECT_EQ(asked, "mailto:desk@vendor.example.com");
        if (opens) {
            EXPECT_TRUE(prompts.shown.empty());
        } else {
            ASSERT_EQ(prompts.shown.size(), 1u);
            EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Warning);
            EXPECT_EQ(prompts.shown[0].text,
                      "Unable to launch the default Email Client\r\nPlease "
                      "send Email to desk@vendor.example.com");
        }
    }
}

// Each row blanks one field. The missing address is checked first and warns; the server, port and
// name errors are critical. Focus must land on the box at fault, and Result stays None. The window
// opens prefilled from the global settings, and the default button puts 25 back into the port box.
TEST_F(SupportUi, SenderWindowRefusesIncompleteDetails) {
    const struct {
        const char *server, *port, *name, *address;
        const char* text;
        QMessageBox::Icon icon;
        int focus;  // 0 server, 1 port, 2 name, 3 address
    } cases[] = {
        {"mail.example.org", "25", "Ann", "", "Please enter your Email Address first.",
         QMessageBox::Warning, 3},
        {"", "25", "Ann", "a@b.example", "Please Enter the Address of your Mail Server",
         QMessageBox::Critical, 0},
        {"mail.example.org", "", "Ann", "a@b.example",
         "Please Enter the Port of your Mail Server to Send through. The default is 25",
         QMessageBox::Critical, 1},
        {"mail.example.org", "25", "", "a@b.example", "Please Enter your Name.",
         QMessageBox::Critical, 2},
    };
    for (const auto& c : cases) {
        prompts.shown.clear();
        support::SupportRequest r;
        r.question = "Why?";
        SupportSenderWindow w(r, support::SupportContext());
        // It opens with the settings.
        EXPECT_EQ(w.ServerBox()->text(), "127.0.0.1");
        EXPECT_EQ(w.NameBox()->text(), "Ann Archer");
        EXPECT_EQ(w.AddressBox()->text(), "ann@hillside.example.org");
        EXPECT_FALSE(w.CopyCheck()->isChecked());
        w.show();
        QLineEdit* boxes[] = {w.ServerBox(), w.PortBox(), w.NameBox(), w.AddressBox()};
        boxes[0]->setText(c.server);
        boxes[1]->setText(c.port);
        boxes[2]->setText(c.name);
        boxes[3]->setText(c.address);
        w.SendButton()->click();  // no preview: nothing is built
        ASSERT_EQ(Shown(), QStringList({c.text}));
        EXPECT_EQ(prompts.shown[0].icon, c.icon);
        EXPECT_EQ(w.focusWidget(), boxes[c.focus]) << c.text;
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Result(), SupportSendResult::None);
        w.DefaultButton()->click();
        EXPECT_EQ(w.PortBox()->text(), "25");
    }
}

// OnModal runs the callback when a modal SupportSenderWindow appears, so Next opens it and the
// callback cancels. The dialog records Cancelled and stays visible; the window has no close
// button.
TEST_F(SupportUi, CancelledSenderLeavesTheRequestOpen) {
    SupportRequestDialog d(core::ProgramFolder());
    d.show();
    d.QuestionBox()->setPlainText("Why?");
    bool seen = false;
    OnModal<SupportSenderWindow>([&](SupportSenderWindow* w) {
        seen = true;
        EXPECT_EQ(w->windowTitle(), "Send Technical Support Request ....");
        EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
        w->CancelButton()->click();
    });
    d.NextButton()->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(d.SendResult(), SupportSendResult::Cancelled);
    EXPECT_TRUE(d.isVisible());
    // Closes the still-open dialog before it goes out of scope.
    d.reject();
}

// Sends through the real server with SMTP log-in, both attachments and a copy. The first preview
// goes Back and the second Sends, so exactly two previews and one sent message result.
TEST_F(SupportUi, UserSeesExactlyWhatGoesAndTheServerGetsIt) {
    if (AiosmtpdPort() == 0)
        GTEST_FAIL() << "aiosmtpd not started: run this test through "
                        "mail/tests/servers/run_server_tests.sh";
    settings::GlobalSettings().SmtpAuthentication = true;
    settings::GlobalSettings().SmtpUsername = qEnvironmentVariable("FLOCK_TEST_USER");
    settings::GlobalSettings().SmtpPassword = qEnvironmentVariable("FLOCK_TEST_PASSWORD");
    WriteSessionLog();
    SupportRequestDialog d(core::ProgramFolder());
    d.show();
    d.QuestionBox()->setPlainText("Sending stops after 25 recipients.");
    d.SettingsCheck()->setChecked(true);
    d.SessionLogCheck()->setChecked(true);
    QString previewText;
    const qsizetype before = Received();
    // "&Back" first: nothing goes, the window stays; then "&Send".
    int previews = 0;
    // A std::function, so the handler can register itself again for the second preview; it
    // captures onPreview by reference, which lives until the test ends.
    std::function<void(OutgoingPreview*)> onPreview = [&](OutgoingPreview* p) {
        previewText = p->TextBox()->toPlainText();
        if (++previews == 1) {
            p->BackButton()->click();
            OnModal<OutgoingPreview>(onPreview);
            // Queued with a zero delay, so it runs after Back has returned control to the sender
            // window and confirms nothing was sent and nothing was prompted.
            QTimer::singleShot(0, [&] {
                EXPECT_EQ(Received(), before);
                EXPECT_TRUE(prompts.shown.empty());
            });
        } else {
            p->SendButton()->click();
        }
    };
    OnModal<OutgoingPreview>(onPreview);
    OnModal<SupportSenderWindow>([&](SupportSenderWindow* w) {
        w->CopyCheck()->setChecked(true);
        w->SendButton()->click();  // preview -> Back
        EXPECT_TRUE(w->isVisible());
        w->SendButton()->click();  // preview -> Send
    });
    d.NextButton()->click();
    ASSERT_EQ(previews, 2);
    EXPECT_EQ(d.SendResult(), SupportSendResult::Sent);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(Shown(), QStringList({"Your Technical Support request has been successfully sent to "
                                    "desk@vendor.example.com\r\n\r\nand will be dealt with as soon "
                                    "as possible."}));
    // The temporary file used for the transfer is gone once sending succeeds.
    EXPECT_FALSE(QFile::exists(Path("~fktech.tmp")));

    // What the preview showed is what the attachments hold.
    EXPECT_TRUE(
        previewText.contains("Envelope recipients: desk@vendor.example.com, "
                             "ann@hillside.example.org"));
    // The preview shows the masked addresses from both attachments, not the test password, and no
    // "SMTP Username" key at all.
    EXPECT_TRUE(previewText.contains("C> RCPT TO: <c***@club.example.net>"));
    EXPECT_TRUE(previewText.contains("Email Address=a***@hillside.example.org"));
    EXPECT_FALSE(previewText.contains(qEnvironmentVariable("FLOCK_TEST_PASSWORD")));
    EXPECT_FALSE(previewText.contains("SMTP Username"));

    const QString file = Newest(before);
    ASSERT_FALSE(file.isEmpty());
    // The checker expects both attachments and the sender's copy, with the test user and password
    // as secrets.
    QProcess p;
    p.start("/usr/bin/python3",
            {SUPPORT_TEST_DIR "/check_support_mail.py", file, "desk@vendor.example.com",
             "ann@hillside.example.org", "--secret", qEnvironmentVariable("FLOCK_TEST_USER"),
             "--secret", qEnvironmentVariable("FLOCK_TEST_PASSWORD"), "--attachment", "ew.dat",
             "--attachment", "session.log", "--copy"});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
}

TEST_F(SupportUi, UnreachableServerKeepsTheWindowOpen) {
    // A port this test keeps bound but never listens on: a connection to it is
    // refused, and no other process can take the port while the test holds it.
    QTcpSocket held;
    // Port 0 lets the system pick a free port; DontShareAddress keeps another socket from binding
    // it.
    ASSERT_TRUE(held.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress))
        << held.errorString().toStdString();
    const QString port = QString::number(held.localPort());
    support::SupportRequest r;
    r.question = "Why?";
    support::SupportContext ctx;
    ctx.supportAddress = "desk@vendor.example.com";
    SupportSenderWindow w(r, ctx);
    w.show();
    w.PortBox()->setText(port);
    // Clicks Send in the preview at once, so the send attempt reaches the connection step.
    OnModal<OutgoingPreview>([](OutgoingPreview* p) { p->SendButton()->click(); });
    w.SendButton()->click();
    // A refused connection sets the caption and one warning, and leaves the window open with Send
    // enabled and no result.
    EXPECT_EQ(w.windowTitle(), "Connection Error!");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(prompts.shown[0].text.startsWith(
        "Unable to establish connection to the SMTP server.\r\n\r\nMake sure that you are Online "
        "and that you have entered a valid SMTP Server address."));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.SendButton()->isEnabled());
    EXPECT_EQ(w.Result(), SupportSendResult::None);
}

// The plain server gets a malformed sender; the error text ends in a fixed number and the caption
// becomes "Send Error!". The rejecting server refuses the recipient; the caption stays "Sending
// ..." and the text starts "Send Error: ". Both are critical, and neither leaves the temporary
// file behind.
TEST_F(SupportUi, ServerRefusalsKeepTheWindowOpenForAnotherTry) {
    const quint16 reject =
        static_cast<quint16>(qEnvironmentVariableIntValue("FLOCK_SINK_REJECT_PORT"));
    const quint16 plain =
        static_cast<quint16>(qEnvironmentVariableIntValue("FLOCK_SINK_PLAIN_PORT"));
    if (reject == 0 || plain == 0)
        GTEST_FAIL() << "smtp-sink not started: run this test through "
                        "mail/tests/servers/run_server_tests.sh";
    const struct {
        quint16 port;
        const char* address;
        const char* caption;
        const char* text;  // the start of the message
    } cases[] = {
        // A sender the client will not announce.
        {plain, "ann@@example.org", "Send Error!",
         "Error Sending message to Corvane Technical Support.\r\nPlease check that all your "
         "settings are correct and try again.\r\n\r\nActual Error: 27120"},
        // The server refuses the recipient, so the transfer fails.
        {reject, "ann@hillside.example.org", "Sending ...", "Send Error: "},
    };
    for (const auto& c : cases) {
        prompts.shown.clear();
        support::SupportRequest r;
        r.question = "Why?";
        support::SupportContext ctx;
        ctx.supportAddress = "desk@vendor.example.com";
        SupportSenderWindow w(r, ctx);
        w.show();
        w.PortBox()->setText(QString::number(c.port));
        w.AddressBox()->setText(c.address);
        OnModal<OutgoingPreview>([](OutgoingPreview* p) { p->SendButton()->click(); });
        w.SendButton()->click();
        ASSERT_EQ(prompts.shown.size(), 1u) << c.address;
        EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(prompts.shown[0].text.startsWith(c.text))
            << prompts.shown[0].text.toStdString();
        EXPECT_EQ(w.windowTitle(), c.caption);
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.SendButton()->isEnabled());
        EXPECT_EQ(w.Result(), SupportSendResult::None);
        EXPECT_FALSE(QFile::exists(Path("~fktech.tmp")));
    }
}

// Points at the test server; the newsletter window prefills its name and address boxes from
// FromName and FromAddress.
mail::OutboundMessage Outbound() {
    mail::OutboundMessage m;
    m.ServerHost = "127.0.0.1";
    m.ServerPort = QString::number(AiosmtpdPort());
    m.FromName = "Hillside Walking Club";
    m.FromAddress = "news@hillside.example.org";
    return m;
}

// A missing address and a one-label domain warn, and an empty name is critical. Each moves focus
// to the box at fault and leaves the subscription state empty. Later then steps the state from
// empty to "later" to "later2" and back to empty, closing the window each time.
TEST_F(SupportUi, NewsletterRefusalsAndLater) {
    const mail::OutboundMessage m = Outbound();
    const struct {
        const char *name, *address;
        const char* text;
        QMessageBox::Icon icon;
        bool focusOnName;
    } refusals[] = {
        {"Ann", "", "Please enter your Email Address first.", QMessageBox::Warning, false},
        {"Ann", "ann@localhost", "Please enter a valid Email Address first.", QMessageBox::Warning,
         false},
        {"", "ann@example.org", "Please Enter your Name.", QMessageBox::Critical, true},
    };
    for (const auto& c : refusals) {
        prompts.shown.clear();
        NewsletterWindow w(m, Ini());
        EXPECT_EQ(w.NameBox()->text(), "Hillside Walking Club");
        EXPECT_EQ(w.AddressBox()->text(), "news@hillside.example.org");
        w.show();
        w.NameBox()->setText(c.name);
        w.AddressBox()->setText(c.address);
        w.YesButton()->click();
        ASSERT_EQ(Shown(), QStringList({c.text}));
        EXPECT_EQ(prompts.shown[0].icon, c.icon);
        EXPECT_EQ(w.focusWidget(), c.focusOnName ? w.NameBox() : w.AddressBox());
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(Subscription(), "");
    }

    const struct {
        const char *before, *after;
    } later[] = {{"", "later"}, {"later", "later2"}, {"later2", ""}};
    for (const auto& c : later) {
        core::WriteIniValue(Ini(), "Registration", "Subscription", c.before);
        NewsletterWindow w(m, Ini());
        w.show();
        w.LaterButton()->click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(Subscription(), c.after);
    }
}

// The subscriptions address is set, while the support address came from SetUp. The malformed
// sender fails with a critical box, keeps the window open and writes nothing. The good one sets
// "Yes" and closes.
TEST_F(SupportUi, NewsletterYesSubscribesOrReportsTheFailure) {
    if (AiosmtpdPort() == 0)
        GTEST_FAIL() << "aiosmtpd not started: run this test through "
                        "mail/tests/servers/run_server_tests.sh";
    core::WriteIniValue(Ini(), "Support", "Subscriptions Address", "list@vendor.example.com");
    // A refused sender first (the address is not a mailbox), then a good one.
    const struct {
        const char* address;
        bool sent;
    } cases[] = {{"ann@@example.org", false}, {"ann@hillside.example.org", true}};
    for (const auto& c : cases) {
        prompts.shown.clear();
        const qsizetype before = Received();
        NewsletterWindow w(Outbound(), Ini());
        w.show();
        w.AddressBox()->setText(c.address);
        w.YesButton()->click();
        ASSERT_EQ(prompts.shown.size(), 1u) << c.address;
        if (c.sent) {
            EXPECT_EQ(prompts.shown[0].text,
                      "Your News Letter Subscription request has been successfully send. A "
                      "notification will be sent to you when your request is processed.");
            EXPECT_EQ(Subscription(), "Yes");
            EXPECT_FALSE(w.isVisible());
            QFile f(Newest(before));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray got = f.readAll();
            // The envelope went to the subscriptions address while the To header names the support
            // address.
            EXPECT_TRUE(got.contains("X-Envelope-To: list@vendor.example.com\r\n"));
            EXPECT_TRUE(got.contains("To: desk@vendor.example.com\r\n"));
        } else {
            EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Critical);
            EXPECT_TRUE(
                prompts.shown[0].text.startsWith("Error Sending Subscription Request.\r\n\r\n"))
                << prompts.shown[0].text.toStdString();
            EXPECT_EQ(w.windowTitle(), "Send Error!");
            EXPECT_TRUE(w.YesButton()->isEnabled());
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(Subscription(), "");
            EXPECT_EQ(Received(), before);
        }
    }
}

// Each row overwrites both keys, so the state written by an earlier Later does not carry over.
// OfferNewsletter returns whether the window was shown, and only the empty-and-3 row offers; its
// callback clicks Later.
TEST_F(SupportUi, OfferShowsOnlyWhenDue) {
    const struct {
        const char *subscription, *mcount;
        bool shown;
    } cases[] = {{"", "3", true}, {"", "2", false}, {"later", "9", false}, {"Yes", "9", false}};
    for (const auto& c : cases) {
        core::WriteIniValue(Ini(), "Registration", "Subscription", c.subscription);
        core::WriteIniValue(Ini(), "Tech", "mcount", c.mcount);
        bool seen = false;
        if (c.shown)
            OnModal<NewsletterWindow>([&](NewsletterWindow* w) {
                seen = true;
                w->LaterButton()->click();
            });
        EXPECT_EQ(OfferNewsletter(Outbound(), nullptr), c.shown) << c.subscription << c.mcount;
        EXPECT_EQ(seen, c.shown);
    }
}

}  // namespace
