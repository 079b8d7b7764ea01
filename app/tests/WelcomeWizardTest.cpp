// The first-run wizard, offscreen: paging, the group buttons with the real
// group and recipient dialogs, "Email Setup", what every way of closing
// writes into "ew.dat"; and the program's start-up from a fresh data folder
// through the wizard to a configured server and a first group, then a second
// start without the wizard.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "app/Lifecycle.h"
#include "app/MainWindow.h"
#include "app/WelcomeWizard.h"
#include "app/Wiring.h"
#include "core/IniFile.h"
#include "groups/Catalogue.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/RecipientDialog.h"
#include "settings/AppSettings.h"
#include "settings/ui/MailSetupDialog.h"
#include "testkit/GuiTest.h"

using app::WelcomeWizard;
using settings::AppSettings;
using settings::ui::MailSetupDialog;
using settings::ui::MailSetupResult;
using testkit::FileBytes;
using testkit::GuiTest;

namespace {

// Tests the first-run wizard on the fixture base's folder (Dir, Path) and the prompts it records.
// Drive stands in for the wizard's runDialog hook: it fills each dialog type it recognises,
// accepts it and records its title in `opened`, so a test can check both which dialogs opened and
// in what order. The tests cover paging and button captions, the keys every way of closing writes
// to ew.dat, the group and e-mail buttons with their prompts, and a full Startup run where a
// QTimer polls for the modal wizard to drive it. The last test dispatches each Setup and Help
// command and checks the window it opened and the e-mail dialog result the wiring keeps.
class WelcomeWizardTest : public GuiTest {
  protected:
    // The folder with a trailing slash, the form passed here to the wizard and to the groups
    // functions.
    QString FolderSlash() const { return Dir() + '/'; }
    QString Ini(const QString& section, const QString& key) const {
        // "<missing>" as the default lets a test tell an absent key from one written empty.
        return core::ReadIniValue(Path("ew.dat"), section, key, "<missing>");
    }
    // Drives the dialogs the wizard opens: a new group, a recipient, the
    // e-mail server dialog.
    int Drive(QDialog& d) {
        // Branches on the dialog's type; each recognised branch records a title, fills the boxes
        // and clicks OK, so `opened` grows in the order the wizard calls the hook.
        if (auto* g = qobject_cast<groups::ui::GroupDialog*>(&d)) {
            opened << g->windowTitle();
            // groupName is read at call time, so a test can change it between clicks of New Group.
            g->txtGroupName->setText(groupName);
            g->cmdOK->click();
        } else if (auto* r = qobject_cast<groups::ui::RecipientDialog*>(&d)) {
            opened << r->windowTitle();
            r->Box(groups::RField::FirstName)->setText("Bea");
            r->Box(groups::RField::EmailAddress)->setText("bea@example.org");
            r->cmdOK->click();
        } else if (auto* m = qobject_cast<MailSetupDialog*>(&d)) {
            // The server is recorded before it is overwritten, showing which server the wizard
            // opened the dialog with.
            opened << m->windowTitle() + ": " + m->txtSMTPServer->text();
            m->txtSMTPServer->setText("smtp.changed.example");
            m->chkSmtpAuth->setChecked(true);
            m->txtUsername->setText("bea");
            m->txtPassword->setText("pw");
            m->cmdOK->click();
        } else {
            opened << d.objectName();
            // Any other dialog, such as the import wizard, is recorded by object name and
            // rejected.
            d.reject();
        }
        // Returned to the wizard as the hook's result, the way exec() would return it.
        return d.result();
    }
    QString groupName = "Friends";
    QStringList opened;
};

TEST_F(WelcomeWizardTest, PagingAndCaptions) {
    AppSettings s;
    WelcomeWizard w(s, FolderSlash(), nullptr);
    EXPECT_EQ(w.windowTitle(), "Welcome to Corvane Flockpost");
    // The wizard has no close button in its title bar.
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    // The button to click, as a pointer to member, then the page, Previous and Next states and
    // Cancel caption expected after the click.
    struct Step {
        QPushButton* WelcomeWizard::*button;
        int page;
        bool previous, next;
        QString cancel;
    };
    // Walks pages 2, 1, 2, 3, 4, then back to 3 and 2: the Cancel caption turns to "&Close" once
    // page 4 has been reached and keeps it when going back.
    const Step steps[] = {
        {&WelcomeWizard::cmdNext, 2, true, true, "&Cancel"},
        {&WelcomeWizard::cmdPrevious, 1, false, true, "&Cancel"},
        {&WelcomeWizard::cmdNext, 2, true, true, "&Cancel"},
        {&WelcomeWizard::cmdNext, 3, true, true, "&Cancel"},
        {&WelcomeWizard::cmdNext, 4, true, false, "&Close"},
        {&WelcomeWizard::cmdPrevious, 3, true, true, "&Close"},
        {&WelcomeWizard::cmdPrevious, 2, true, true, "&Close"},
    };
    EXPECT_EQ(w.Page(), 1);
    EXPECT_FALSE(w.cmdPrevious->isEnabled());
    EXPECT_TRUE(w.cmdNext->isDefault());
    for (const Step& st : steps) {
        (w.*st.button)->click();
        EXPECT_EQ(w.Page(), st.page);
        EXPECT_EQ(w.cmdPrevious->isEnabled(), st.previous);
        EXPECT_EQ(w.cmdNext->isEnabled(), st.next);
        EXPECT_EQ(w.cmdCancel->text(), st.cancel);
    }
}

TEST_F(WelcomeWizardTest, EveryWayOfClosingWritesTheBoxesAndTheWelcomeFlag) {
    struct Case {
        const char* how;
        QString server, address, name;
    };
    // Each closing route gets different box contents; an empty box must leave its key absent
    // rather than written empty, and text such as "no-at-sign" is saved as typed.
    for (const Case& c : {Case{"cancel at once", "", "", ""},
                          Case{"escape", "smtp.example.org", "ann@example.org", "Ann"},
                          Case{"ok on the last page", "mx.example", "no-at-sign", ""},
                          Case{"window manager", "", "bea@example.org", "Bea"}}) {
        SCOPED_TRACE(c.how);
        // Removed each round so keys left by the previous case cannot satisfy this case's checks.
        QFile::remove(Path("ew.dat"));
        AppSettings s;
        // Port 587 in memory while the file gets "25": the checks below show the wizard writes its
        // own port to the file without changing s.SmtpPort.
        s.SmtpPort = "587";
        WelcomeWizard w(s, FolderSlash(), nullptr);
        w.show();
        w.txtSMTPServer->setText(c.server);
        w.txtEmailAddress->setText(c.address);
        w.txtRealName->setText(c.name);
        const QString how = c.how;
        if (how == "cancel at once") w.cmdCancel->click();
        if (how == "escape") QTest::keyClick(&w, Qt::Key_Escape);
        if (how == "ok on the last page") {
            // Three Next clicks from page 1 reach page 4, where OK is.
            for (int i = 0; i < 3; ++i) w.cmdNext->click();
            w.cmdOK->click();
        }
        if (how == "window manager") w.close();
        EXPECT_FALSE(w.isVisible());
        // The file and the settings object both take the boxes as typed, whichever way the wizard
        // closed.
        EXPECT_EQ(Ini("Server Setup", "SMTP Server"), c.server.isEmpty() ? "<missing>" : c.server);
        EXPECT_EQ(Ini("Server Setup", "SMTP Port"), "25");
        EXPECT_EQ(Ini("Client Setup", "Email Address"),
                  c.address.isEmpty() ? "<missing>" : c.address);
        EXPECT_EQ(Ini("Client Setup", "Real Name"), c.name.isEmpty() ? "<missing>" : c.name);
        EXPECT_EQ(Ini("Startup", "Welcome"), "-1");
        EXPECT_EQ(s.SmtpServer, c.server);
        EXPECT_EQ(s.EmailAddress, c.address);
        EXPECT_EQ(s.SmtpPort, "587");  // memory keeps its own port
        const QByteArray ew = FileBytes(Path("ew.dat"));
        // The server key is written before the Welcome key.
        EXPECT_LT(ew.indexOf("SMTP Server="), ew.indexOf("Welcome="));
    }
}

TEST_F(WelcomeWizardTest, GroupButtonsAndEmailSetup) {
    AppSettings s;
    s.SmtpServer = "stored.example";
    WelcomeWizard w(s, FolderSlash(), nullptr);
    // Dialogs go to Drive, so nothing waits in a modal loop.
    w.runDialog = [this](QDialog& d) { return Drive(d); };
    // Two Next clicks reach page 3, where the group buttons are; the new folder has no groups yet,
    // so the list is empty.
    for (int i = 0; i < 2; ++i) w.cmdNext->click();
    EXPECT_EQ(w.cmbGroups->count(), 0);

    w.cmdAddRecipients->click();
    // With no group, Add Recipients only shows a prompt and opens no dialog.
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Please add a Group first");
    EXPECT_TRUE(opened.isEmpty());

    w.cmdNewGroup->click();
    w.cmdNewGroup->click();  // a second group of the same name is refused by the dialog
    groupName = "Customers";
    w.cmdNewGroup->click();
    // Three clicks of New Group, two groups: the list and the catalogue both keep creation order.
    EXPECT_EQ(w.Groups(), QStringList({"Friends", "Customers"}));
    EXPECT_EQ(groups::CatalogueGroups(FolderSlash()), QStringList({"Friends", "Customers"}));
    // A newly made group becomes the current entry.
    EXPECT_EQ(w.cmbGroups->currentText(), "Customers");

    w.cmbGroups->setCurrentIndex(0);
    w.cmdAddRecipients->click();
    // Drive added one recipient to Friends; Customers stays empty.
    EXPECT_EQ(groups::GroupRecordCount(FolderSlash(), "Friends"), 1);
    EXPECT_EQ(groups::GroupRecordCount(FolderSlash(), "Customers"), 0);

    // A group whose table has gone.
    QFile::remove(Path("Customers.gdb"));
    // Customers now has no table; Add Recipients prompts and drops it from the list.
    w.cmbGroups->setCurrentIndex(1);
    prompts.shown.clear();
    w.cmdAddRecipients->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "The group Customers is not a valid group, cannot proceed!");
    EXPECT_EQ(w.Groups(), QStringList({"Friends"}));

    // Index -1 leaves no group selected, which gives a different prompt from an empty list.
    w.cmbGroups->setCurrentIndex(-1);
    prompts.shown.clear();
    w.cmdAddRecipients->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Please select Group first");

    // The import wizard opens with no group chosen; cancelled, it changes nothing.
    w.cmdImport->click();
    EXPECT_EQ(w.Groups(), QStringList({"Friends"}));

    // Next moves to page 4, where the server box and Email Setup are.
    w.cmdNext->click();
    w.txtSMTPServer->setText("typed.example");
    // The dialog opens on the typed server, not the stored one, as `opened` shows below.
    w.cmdEmailSetup->click();
    // The dialog's OK copies its server back into the wizard's box and its authentication fields
    // into s.
    EXPECT_EQ(w.txtSMTPServer->text(), "smtp.changed.example");
    EXPECT_TRUE(s.SmtpAuthentication);
    EXPECT_EQ(s.SmtpUsername, "bea");
    w.cmdOK->click();
    // The wizard's OK writes the box as the dialog left it.
    EXPECT_EQ(Ini("Server Setup", "SMTP Server"), "smtp.changed.example");
    // Three group dialogs (one refused a second "Friends"), one recipient
    // dialog, the import wizard, the e-mail server dialog with the typed server.
    EXPECT_EQ(opened.size(), 6);
    // Indices 1 and 2 are the other two group dialogs.
    EXPECT_EQ(opened.value(0), "Add New Group");
    EXPECT_EQ(opened.value(3), "Add New Recipient");
    EXPECT_EQ(opened.value(4), "frmImporter");
    EXPECT_EQ(opened.value(5), "E-Mail Server Setup and Configuration: typed.example");
}

// The program's own start-up: a fresh data folder shows the wizard, which
// leaves a configured server and a first group; the next start shows none.
TEST_F(WelcomeWizardTest, FirstStartRunsTheWizardOnceThroughTheStartUp) {
    // Resets the process-wide settings, which earlier tests in the same run may have changed.
    settings::GlobalSettings() = AppSettings();
    app::StartOptions quick;
    quick.showSplash = false;
    // No splash and a zero wait keep the start-up quick.
    quick.splashMilliseconds = 0;
    int wizards = 0;
    // Startup.Run blocks inside the wizard's modal loop, so a 20 ms timer polls for it there; it
    // stops at the first sighting, so it drives the wizard once.
    auto driveModal = [&](QTimer& timer) {
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* w = qobject_cast<WelcomeWizard*>(QApplication::activeModalWidget());
            // Ticks before the wizard is shown do nothing.
            if (!w || !w->isVisible()) return;
            ++wizards;
            timer.stop();
            w->runDialog = [this](QDialog& d) { return Drive(d); };
            w->cmdNext->click();
            w->txtSMTPServer->setText("smtp.first.example");
            w->txtEmailAddress->setText("me@first.example");
            w->txtRealName->setText("Me");
            // From page 3: New Group makes "Friends", Add Recipients adds one recipient to it,
            // Next reaches page 4.
            w->cmdNext->click();
            w->cmdNewGroup->click();
            w->cmdAddRecipients->click();
            w->cmdNext->click();
            w->cmdCancel->click();  // reads "&Close" here
        });
        timer.start(20);
    };
    {
        // Scoped so this main window is destroyed before ew.dat is read.
        app::MainWindow main;
        app::WireGroups(main);
        app::WireSetup(main);
        QTimer timer;
        driveModal(timer);
        app::Startup start(main, quick);
        // Run returns only after the wizard's modal loop has ended.
        ASSERT_TRUE(start.Run());
        EXPECT_EQ(wizards, 1);
        EXPECT_EQ(settings::GlobalSettings().SmtpServer, "smtp.first.example");
        // The group made in the wizard is in the main window's lists.
        EXPECT_EQ(main.GroupChooser()->findText("Friends"), 0);
        EXPECT_EQ(groups::GroupRecordCount(FolderSlash(), "Friends"), 1);
        main.SetSystemShutdown(true);
        main.close();
    }
    EXPECT_EQ(Ini("Startup", "Welcome"), "-1");
    EXPECT_EQ(Ini("Server Setup", "SMTP Server"), "smtp.first.example");
    EXPECT_EQ(Ini("Client Setup", "Email Address"), "me@first.example");

    // Reset again so the second start gets its settings only from the file.
    settings::GlobalSettings() = AppSettings();
    app::MainWindow again;
    app::WireGroups(again);
    app::WireSetup(again);
    // The start-up runs the wizard, if at all, before run() returns.
    int wizardCalls = 0;
    // A copy of the wired hook, so the wrapper can count calls and still run the real wizard.
    const std::function<void()> wizard = again.Hooks().firstRunWizard;
    ASSERT_TRUE(wizard);
    again.Hooks().firstRunWizard = [&] {
        ++wizardCalls;
        wizard();
    };
    QTimer timer;
    driveModal(timer);
    app::Startup second(again, quick);
    ASSERT_TRUE(second.Run());
    // The file's Welcome=-1 skips the wizard: the hook is never called and the polling timer finds
    // nothing to drive.
    EXPECT_EQ(wizardCalls, 0);
    EXPECT_EQ(wizards, 1);
    EXPECT_EQ(settings::GlobalSettings().SmtpServer, "smtp.first.example");
    EXPECT_EQ(again.GroupChooser()->findText("Friends"), 0);
    again.SetSecondInstance(true);
    again.close();
}

}  // namespace

namespace {

// The Setup and Help commands open their windows on the main window's
// settings; the wiring keeps how the e-mail server dialog was left, as the
// Send command and Prepare to Send's "&Setup" expect.
TEST_F(WelcomeWizardTest, SetupCommandsOpenTheirWindows) {
    settings::GlobalSettings() = AppSettings();
    app::MainWindow main;
    app::WireSetup(main);
    // Before any command the wiring holds None.
    EXPECT_EQ(app::LastMailSetupResult(main), MailSetupResult::None);
    struct Case {
        const char* command;
        const char* window;
        bool ok;
        MailSetupResult mailSetup;  // what the wiring keeps afterwards
    };
    // Only ID_EmailSettings changes the kept result; every later command leaves the Cancelled of
    // the third e-mail run.
    const Case cases[] = {
        {"ID_EmailSettings", "frmMailSetup", false, MailSetupResult::Cancelled},
        {"ID_EmailSettings", "frmMailSetup", true, MailSetupResult::Saved},
        {"ID_EmailSettings", "frmMailSetup", false, MailSetupResult::Cancelled},
        {"ID_MessageSetup", "frmMessageSetup", true, MailSetupResult::Cancelled},
        {"ID_IdentificationSettings", "frmUserID", true, MailSetupResult::Cancelled},
        {"ID_SpellCheckerSetup", "frmSpellSetup", false, MailSetupResult::Cancelled},
        {"ID_DBS", "frmDBS", true, MailSetupResult::Cancelled},
        {"ID_AboutEmberwingFlockpost", "frmAbout", true, MailSetupResult::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        QString seen;
        QTimer timer;
        // Polls for the command's modal window and closes it by its OK or Cancel button.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            timer.stop();
            seen = modal->objectName();
            if (auto* mail = qobject_cast<MailSetupDialog*>(modal))
                mail->txtSMTPServer->setText("smtp.from.command");
            for (QPushButton* b : modal->findChildren<QPushButton*>())
                if (b->text() == (c.ok ? "&OK" : "&Cancel") || (c.ok && b->text() == "OK")) {
                    b->click();
                    return;
                }
            // A window without a matching button is rejected directly.
            static_cast<QDialog*>(modal)->reject();
        });
        timer.start(20);
        // Dispatch returns only after the modal window has closed, so the timer has already run.
        EXPECT_TRUE(main.Dispatcher().Dispatch(QString::fromLatin1(c.command)));
        EXPECT_EQ(seen, c.window);
        EXPECT_EQ(app::LastMailSetupResult(main), c.mailSetup);
    }
    // Only the saved e-mail run kept its typed server, and it reached the process-wide settings.
    EXPECT_EQ(settings::GlobalSettings().SmtpServer, "smtp.from.command");
    main.SetSecondInstance(true);
    main.close();
}

}  // namespace
