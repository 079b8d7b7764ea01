// Prepare to Send offscreen: the Send command with its dialog against a real
// SMTP server on 127.0.0.1 (aiosmtpd, started by the transport tests' server
// script), the bulk refusal, the preview of the first and the next
// recipient, and the refusal of a message whose files are gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSslCertificate>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>
#include <QtTest/QTest>
#include "testkit/ScratchFolder.h"

#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/Helpers.h"
#include "core/ProgramFolder.h"
#include "core/ui/Desktop.h"
#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
#include "groups/GroupDetails.h"
#include "groups/layout/RecipientLayout.h"
#include "messages/Archive.h"
#include "messages/Document.h"
#include "messages/ui/Composer.h"
#include "messages/ui/SpellCheckDialog.h"
#include "recbox/RecBox.h"
#include "sendrun/Prepare.h"
#include "sendrun/ui/PrepareToSend.h"
#include "sendrun/ui/PreviewWindow.h"
#include "sendrun/ui/SendingWindow.h"
#include "sendrun/ui/frmAdvSend.h"
#include "settings/AppSettings.h"

using namespace sendrun::ui;

// Lets gtest print a QString in a failed expectation as quoted text converted by toStdString.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// One group record. kPeople is also the record order in Friends.gdb, so record 1 (counting from 0)
// is Bob, and the received messages are compared with kPeople by position.
struct Person {
    const char* email;
    const char* first;
    const char* last;
};
const Person kPeople[] = {{"ann@example.test", "Ann", "Archer"},
                          {"bob@example.test", "Bob", "Baker"},
                          {"cy@example.test", "Cy", "Cole"}};

class PrepareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.IsValid());
        folder = dir.Dir() + QLatin1Char('/');
        core::SetProgramFolder(folder);
        settings::AppSettings& s = settings::GlobalSettings();
        s = settings::AppSettings();
        // Port 25 stays in place unless UseAiosmtpd swaps in the test server's port.
        s.SmtpServer = QStringLiteral("127.0.0.1");
        s.SmtpPort = QStringLiteral("25");
        s.Timeout = QStringLiteral("10");
        s.GroupLetSize = QStringLiteral("25");
        s.EmailAddress = QStringLiteral("sender@example.test");
        s.RealName = QStringLiteral("The Sender");
        s.CharacterSet = QStringLiteral("utf-8");
        s.TextEncoding = QStringLiteral("print");
        s.HtmlEncoding = QStringLiteral("base64");
        MakeGroup();
        core::ui::SetPrompter(&prompter);
        w = std::make_unique<app::MainWindow>();
        composer = &app::WireMessages(*w);
        prep = &app::WireSending(*w, *composer);
        w->GroupChooser()->addItem(QStringLiteral("Friends"));
        w->PriorityChooser()->addItems(
            {QStringLiteral("High"), QStringLiteral("Normal"), QStringLiteral("Low")});
        w->PriorityChooser()->setCurrentIndex(1);
        PrepareHooks& h = prep->Hooks();
        // Every run gets the real system environment rooted at the scratch folder. Its pauses
        // return 0, so a run never waits between messages. FLOCK_TLS_CERT, when set, adds CA
        // certificates so the test server's own certificate is accepted.
        h.environment = [this] {
            sendrun::RunEnvironment env = sendrun::RunEnvironment::System(folder);
            env.pauseMilliseconds = [](int) { return qint64(0); };
            const QByteArray cert = qgetenv("FLOCK_TLS_CERT");
            if (!cert.isEmpty())
                env.connection.extraCaCertificates =
                    QSslCertificate::fromPath(QString::fromLocal8Bit(cert));
            return env;
        };
        // The results presenter stores the run's ResultsInfo in results instead of showing a
        // window; tests read its state and counters.
        h.configureSending = [this](sendrun::ui::SendingWindow& sw) {
            sw.SetResultsPresenter(
                [this](const sendrun::ui::ResultsInfo& info) { results = info; });
        };
    }
    void TearDown() override {
        // The window goes before the prompter is unset, so the scripted prompter is still in place
        // while the window is destroyed.
        w.reset();
        core::ui::SetPrompter(nullptr);
    }

    // Writes Friends.gdb with the three people in kPeople order, then a groups.lst that lists the
    // group file's full path with a CRLF line end.
    void MakeGroup() {
        recbox::RecBox db;
        const std::string path = (folder + QStringLiteral("Friends.gdb")).toStdString();
        groups::layout::CreateGroupTable(db, path);
        db.StartDb(path);
        for (const Person& p : kPeople) {
            db.AddNew();
            db.SetField("EmailAddress", recbox::Value(std::string(p.email)));
            db.SetField("FirstName", recbox::Value(std::string(p.first)));
            db.SetField("LastName", recbox::Value(std::string(p.last)));
        }
        db.StopDb();
        QFile cat(folder + QStringLiteral("groups.lst"));
        ASSERT_TRUE(cat.open(QIODevice::WriteOnly));
        cat.write((folder + QStringLiteral("Friends.gdb\r\n")).toUtf8());
    }

    // The server script sets both variables; without either, the caller fails with a hint. The
    // delivery folder is emptied so Arrived sees only this test's messages.
    bool UseAiosmtpd() {
        const QByteArray port = qgetenv("FLOCK_AIOSMTPD_PORT");
        aioDir = QString::fromLocal8Bit(qgetenv("FLOCK_AIOSMTPD_DIR"));
        if (port.isEmpty() || aioDir.isEmpty()) return false;
        settings::GlobalSettings().SmtpPort = QString::fromLatin1(port);
        QDir d(aioDir);
        for (const QString& f : d.entryList(QDir::Files)) d.remove(f);
        return true;
    }
    // Reads every .eml file in the delivery folder in name order as UTF-8; a file that cannot be
    // opened is left out.
    QStringList Arrived() const {
        QStringList out;
        QDir d(aioDir);
        for (const QString& n : d.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
            QFile f(d.filePath(n));
            if (f.open(QIODevice::ReadOnly)) out << QString::fromUtf8(f.readAll());
        }
        return out;
    }

    testkit::ScratchFolder dir;
    QString folder, aioDir;
    core::ui::ScriptedPrompter prompter;
    std::unique_ptr<app::MainWindow> w;
    messages::ui::Composer* composer = nullptr;
    PrepareToSend* prep = nullptr;
    sendrun::ui::ResultsInfo results;
};

// Scans the header lines of a CRLF message up to the first empty line and returns the value after
// "Name: ", or an empty string. Because it matches from the line's start, "To" does not match an
// "X-Envelope-To: " line.
QString Header(const QString& message, const QString& name) {
    for (const QString& l : message.split(QStringLiteral("\r\n"))) {
        if (l.isEmpty()) break;
        if (l.startsWith(name + QStringLiteral(": "))) return l.mid(name.size() + 2);
    }
    return {};
}

}  // namespace

TEST_F(PrepareTest, SendFromTheDialogReachesTheServerAndArchivesTheMessage) {
    if (!UseAiosmtpd())
        GTEST_FAIL() << "aiosmtpd not started: run this test through "
                        "mail/tests/servers/run_server_tests.sh";
    // Tokens in the subject and body make the dialog start on the personal option.
    w->SubjectBox()->setText(QStringLiteral("Hello !*FIRST_NAME*!"));
    w->BodyEditor()->setPlainText(QStringLiteral("Dear !*FIRST_NAME*! !*LAST_NAME*!,\nthe news."));
    bool shown = false;
    // The runDialog hook stands in for running the dialog: it gets the dialog and acts as the
    // user. Outcome reads Cancelled until Send accepts it.
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        shown = true;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Prepare to Send to Friends"));
        EXPECT_TRUE(d.PersonalOption()->isChecked());  // tokens: personal
        EXPECT_EQ(d.FromBox()->text(), QStringLiteral("sender@example.test"));
        EXPECT_EQ(d.ServerBox()->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(d.Outcome(), PrepareOutcome::Cancelled);  // while it is open
        d.Send();
        EXPECT_EQ(d.Outcome(), PrepareOutcome::Send);
    };
    // Send returns after the run has finished, by which time the results hook has filled results.
    EXPECT_EQ(prep->Send(), SendResult::Sent);
    ASSERT_TRUE(shown);
    EXPECT_EQ(results.state, sendrun::RunState::Completed);
    EXPECT_EQ(results.counters.sentTo, 3);

    const QStringList got = Arrived();
    ASSERT_EQ(got.size(), 3);
    // Each message has its own recipient in the envelope, and the subject and body merged with
    // that recipient's names.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Header(got[i], QStringLiteral("X-Envelope-To")), QLatin1String(kPeople[i].email));
        EXPECT_EQ(Header(got[i], QStringLiteral("Subject")),
                  QStringLiteral("Hello ") + QLatin1String(kPeople[i].first));
        EXPECT_TRUE(got[i].contains(QStringLiteral("Dear ") + QLatin1String(kPeople[i].first) +
                                    u' ' + QLatin1String(kPeople[i].last)));
    }
    // The archive holds the message as composed, and the list shows it.
    const QString archived =
        messages::SentMessagesFolder(folder) + QStringLiteral("i000000000.fkm");
    ASSERT_TRUE(QFile::exists(archived));
    const messages::ParsedMessage p = messages::ParseDocument(core::ReadWholeFile(archived));
    EXPECT_EQ(p.subject, QStringLiteral("Hello !*FIRST_NAME*!"));
    EXPECT_EQ(p.group, QStringLiteral("Friends"));
    EXPECT_EQ(p.body, QStringLiteral("Dear !*FIRST_NAME*! !*LAST_NAME*!,\nthe news."));
    ASSERT_EQ(w->SentList()->List()->Count(), 1);
    // A successful send also clears the modified flag.
    EXPECT_FALSE(w->MessageModified());
}

TEST_F(PrepareTest, BulkSendWithoutTokensGoesOutOnceAndCancelArchivesNothing) {
    if (!UseAiosmtpd())
        GTEST_FAIL() << "aiosmtpd not started: run this test through "
                        "mail/tests/servers/run_server_tests.sh";
    w->SubjectBox()->setText(QStringLiteral("News for all"));
    w->BodyEditor()->setPlainText(QStringLiteral("The news."));
    // The first dialog is cancelled: nothing reaches the server and nothing is archived.
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        d.Cancel();
        EXPECT_EQ(d.Outcome(), PrepareOutcome::Cancelled);
    };
    EXPECT_EQ(prep->Send(), SendResult::Cancelled);
    EXPECT_TRUE(Arrived().isEmpty());
    EXPECT_EQ(w->SentList()->List()->Count(), 0);

    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        // With no tokens anywhere the dialog starts on bulk.
        EXPECT_TRUE(d.BulkOption()->isChecked());  // first use: bulk
        // The text typed in the To box becomes the quoted display name of the single message's To
        // header.
        d.ToBox()->setText(QStringLiteral("Friends of the club"));
        d.Send();
    };
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    const QStringList got = Arrived();
    ASSERT_EQ(got.size(), 1);
    // The single bulk message has all three addresses in its envelope, comma-separated, in record
    // order.
    EXPECT_EQ(Header(got[0], QStringLiteral("X-Envelope-To")),
              QStringLiteral("ann@example.test,bob@example.test,cy@example.test"));
    EXPECT_TRUE(
        Header(got[0], QStringLiteral("To")).startsWith(QStringLiteral("\"Friends of the club\"")));
    EXPECT_EQ(w->SentList()->List()->Count(), 1);
}

TEST_F(PrepareTest, PartialWindowBlockFileAndPersonalAttachmentsReachTheRun) {
    if (!UseAiosmtpd())
        GTEST_FAIL() << "aiosmtpd not started: run this test through "
                        "mail/tests/servers/run_server_tests.sh";
    // Bob's Field1 names his own file; Ann is outside the window, Cy is blocked.
    const QString bobFile = folder + QStringLiteral("bob-invoice.txt");
    {
        QFile f(bobFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("for Bob only");
        recbox::RecBox db;
        db.StartDb((folder + QStringLiteral("Friends.gdb")).toStdString());
        // Record 1, counting from 0, is Bob.
        db.SetRecord(1);
        db.SetField("Field1", recbox::Value(bobFile.toStdString()));
        db.StopDb();
        QFile block(folder + QStringLiteral("block.log"));
        ASSERT_TRUE(block.open(QIODevice::WriteOnly));
        block.write("CY@example.test\r\n");
    }
    w->SubjectBox()->setText(QStringLiteral("Invoice for !*FIRST_NAME*!"));
    w->BodyEditor()->setPlainText(QStringLiteral("Attached."));
    // This path answers the file dialog that the cmdSelect button opens to choose the block file.
    prompter.files.push_back(folder + QStringLiteral("block.log"));
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        d.PartialBox()->setChecked(true);
        // The window counts from 1, so 2 to 3 covers Bob and Cy and leaves Ann out.
        d.StartBox()->setText(QStringLiteral("2"));
        d.EndBox()->setText(QStringLiteral("3"));
        d.findChild<QPushButton*>(QStringLiteral("cmdSelect"))->click();
        EXPECT_EQ(d.BlockBox()->text(), folder + QStringLiteral("block.log"));
        // With custom attachments on and FieldBox(1) checked, each record's Field1 names a file
        // attached to that recipient's message.
        d.CustomAttachmentsBox()->setChecked(true);
        d.FieldBox(1)->setChecked(true);
        d.Send();
    };
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    // Message() still holds the dialog's choices after the dialog has closed.
    EXPECT_EQ(prep->Message().PartialStart, 2);
    EXPECT_EQ(prep->Message().PartialEnd, 3);
    EXPECT_TRUE(prep->Message().BlockListOn);
    EXPECT_TRUE(prep->Message().CustomAttachments);
    const QStringList got = Arrived();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(Header(got[0], QStringLiteral("X-Envelope-To")), QStringLiteral("bob@example.test"));
    EXPECT_TRUE(got[0].contains(QStringLiteral("bob-invoice.txt")));
    // Only Cy, from the block list, counts as excluded; Ann, outside the window, does not.
    EXPECT_EQ(results.counters.excluded, 1);
    EXPECT_EQ(w->SentList()->List()->Count(), 1);
}

TEST_F(PrepareTest, BulkIsRefusedForTokensAnywhere) {
    struct Case {
        const char* what;
        QString subject, body, signature;
    };
    // One case per place a token can hide: subject, body, or the signature from the settings.
    const Case cases[] = {
        {"subject", QStringLiteral("Hi !*FIRST_NAME*!"), QStringLiteral("plain"), QString()},
        {"body", QStringLiteral("Hi"), QStringLiteral("Dear !*FIRST_NAME*!"), QString()},
        {"signature", QStringLiteral("Hi"), QStringLiteral("plain"),
         QStringLiteral("Regards to !*COMPLETE_NAME*!")},
    };
    for (const Case& c : cases) {
        settings::GlobalSettings().Signature = c.signature;
        w->SubjectBox()->setText(c.subject);
        w->BodyEditor()->setPlainText(c.body);
        bool accepted = true;
        prep->Hooks().runDialog = [&](frmAdvSend& d) {
            EXPECT_TRUE(d.PersonalOption()->isChecked()) << c.what;
            // ChooseBulk is refused while tokens are present: the personal option stays checked
            // and a warning is shown.
            d.ChooseBulk();
            EXPECT_TRUE(d.PersonalOption()->isChecked()) << c.what;
            // Bulk forced past the option's own check is refused at Send.
            d.BulkOption()->setChecked(true);
            d.Send();
            accepted = d.result() == QDialog::Accepted;
            EXPECT_EQ(d.Outcome(), PrepareOutcome::Cancelled) << c.what;
            EXPECT_TRUE(d.PersonalOption()->isChecked()) << c.what;
            d.Cancel();
        };
        // The shown list is cleared for each case so the count below is per case.
        prompter.shown.clear();
        w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
        EXPECT_FALSE(accepted) << c.what;
        // Two messages per case: the warning from ChooseBulk first, then the one from Send.
        ASSERT_EQ(prompter.shown.size(), 2u) << c.what;
        EXPECT_EQ(prompter.shown[0].text, sendrun::BulkRefusalText()) << c.what;
        EXPECT_EQ(prompter.shown[0].icon, QMessageBox::Warning);
    }
    // A signature typed in the dialog counts too.
    settings::GlobalSettings().Signature.clear();
    w->SubjectBox()->setText(QStringLiteral("Hi"));
    w->BodyEditor()->setPlainText(QStringLiteral("plain"));
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        EXPECT_TRUE(d.BulkOption()->isChecked());
        d.SignatureBox()->setPlainText(QStringLiteral("Bye !*FIRST_NAME*!"));
        d.Send();
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_TRUE(d.PersonalOption()->isChecked());
        d.Cancel();
    };
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
}

TEST_F(PrepareTest, PreviewShowsTheFirstAndTheNextRecipientMerged) {
    const QString html = folder + QStringLiteral("news.html");
    {
        QFile f(html);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>Hi !*FIRST_NAME*! &amp; friends</p>");
    }
    w->SubjectBox()->setText(QStringLiteral("For !*FIRST_NAME*!"));
    w->BodyEditor()->setPlainText(QStringLiteral("Dear !*COMPLETE_NAME*!,\nhello."));
    w->HtmlBox()->setText(html);
    // The signature's CRLF becomes a plain newline in the preview, after a blank line: "Dear Ann
    // Archer,\nhello.\n\n-- \nThe club". COMPLETE_NAME is the first name, a space and the last
    // name.
    settings::GlobalSettings().Signature = QStringLiteral("-- \r\nThe club");
    QString previewFile;
    // The showPreview hook stands in for showing the preview window and acts as the user inside
    // it.
    prep->Hooks().dialog.showPreview = [&](PreviewWindow& p) {
        EXPECT_EQ(p.FromText(), QStringLiteral("The Sender"));
        EXPECT_EQ(p.ToText(), QStringLiteral("Ann Archer"));
        EXPECT_EQ(p.SubjectText(), QStringLiteral("For Ann"));
        EXPECT_EQ(p.BodyText(), QStringLiteral("Dear Ann Archer,\nhello.\n\n-- \nThe club"));
        // On the first record Previous is off; on the last, Next is off.
        EXPECT_FALSE(p.PreviousButton()->isEnabled());
        EXPECT_TRUE(p.NextButton()->isEnabled());
        EXPECT_TRUE(p.HtmlButton()->isEnabled());
        p.ViewNext();
        EXPECT_EQ(p.ToText(), QStringLiteral("Bob Baker"));
        EXPECT_EQ(p.SubjectText(), QStringLiteral("For Bob"));
        EXPECT_TRUE(p.BodyText().startsWith(QStringLiteral("Dear Bob Baker,\nhello.")));
        EXPECT_TRUE(p.PreviousButton()->isEnabled());
        // Without a web browser the program's own viewer shows the page.
        core::ui::SetShellOpener([](const QString&) { return false; });
        QDialog* shownHtml = p.ViewHtml();
        core::ui::SetShellOpener({});
        ASSERT_NE(shownHtml, nullptr);
        // The preview copy is named fkpreview.html and lives outside the HTML file's folder. It is
        // merged for the current record, Bob, ends with CRLF, and its folder is not readable by
        // group or others.
        previewFile = p.HtmlPreviewPath();
        EXPECT_EQ(QFileInfo(previewFile).fileName(), QStringLiteral("fkpreview.html"));
        EXPECT_NE(QFileInfo(previewFile).absolutePath(), QFileInfo(html).absolutePath());
        EXPECT_EQ(core::ReadWholeText(previewFile),
                  QStringLiteral("<p>Hi Bob &amp; friends</p>\r\n"));
        EXPECT_EQ(QFileInfo(QFileInfo(previewFile).absolutePath()).permissions() &
                      (QFile::ReadOther | QFile::ReadGroup),
                  QFile::Permissions());
        p.ViewNext();
        EXPECT_EQ(p.ToText(), QStringLiteral("Cy Cole"));
        EXPECT_FALSE(p.NextButton()->isEnabled());
        // Accepting closes the preview, which removes the preview file as the checks after the
        // send show.
        p.accept();
    };
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        d.Preview();
        d.Cancel();
    };
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    ASSERT_FALSE(previewFile.isEmpty());
    EXPECT_FALSE(QFile::exists(previewFile));  // removed when the preview closed
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("fkpreview.html")));
}

TEST_F(PrepareTest, PreviewShowsTheUnsubscribeLineAsTheSendFillsIt) {
    // The program's addresses; the message to Bob carries his own link, the
    // bulk message the mailto address.
    settings::GlobalSettings().UnsubscribeAddress = QStringLiteral("leave@shop.test");
    // The EMAIL token in the address is filled with the recipient's address, with '@' written as
    // %40.
    settings::GlobalSettings().UnsubscribeUrl = QStringLiteral("https://shop.test/off?e=!*EMAIL*!");
    const QString html = folder + QStringLiteral("news.html");
    {
        QFile f(html);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>Leave: !*UNSUBSCRIBE*!</p>");
    }
    w->SubjectBox()->setText(QStringLiteral("News"));
    w->HtmlBox()->setText(html);
    // No browser for the whole test, so ViewHtml gives the program's own window; the opener is
    // restored at the end.
    core::ui::SetShellOpener([](const QString&) { return false; });
    struct Case {
        const char* what;
        bool bulk;
        QString body;      // shown for the second record (personal) or the bulk message
        QString htmlPage;  // the HTML preview
    };
    const Case cases[] = {
        {"personal", false,
         QStringLiteral("Hi Bob\nTo unsubscribe: https://shop.test/off?e=bob%40example.test"),
         QStringLiteral("<p>Leave: https://shop.test/off?e=bob%40example.test</p>\r\n")},
        {"bulk", true, QStringLiteral("Hi\nTo unsubscribe: mailto:leave@shop.test"),
         QStringLiteral("<p>Leave: mailto:leave@shop.test</p>\r\n")},
    };
    for (const Case& c : cases) {
        w->BodyEditor()->setPlainText(c.bulk ? QStringLiteral("Hi")
                                             : QStringLiteral("Hi !*FIRST_NAME*!"));
        w->BodyEditor()->moveCursor(QTextCursor::End);
        // The command adds the unsubscribe line after the body, and the preview shows it as "To
        // unsubscribe: " followed by the address.
        w->Bars().Trigger(QStringLiteral("ID_UnsubscribeLine"));
        bool shown = false;
        prep->Hooks().dialog.showPreview = [&](PreviewWindow& p) {
            // A personal preview steps to the second record, Bob, whose address goes into the
            // link; a bulk one shows the single message with the mailto address.
            if (!c.bulk) p.ViewNext();
            EXPECT_EQ(p.BodyText(), c.body) << c.what;
            QDialog* page = p.ViewHtml();
            EXPECT_NE(page, nullptr) << c.what;
            EXPECT_EQ(core::ReadWholeText(p.HtmlPreviewPath()), c.htmlPage) << c.what;
            shown = true;
            p.accept();
        };
        prep->Hooks().runDialog = [&](frmAdvSend& d) {
            if (c.bulk) d.ChooseBulk();
            EXPECT_EQ(d.BulkOption()->isChecked(), c.bulk) << c.what;
            d.Preview();
            d.Cancel();
        };
        w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
        EXPECT_TRUE(shown) << c.what;
    }
    core::ui::SetShellOpener({});
}

TEST_F(PrepareTest, ViewHtmlOpensAPrivateCopyInTheWebBrowser) {
    QDir().mkpath(folder + QStringLiteral("site/img"));
    const QString html = folder + QStringLiteral("site/news.html");
    {
        QFile f(html);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The upper-case HEAD tag and the relative picture path check that the copy gets a base
        // element right after the head tag, so img/logo.png is still found from site/.
        f.write(
            "<html><HEAD><style>td{color:red}</style></HEAD><body><table><tr><td>"
            "Hi !*FIRST_NAME*!<img src=\"img/logo.png\"></td></tr></table></body></html>");
    }
    w->SubjectBox()->setText(QStringLiteral("News"));
    w->BodyEditor()->setPlainText(QStringLiteral("Dear !*FIRST_NAME*!"));
    w->HtmlBox()->setText(html);
    QStringList opened;
    QString copy, content;
    bool privateFolder = false;
    // The opener records the target and reads the copy while it still exists. It checks that the
    // copy's folder has no group or other read or write rights, and returning true stands for a
    // browser that opened it.
    core::ui::SetShellOpener([&](const QString& target) {
        opened << target;
        content = core::ReadWholeText(target);
        const QFileInfo folderInfo(QFileInfo(target).absolutePath());
        privateFolder =
            (folderInfo.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                         QFile::WriteOther)) == QFile::Permissions();
        return true;
    });
    prep->Hooks().dialog.showPreview = [&](PreviewWindow& p) {
        EXPECT_EQ(p.ViewHtml(), nullptr);  // the browser shows it, no window of ours
        copy = p.HtmlPreviewPath();
        p.accept();
    };
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        d.Preview();
        d.Cancel();
    };
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    core::ui::SetShellOpener({});
    // Exactly one thing is opened, and it is the private copy, not the original file.
    ASSERT_EQ(opened, QStringList{copy});
    EXPECT_NE(QFileInfo(copy).absolutePath(), QFileInfo(html).absolutePath());
    EXPECT_TRUE(privateFolder);
    // Merged, and with the HTML file's folder as base so its picture is still found.
    const QString base = QUrl::fromLocalFile(folder + QStringLiteral("site/")).toString();
    EXPECT_TRUE(content.startsWith(QStringLiteral("<html><HEAD><base href=\"") + base +
                                   QStringLiteral("\"><style>")))
        << content.toStdString();
    // The copy is merged for the first record, Ann.
    EXPECT_TRUE(content.contains(QStringLiteral("Hi Ann<img")));
    EXPECT_FALSE(QFile::exists(copy));  // removed when the preview closed
    EXPECT_FALSE(QDir(folder + QStringLiteral("site"))
                     .entryList(QDir::Files)
                     .contains(QStringLiteral("fkpreview.html")));
}

TEST_F(PrepareTest, MissingHtmlOrAttachmentRefusesTheSend) {
    const QString att = folder + QStringLiteral("report.pdf");
    {
        QFile f(att);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    w->SubjectBox()->setText(QStringLiteral("Report"));
    w->BodyEditor()->setPlainText(QStringLiteral("Attached."));
    // The attachment is set while the file exists and removed afterwards, so the check before the
    // dialog finds it gone and names it in a critical message.
    composer->SetAttachments({att});
    QFile::remove(att);
    bool opened = false;
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        opened = true;
        d.Cancel();
    };
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    EXPECT_FALSE(opened);
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back().icon, QMessageBox::Critical);
    EXPECT_TRUE(prompter.shown.back().text.contains(att));

    // With no attachments, only the missing HTML file can cause the refusal.
    composer->SetAttachments({});
    w->HtmlBox()->setText(folder + QStringLiteral("gone.html"));
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    EXPECT_FALSE(opened);
    EXPECT_TRUE(prompter.shown.back().text.contains(QStringLiteral("gone.html")));
}

// An attachment whose name is not valid UTF-8 is there on disk, but the name
// the program holds names nothing: the refusal says so.
TEST_F(PrepareTest, AnAttachmentWithANonUtf8NameIsRefusedWithTheReason) {
    // The raw name is the encoded folder plus a file name holding a byte that is not valid UTF-8
    // on its own.
    const QByteArray raw = QFile::encodeName(folder) + "caf\xE9.pdf";
    {
        // fromUtf8 replaces the bad byte, so this name differs from the one on disk, and the file
        // must not be found under it.
        QFile f(QString::fromUtf8(raw));  // the name as the program sees it
        ASSERT_FALSE(f.exists());
        // fopen with the raw bytes creates the file under exactly those bytes.
        FILE* out = std::fopen(raw.constData(), "w");
        ASSERT_NE(out, nullptr);
        std::fclose(out);
    }
    w->SubjectBox()->setText(QStringLiteral("Report"));
    w->BodyEditor()->setPlainText(QStringLiteral("Attached."));
    // decodeName gives the name the program holds, and the check before sending must explain why
    // that name finds no file.
    composer->SetAttachments({QFile::decodeName(raw)});
    bool opened = false;
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        opened = true;
        d.Cancel();
    };
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    EXPECT_FALSE(opened);
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_TRUE(prompter.shown.back().text.contains(QStringLiteral("is not valid UTF-8")))
        << prompter.shown.back().text.toStdString();
    EXPECT_FALSE(prompter.shown.back().text.contains(QStringLiteral("no longer exist")));
}

TEST_F(PrepareTest, DialogChecksAndPartialWindow) {
    w->SubjectBox()->setText(QStringLiteral("Hi"));
    w->BodyEditor()->setPlainText(QStringLiteral("plain"));
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        // An empty server box switches to the server tab.
        d.ServerBox()->clear();
        // An empty server box makes Send refuse, show the server message and switch to tab 1; the
        // dialog is not accepted.
        d.Send();
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Tabs()->currentIndex(), 1);
        d.ServerBox()->setText(QStringLiteral("127.0.0.1"));
        // The partial window is kept inside the group.
        d.PartialBox()->setChecked(true);
        d.EndBox()->setText(QStringLiteral("99"));
        // setText does not emit editingFinished, so it is emitted by hand. 99 is brought down to
        // the group's 3 records, and 0 is raised to 1.
        emit d.EndBox()->editingFinished();
        EXPECT_EQ(d.EndBox()->text(), QStringLiteral("3"));
        d.StartBox()->setText(QStringLiteral("0"));
        emit d.StartBox()->editingFinished();
        EXPECT_EQ(d.StartBox()->text(), QStringLiteral("1"));
        d.Cancel();
    };
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    EXPECT_EQ(prompter.shown.front().text,
              QStringLiteral("Please enter a valid SMTP Mail Server address for Flockpost to use"));
    // A group deleted since the chooser was filled cannot be sent to.
    QFile::remove(folder + QStringLiteral("Friends.gdb"));
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    EXPECT_TRUE(prompter.shown.back().text.startsWith(
        QStringLiteral("The Group: Friends no longer seems to exist.")));
}

TEST_F(PrepareTest, GroupIdentityNumbersOnlyAndSpellingBeforeSend) {
    // A second group with its own sender.
    {
        recbox::RecBox db;
        const std::string path = (folder + QStringLiteral("Club.gdb")).toStdString();
        groups::layout::CreateGroupTable(db, path);
        db.StartDb(path);
        db.AddNew();
        db.SetField("EmailAddress", recbox::Value(std::string("dee@example.test")));
        db.StopDb();
        QFile cat(folder + QStringLiteral("groups.lst"));
        ASSERT_TRUE(cat.open(QIODevice::Append));
        cat.write((folder + QStringLiteral("Club.gdb\r\n")).toUtf8());
        // useDefault false gives Club its own sender address and name, saved with today's date.
        groups::GroupDetails g;
        g.useDefault = false;
        g.email = QStringLiteral("club@example.test");
        g.name = QStringLiteral("The Club");
        ASSERT_TRUE(
            groups::SaveGroupDetails(folder, QStringLiteral("Club"), g, QDate::currentDate()).ok);
    }
    w->SubjectBox()->setText(QStringLiteral("Hi"));
    w->BodyEditor()->setPlainText(QStringLiteral("plain"));
    const QString notice = QStringLiteral(
        "Please note that the selected Group has different Identification details. You should "
        "check these are the ones you wish to use before you send this message - click on the "
        "Server & Identification Details tab to do this.");
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        // The user's own edits of boxes the group does not change are kept.
        d.OrganisationBox()->setText(QStringLiteral("My Own Org"));
        d.SignatureBox()->setPlainText(QStringLiteral("-- typed here"));
        // Choosing Club puts in its sender and name and shows the notice about different
        // identification details; the organisation and signature typed before stay.
        d.ChooseGroup(QStringLiteral("Club"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Prepare to Send to Club"));
        EXPECT_EQ(d.FromBox()->text(), QStringLiteral("club@example.test"));
        EXPECT_EQ(d.NameBox()->text(), QStringLiteral("The Club"));
        EXPECT_EQ(d.OrganisationBox()->text(), QStringLiteral("My Own Org"));
        EXPECT_EQ(d.SignatureBox()->toPlainText(), QStringLiteral("-- typed here"));
        EXPECT_EQ(prompter.shown.back().text, notice);
        // Going back to Friends restores the sender from the settings.
        d.ChooseGroup(QStringLiteral("Friends"));
        EXPECT_EQ(d.FromBox()->text(), QStringLiteral("sender@example.test"));
        // Letters are refused in the partial-send boxes.
        d.PartialBox()->setChecked(true);
        d.StartBox()->setText(QStringLiteral("1"));
        // keyClick sends real key events: the letter is refused with a notice, and the digit goes
        // in after the "1" already there, giving "12".
        QTest::keyClick(d.StartBox(), Qt::Key_A);
        QTest::keyClick(d.StartBox(), Qt::Key_2);
        EXPECT_EQ(d.StartBox()->text(), QStringLiteral("12"));
        EXPECT_EQ(prompter.shown.back().text, QStringLiteral("Numbers only please!"));
        d.Cancel();
    };
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));

    // Spelling before sending: cancelling it and answering No abandons the send.
    settings::GlobalSettings().CheckSpellingBeforeSend = true;
    w->SubjectBox()->setText(QStringLiteral("Helo wrld"));
    composer->Dialogs().spelling = [](messages::ui::SpellCheckDialog&) {
        return int(messages::ui::SpellCheckDialog::Cancel);
    };
    bool opened = false;
    prep->Hooks().runDialog = [&](frmAdvSend& d) {
        opened = true;
        d.Cancel();
    };
    prompter.answers.push_back(QMessageBox::No);
    EXPECT_EQ(prep->Send(), SendResult::Cancelled);
    EXPECT_FALSE(opened);
    EXPECT_EQ(prompter.shown.back().text,
              QStringLiteral("The spell check on this message has been cancelled. Do you want to "
                             "continue sending?"));
    EXPECT_EQ(prompter.shown.back().icon, QMessageBox::Critical);
    // Answering Yes carries on past the cancelled check, and the dialog opens.
    prompter.answers.push_back(QMessageBox::Yes);
    w->Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    EXPECT_TRUE(opened);
}

TEST_F(PrepareTest, AFailedRunArchivesNothing) {
    settings::GlobalSettings().SmtpPort = QStringLiteral("1");  // nothing listens there
    // A short timeout keeps the failed connection from holding the test up.
    settings::GlobalSettings().Timeout = QStringLiteral("3");
    w->SubjectBox()->setText(QStringLiteral("Hi"));
    w->BodyEditor()->setPlainText(QStringLiteral("plain"));
    prep->Hooks().runDialog = [](frmAdvSend& d) { d.Send(); };
    // The run stops with an error, and then no message is archived and the list stays empty.
    EXPECT_EQ(prep->Send(), SendResult::Failed);
    EXPECT_EQ(results.state, sendrun::RunState::StoppedByError);
    EXPECT_EQ(w->SentList()->List()->Count(), 0);
    EXPECT_TRUE(QDir(messages::SentMessagesFolder(folder)).entryList(QDir::Files).isEmpty());
}
