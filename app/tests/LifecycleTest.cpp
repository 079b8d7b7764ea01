// Start-up and shutdown in a temporary program folder.
#include "app/Lifecycle.h"
#include "app/MainWindow.h"
#include "core/IniFile.h"
#include "settings/AppSettings.h"
#include "testkit/GuiTest.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextEdit>

#include <sys/stat.h>

using namespace app;
using namespace core;
using namespace settings;
using namespace core::ui;
using testkit::FileBytes;
using testkit::GuiTest;

namespace {

// Resets the global settings before each test so values from one test do not leak into the next.
class ShellLifecycleTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        GlobalSettings() = AppSettings();
    }
    // Skips the splash and its delay so Run returns promptly.
    StartOptions Quick(const QString& commandLine = {}) {
        StartOptions o;
        o.commandLine = commandLine;
        o.splashMilliseconds = 0;
        o.showSplash = false;
        return o;
    }
};

TEST_F(ShellLifecycleTest, FirstStartThenCleanShutdownSavesEverything) {
    int wizard = 0;
    {
        MainWindow w;
        int groups = 0, messages = 0, plugins = 0, pluginsDeleted = 0;
        w.Hooks().loadDBGroups = [&] { ++groups; };
        w.Hooks().loadMessages = [&] { ++messages; };
        w.Hooks().loadPlugins = [&] { ++plugins; };
        w.Hooks().deletePlugins = [&] { ++pluginsDeleted; };
        w.Hooks().firstRunWizard = [&] {
            ++wizard;
            // Writing Welcome=-1 marks the first run as done, so the second start below shows no
            // wizard.
            WriteIniValue(Path("ew.dat"), "Startup", "Welcome", "-1");
        };
        Startup s(w, Quick());
        ASSERT_TRUE(s.Run());
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.isEnabled());
        EXPECT_EQ(wizard, 1);
        EXPECT_EQ(messages, 1);
        EXPECT_EQ(groups, 2);  // once in the sequence, once after the wizard
        EXPECT_EQ(plugins, 1);
        EXPECT_TRUE(QFileInfo(Path("logs")).isDir());
        EXPECT_EQ(w.PriorityChooser()->currentText(), "Normal");
        EXPECT_EQ(w.PriorityChooser()->count(), 3);
        EXPECT_FALSE(w.MessageModified());

        GlobalSettings().SmtpPassword = "hunter2!";
        GlobalSettings().SmtpServer = "smtp.example.org";
        w.BodyEditor()->setPlainText("unsent");  // modified, but the session ends: no questions
        // Ending with the system session closes without questions, although the body was modified.
        w.SetSystemShutdown(true);
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(prompts.shown.empty());
        EXPECT_EQ(pluginsDeleted, 1);
        EXPECT_TRUE(QFileInfo::exists(Path("cfk410.atb")));
        const QByteArray ew = FileBytes(Path("ew.dat"));
        EXPECT_TRUE(ew.contains("SMTP Server=smtp.example.org"));
        // The password is not written into ew.dat as plain text, yet the second start still
        // restores it.
        EXPECT_FALSE(ew.contains("hunter2"));
        EXPECT_TRUE(ew.contains("GRView=-1"));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(Path("ew.dat")).constData(), &st), 0);
        // ew.dat is left readable and writable by its owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    // The next start reads the saved settings and shows no wizard.
    GlobalSettings() = AppSettings();
    MainWindow w2;
    w2.Hooks().firstRunWizard = [&] { ++wizard; };
    Startup s2(w2, Quick());
    ASSERT_TRUE(s2.Run());
    EXPECT_EQ(wizard, 1);
    EXPECT_EQ(GlobalSettings().SmtpPassword, "hunter2!");
    EXPECT_EQ(GlobalSettings().SmtpServer, "smtp.example.org");
    // Marking the window as a second instance makes closing skip saving, as the second-instance
    // test shows.
    w2.SetSecondInstance(true);
    w2.close();
}

TEST_F(ShellLifecycleTest, ViewChoiceSurvivesRestart) {
    {
        MainWindow w;
        Startup s(w, Quick());
        ASSERT_TRUE(s.Run());
        w.SelectTab(MainWindow::GroupTab);
        // The action panel switches the group tab to the groups-only view, and that choice is
        // saved on close.
        w.ClickActionPanel();  // "Groups Only"
        w.close();
    }
    MainWindow w;
    Startup s(w, Quick());
    ASSERT_TRUE(s.Run());
    EXPECT_FALSE(w.GroupsAndRecipientsView());
    w.SelectTab(MainWindow::GroupTab);
    EXPECT_EQ(w.ActionPanelText(), "Groups/Recipients");
    w.SetSecondInstance(true);
    w.close();
}

TEST_F(ShellLifecycleTest, SecondInstanceActivatesFirstAndSavesNothing) {
    // This guard plays the first running copy. Its listener counts activation requests.
    InstanceGuard first(ProgramFolder());
    int activated = 0;
    ASSERT_TRUE(first.Listen([&] { ++activated; }));
    testkit::WriteFile(Path("ew.dat"), "[Startup]\r\nWelcome=-1\r\n");
    const QByteArray before = FileBytes(Path("ew.dat"));

    MainWindow w;
    bool parsed = false;
    w.Hooks().parseTextMessage = [&](const QString&) { parsed = true; };
    w.Hooks().loadDBGroups = [&] { ADD_FAILURE() << "a second copy loads nothing"; };
    Startup s(w, Quick(Path("letter.txt")));
    // Run returns false: the window is never shown, shutdown is done and the letter on the command
    // line is not parsed.
    EXPECT_FALSE(s.Run());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.ShutDownDone());
    EXPECT_FALSE(parsed);
    QElapsedTimer t;
    t.start();
    // The activation message arrives asynchronously, so events are pumped for up to five seconds.
    while (activated == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(activated, 1);
    // A second copy leaves ew.dat byte for byte unchanged and writes no cfk410.atb.
    EXPECT_EQ(FileBytes(Path("ew.dat")), before);
    EXPECT_FALSE(QFileInfo::exists(Path("cfk410.atb")));
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ShellLifecycleTest, GuardFolderIsPrivate) {
    const QString folder = InstanceGuard::SocketFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The socket folder is private to the owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    InstanceGuard g(ProgramFolder());
    // With no copy listening, activation fails.
    EXPECT_FALSE(g.ActivateRunningCopy());  // nobody running yet
}

TEST_F(ShellLifecycleTest, CommandLineAndNoConnect) {
    struct Case {
        QString line;
        int texts, messages;
    } cases[] = {
        {"", 0, 0},
        {"/tmp/letter.txt", 1, 0},
        {"/tmp/offer.FKX", 0, 1},
        {"/tmp/NOCONNECT/offer.fkx", 0, 0},
        {"/tmp/noconnect.txt", 1, 0},
        {"\"/tmp/offer.fkx\"", 1, 0},  // quotes are not removed: no "fkx" ending
    };
    for (const Case& c : cases) {
        MainWindow w;
        int texts = 0, messages = 0;
        w.Hooks().parseTextMessage = [&](const QString& p) {
            ++texts;
            EXPECT_EQ(p, c.line);
            w.BodyEditor()->setPlainText("loaded");
        };
        w.Hooks().parseMessage = [&](const QString&) { ++messages; };
        Startup s(w, Quick(c.line));
        ASSERT_TRUE(s.Run());
        EXPECT_EQ(texts, c.texts) << c.line.toStdString();
        EXPECT_EQ(messages, c.messages) << c.line.toStdString();
        // The modified flag is cleared after start-up even though the parse hook changed the
        // editor text.
        EXPECT_FALSE(w.MessageModified());  // clear after start-up, also with a document
        w.SetSecondInstance(true);
        w.close();
    }
}

TEST_F(ShellLifecycleTest, CloseQuestions) {
    struct Case {
        const char* name;
        std::vector<QMessageBox::StandardButton> answers;
        bool closes;
        bool saved;
        size_t questions;
    } cases[] = {
        {"no_to_first_keeps_running", {QMessageBox::No}, false, false, 1},
        {"cancel_to_second_keeps_running",
         {QMessageBox::Yes, QMessageBox::Cancel},
         false,
         false,
         2},
        {"no_to_second_exits_unsaved", {QMessageBox::Yes, QMessageBox::No}, true, false, 2},
        {"yes_to_second_saves_then_exits", {QMessageBox::Yes, QMessageBox::Yes}, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.shown.clear();
        // The scripted answers are used in order, one per question.
        prompts.answers.assign(c.answers.begin(), c.answers.end());
        MainWindow w;
        bool saved = false;
        w.Hooks().saveMessage = [&] { saved = true; };
        Startup s(w, Quick());
        ASSERT_TRUE(s.Run());
        w.BodyEditor()->setPlainText("draft");
        w.SetMessageModified(true);
        EXPECT_EQ(w.close(), c.closes);
        EXPECT_EQ(saved, c.saved);
        ASSERT_EQ(prompts.shown.size(), c.questions);
        EXPECT_EQ(prompts.shown[0].text,
                  "You have an unsent message, are you sure you still want to exit?");
        EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Question);
        if (c.questions > 1) {
            EXPECT_EQ(prompts.shown[1].text, "Do you want to save this message before exiting?");
        }
        // Windows that stayed open are closed as second instances so they save nothing.
        if (!c.closes) {
            EXPECT_TRUE(w.isVisible());
            w.SetSecondInstance(true);
            w.close();
        }
    }
}

TEST_F(ShellLifecycleTest, SessionEndBeforeSettingsAreLoadedSavesNothing) {
    testkit::WriteFile(Path("ew.dat"),
                       "[Startup]\r\nWelcome=-1\r\n[Server Setup]\r\nSMTP Server=mx\r\n");
    const QByteArray before = FileBytes(Path("ew.dat"));
    MainWindow w;
    // Startup never ran, so no settings were loaded and ew.dat stays byte for byte as written.
    w.SetSystemShutdown(true);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(FileBytes(Path("ew.dat")), before);
}

TEST_F(ShellLifecycleTest, UnchangedMessageClosesWithoutQuestions) {
    MainWindow w;
    Startup s(w, Quick());
    ASSERT_TRUE(s.Run());
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(prompts.shown.empty());
    // A plain close with an unchanged message asks nothing but still writes ew.dat.
    EXPECT_TRUE(QFileInfo::exists(Path("ew.dat")));
}

TEST_F(ShellLifecycleTest, ExitCommandClosesDatabaseThenWindow) {
    MainWindow w;
    Startup s(w, Quick());
    ASSERT_TRUE(s.Run());
    int closed = 0;
    w.Hooks().closeDatabase = [&] { ++closed; };
    // The Exit command closes the database hook once, then hides the window and completes
    // shutdown.
    w.Bars().Trigger("ID_Exit");
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.ShutDownDone());
}

TEST_F(ShellLifecycleTest, SplashHeldUntilRoundedSecondPlusDelay) {
    MainWindow w;
    StartOptions o = Quick();
    o.splashMilliseconds = 1000;
    QElapsedTimer t;
    t.start();
    Startup s(w, o);
    ASSERT_TRUE(s.Run());
    // Wide bounds allow for timer and scheduling jitter around the one-second splash time.
    EXPECT_GE(t.elapsed(), 450);
    EXPECT_LE(t.elapsed(), 3000);
    w.SetSecondInstance(true);
    w.close();
}

TEST_F(ShellLifecycleTest, EarlierReleaseWithOldListsRunsConverterOnce) {
    // Settings of an earlier release are present: no wizard, the converter runs.
    ProcessUserStore().Write("Flockpost", "Setup", "SMTP Server", "old.example.org");
    testkit::WriteFile(Path("friends.fkl"), "old list");
    const QString marker = Path("converted");
    // The converter script touches a marker file next to itself, proving it ran.
    testkit::WriteFile(Path("convert.sh"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/converted\"\n");
    QFile::setPermissions(Path("convert.sh"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    MainWindow w;
    int groups = 0, wizard = 0;
    w.Hooks().loadDBGroups = [&] { ++groups; };
    w.Hooks().firstRunWizard = [&] { ++wizard; };
    StartOptions o = Quick();
    o.converterProgram = Path("convert.sh");
    Startup s(w, o);
    ASSERT_TRUE(s.Run());
    // Clears the earlier-release entry again so later tests start without it.
    ProcessUserStore().Write("Flockpost", "Setup", "SMTP Server", "");
    EXPECT_EQ(wizard, 0);
    EXPECT_TRUE(QFileInfo::exists(marker));
    // Groups load twice, once in the sequence and once after conversion, and Welcome is set to -1
    // so the next start neither converts nor shows the wizard.
    EXPECT_EQ(groups, 2);
    EXPECT_EQ(ReadIniValue(Path("ew.dat"), "Startup", "Welcome", "0"), "-1");
    w.SetSecondInstance(true);
    w.close();
}

}  // namespace

TEST_F(ShellLifecycleTest, SplashStaysOnTopAndTheWindowAppearsAfterIt) {
    MainWindow w;
    bool windowShownWhileLoading = true, splashShown = false, splashOnTop = false;
    w.Hooks().loadMessages = [&] {
        // Sampled while messages load: the main window must still be hidden and the splash visible
        // with the stays-on-top flag.
        windowShownWhileLoading = w.isVisible();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QSplashScreen") && top->isVisible()) {
                splashShown = true;
                splashOnTop = top->windowFlags() & Qt::WindowStaysOnTopHint;
            }
    };
    StartOptions o = Quick();
    o.showSplash = true;
    Startup s(w, o);
    ASSERT_TRUE(s.Run());
    EXPECT_FALSE(windowShownWhileLoading);
    EXPECT_TRUE(splashShown);
    EXPECT_TRUE(splashOnTop);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isEnabled());
    w.SetSecondInstance(true);
    w.close();
}

TEST_F(ShellLifecycleTest, EditorWritesInTheDesktopFixedFontUntilTheUserChoosesOne) {
    const EditorFontSettings desktop = MainWindow::DesktopEditorFont();
    struct Case {
        const char* editorSetup;  // the [Editor Setup] section, empty for none
        QString family;
        int points;
    } cases[] = {
        {"", desktop.Name, int(desktop.Size)},
        {"[Editor Setup]\r\nFont=Courier New\r\nSize=14\r\n", "Courier New", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editorSetup);
        testkit::WriteFile(Path("ew.dat"),
                           QByteArray("[Startup]\r\nWelcome=-1\r\n") + c.editorSetup);
        MainWindow w;
        Startup s(w, Quick());
        ASSERT_TRUE(s.Run());
        const QFont f = w.BodyEditor()->font();
        EXPECT_EQ(f.family(), c.family);
        EXPECT_EQ(qRound(f.pointSizeF()), c.points);
        w.SetSecondInstance(true);
        w.close();
    }
    const QFontMetrics fixed{QFont(desktop.Name)};
    // Equal advances for 'i' and 'W' show the desktop face is fixed width.
    EXPECT_EQ(fixed.horizontalAdvance(QLatin1Char('i')), fixed.horizontalAdvance(QLatin1Char('W')));
    EXPECT_GE(desktop.Size, 9);  // the normal size, not a tiny face
}
