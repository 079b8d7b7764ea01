// The e-mail server dialog, its advanced options and the connection test,
// offscreen: what opening shows, what OK stores, each refusal and what it
// leaves stored, and a test run against a scripted peer on 127.0.0.1.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <optional>

#include "settings/AppSettings.h"
#include "settings/SettingsStores.h"
#include "settings/ui/AdvancedServerDialog.h"
#include "settings/ui/MailSetupDialog.h"
#include "settings/ui/ServerTestDialog.h"
#include "testkit/GuiTest.h"

using settings::AppSettings;
using settings::ui::AdvancedServerDialog;
using settings::ui::MailSetupDialog;
using settings::ui::MailSetupResult;
using settings::ui::ServerTestDialog;
using testkit::FileBytes;
using testkit::GuiTest;
using testkit::WriteFile;

namespace {

// Every dialog in these tests is given the same certificates file path, built by the fixture's
// Path.
class ServerDialogsTest : public GuiTest {
  protected:
    QString Certificates() const { return Path("certificates.dat"); }
};

TEST_F(ServerDialogsTest, OpeningShowsTheStoredValuesAndOkStoresThemBack) {
    // Each case gives the stored Timeout, GroupLetSize and GroupLetPause. It also gives the slider
    // position, label, size and pause index that opening should show, and the Timeout that OK then
    // stores.
    struct Case {
        QString timeout, size;
        int pause;
        int position;
        QString label, shownSize;
        int shownPause;
        QString storedTimeout;
    };
    // The stored Timeout is (position + 1) × 30 seconds, so position 2 stores "90" and 19 stores
    // "600". A stored "45" and an empty one both open at position 9 and store "300". A size that
    // is not among the choices, such as "30", shows and stores "25", and so does an empty one. A
    // pause of 9 lies beyond the eight entries and, like -1, shows and stores index -1.
    const Case cases[] = {
        {"45", "30", 9, 9, "5 Minutes", "25", -1, "300"},
        {"30", "25", 0, 0, "30 Seconds", "25", 0, "30"},
        {"90", "500", 7, 2, "1 minute 30 Seconds", "500", 7, "90"},
        {"150", "100", 3, 4, "2 Minutes 30 Seconds", "100", 3, "150"},
        {"600", "5", -1, 19, "10 Minutes", "5", -1, "600"},
        {"", "", 2, 9, "5 Minutes", "25", 2, "300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout.toStdString());
        AppSettings s;
        s.SmtpServer = "mx.example.org";
        s.Timeout = c.timeout;
        s.GroupLetSize = c.size;
        s.GroupLetPause = c.pause;
        MailSetupDialog d(s, Certificates());
        // Opening alone leaves Result at None.
        EXPECT_EQ(d.Result(), MailSetupResult::None);
        EXPECT_EQ(d.sldTimeout->value(), c.position);
        EXPECT_EQ(d.lblTimeout->text(), c.label);
        EXPECT_EQ(d.sldTimeout->toolTip(), c.label);
        EXPECT_EQ(d.cmbGroupletSize->currentText(), c.shownSize);
        EXPECT_EQ(d.cmbPause->currentIndex(), c.shownPause);
        EXPECT_EQ(d.cmbGroupletSize->count(), 9);
        EXPECT_EQ(d.cmbPause->count(), 8);
        d.cmdOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Result(), MailSetupResult::Saved);
        EXPECT_EQ(s.Timeout, c.storedTimeout);
        EXPECT_EQ(s.GroupLetSize, c.shownSize);
        EXPECT_EQ(s.GroupLetPause, c.shownPause);
        EXPECT_EQ(s.SmtpServer, "mx.example.org");
    }
    // No case raised any prompt, either on opening or on OK.
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ServerDialogsTest, SliderLabelsFollowEveryPosition) {
    AppSettings s;
    MailSetupDialog d(s, Certificates());
    const QStringList labels = {
        "30 Seconds",           "1 Minute",  "1 minute 30 Seconds",  "2 Minutes",
        "2 Minutes 30 Seconds", "3 Minutes", "3 Minutes 30 Seconds", "4 Minutes",
        "4 Minutes 30 Seconds", "5 Minutes", "5 Minutes 30 Seconds", "6 Minutes",
        "6 Minutes 30 Seconds", "7 Minutes", "7 Minutes 30 Seconds", "8 Minutes",
        "8 Minutes 30 Seconds", "9 Minutes", "9 Minutes 30 Seconds", "10 Minutes"};
    // Position p is labelled (p + 1) × 30 seconds, with a lower-case "minute" at position 2 only.
    for (int p = 0; p < 20; ++p) {
        d.sldTimeout->setValue(p);
        EXPECT_EQ(d.lblTimeout->text(), labels[p]);
    }
    // Position 13 is 14 × 30 = 420 seconds.
    d.sldTimeout->setValue(13);
    d.cmdOK->click();
    EXPECT_EQ(s.Timeout, "420");
}

// Each refusal: the message, the box that gets the focus, the dialog stays
// open, and what the refused OK has already stored.
TEST_F(ServerDialogsTest, MissingAuthenticationDetailsAreRefused) {
    // smtpStored tells whether the refused OK had already written the SMTP user and switch. It has
    // in the POP3 cases, where the SMTP part passed, and has not in the SMTP cases.
    struct Case {
        const char* name;
        bool smtp;
        QString user, password;
        bool pop;
        QString popServer, popPort, popUser, popPassword;
        QString message;
        const char* focus;
        bool smtpStored;  // SmtpUsername/Password/Authentication taken over
    };
    // An SMTP refusal puts the focus on txtUsername even when only the password is missing. Every
    // POP3 refusal focuses "Text3", whether the server, the user or the password is missing.
    const Case cases[] = {
        {"smtp no password", true, "ann", "", false, "", "", "", "",
         "Please enter your SMTP Authentication details first.", "txtUsername", false},
        {"smtp no user", true, "", "pw", false, "", "", "", "",
         "Please enter your SMTP Authentication details first.", "txtUsername", false},
        {"pop no server", false, "", "", true, "", "110", "u", "p",
         "Please enter your POP3 Account details first.", "Text3", true},
        {"pop no password", true, "ann", "pw", true, "pop.example.org", "995", "u", "",
         "Please enter your POP3 Account details first.", "Text3", true},
        {"pop no user", false, "", "", true, "pop.example.org", "", "", "p",
         "Please enter your POP3 Account details first.", "Text3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.shown.clear();
        AppSettings s;
        s.SmtpServer = "old.example.org";
        s.Timeout = "60";
        s.GroupLetSize = "25";
        s.SmtpUsername = "before";
        s.Pop3Server = "before";
        MailSetupDialog d(s, Certificates());
        d.show();
        // Server, timeout, size and pause change in every case. The checks after Cancel show they
        // are stored even though OK is refused.
        d.txtSMTPServer->setText("new.example.org");
        d.sldTimeout->setValue(0);
        d.cmbGroupletSize->setCurrentText("100");
        d.cmbPause->setCurrentIndex(5);
        d.chkSmtpAuth->setChecked(c.smtp);
        d.txtUsername->setText(c.user);
        d.txtPassword->setText(c.password);
        d.chkPop3Login->setChecked(c.pop);
        d.txtPop3Server->setText(c.popServer);
        d.txtPop3Port->setText(c.popPort);
        d.txtPop3Username->setText(c.popUser);
        d.txtPop3Password->setText(c.popPassword);
        d.cmdOK->click();
        // Each refused OK gives exactly one critical message, and the dialog stays open with
        // Result still None.
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text, c.message);
        EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(d.isVisible());
        ASSERT_NE(d.focusWidget(), nullptr);
        EXPECT_EQ(d.focusWidget()->objectName(), c.focus);
        EXPECT_EQ(d.Result(), MailSetupResult::None);
        // Taken over before the check, and kept after a Cancel.
        d.cmdCancel->click();
        EXPECT_EQ(d.Result(), MailSetupResult::Cancelled);
        EXPECT_EQ(s.SmtpServer, "new.example.org");
        // Slider position 0 stores "30", the first step.
        EXPECT_EQ(s.Timeout, "30");
        EXPECT_EQ(s.GroupLetSize, "100");
        EXPECT_EQ(s.GroupLetPause, 5);
        EXPECT_EQ(s.SmtpUsername, c.smtpStored ? c.user : "before");
        // The switch is stored only where the SMTP part was taken over and was on. "pop no
        // password" stores true, "pop no server" and "pop no user" store false, and the SMTP cases
        // keep false.
        EXPECT_EQ(s.SmtpAuthentication, c.smtpStored && c.smtp);
        // A refused OK stores no POP3 field in any case.
        EXPECT_EQ(s.Pop3Server, "before");
        EXPECT_FALSE(s.Pop3Authentication);
        // The passwords never reach a message.
        if (!c.password.isEmpty()) {
            EXPECT_FALSE(prompts.shown[0].text.contains(c.password));
        }
    }
}

TEST_F(ServerDialogsTest, OkStoresCredentialsAlsoWhenSwitchedOffAndAnEmptyPortAs110) {
    AppSettings s;
    s.SmtpAuthentication = true;
    s.Pop3Authentication = true;
    s.Pop3Port = "995";
    MailSetupDialog d(s, Certificates());
    // Both switches were stored on, so the boxes start enabled.
    EXPECT_TRUE(d.txtUsername->isEnabled());
    EXPECT_TRUE(d.cmdDefaultPort->isEnabled());
    // Switching a login off disables its boxes, but OK still stores what they hold, while the
    // switches themselves are stored off.
    d.chkSmtpAuth->setChecked(false);
    d.chkPop3Login->setChecked(false);
    EXPECT_FALSE(d.txtUsername->isEnabled());
    EXPECT_FALSE(d.txtPassword->isEnabled());
    EXPECT_FALSE(d.txtPop3Server->isEnabled());
    EXPECT_FALSE(d.cmdDefaultPort->isEnabled());
    d.txtUsername->setText("ann");
    d.txtPassword->setText("pw");
    d.txtPop3Port->clear();
    d.cmdOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(s.SmtpAuthentication);
    EXPECT_FALSE(s.Pop3Authentication);
    EXPECT_EQ(s.SmtpUsername, "ann");
    EXPECT_EQ(s.SmtpPassword, "pw");
    EXPECT_EQ(s.Pop3Port, "110");
    EXPECT_EQ(d.Result(), MailSetupResult::Saved);
}

namespace {
// A keyring in memory.
class MemorySecrets : public settings::SecretStore {
  public:
    bool Available() override { return true; }
    std::optional<QString> Read(const QString& k) override {
        const auto it = values.find(k);
        if (it == values.end()) return std::nullopt;
        return *it;
    }
    bool Write(const QString& k, const QString& v) override {
        values[k] = v;
        return true;
    }
    bool Remove(const QString& k) override { return values.remove(k) > 0; }
    QMap<QString, QString> values;
};
}  // namespace

TEST_F(ServerDialogsTest, BounceMailboxIsEditedInItsTabAndItsPasswordGoesToTheKeyring) {
    AppSettings s;
    s.BounceServer = "pop.old.example";
    s.BouncePort = "110";
    s.BounceUsername = "old";
    s.BouncePassword = "oldpw";
    MailSetupDialog d(s, Certificates());
    d.show();
    auto* tabs = d.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), "Bounces");
    tabs->setCurrentIndex(2);
    // A missing box records a failure naming it and returns null, and the ASSERT on all six below
    // then ends the test.
    const auto box = [&d](const char* name) {
        auto* b = d.findChild<QLineEdit*>(QLatin1String(name));
        if (!b) ADD_FAILURE() << "no box " << name;
        return b;
    };
    auto* server = box("txtBounceServer");
    auto* port = box("txtBouncePort");
    auto* user = box("txtBounceUsername");
    auto* password = box("txtBouncePassword");
    auto* pop3s = d.findChild<QCheckBox*>(QStringLiteral("chkBounceImplicitTls"));
    auto* same = d.findChild<QPushButton*>(QStringLiteral("cmdBounceFromPop3"));
    ASSERT_TRUE(server && port && user && password && pop3s && same);
    EXPECT_EQ(server->text(), "pop.old.example");
    EXPECT_EQ(port->text(), "110");
    EXPECT_EQ(user->text(), "old");
    EXPECT_EQ(password->text(), "oldpw");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(pop3s->isChecked());

    // "Same as POP3" takes the POP3 tab's account as typed.
    d.txtPop3Server->setText("pop.isp.example");
    d.txtPop3Port->setText("110");
    d.txtPop3Username->setText("ann");
    d.txtPop3Password->setText("annpw");
    QTest::mouseClick(same, Qt::LeftButton);
    EXPECT_EQ(server->text(), "pop.isp.example");
    EXPECT_EQ(user->text(), "ann");
    EXPECT_EQ(password->text(), "annpw");

    // Typed values; an empty port with POP3S is stored as 995.
    server->clear();
    // The server is typed with surrounding spaces, and OK stores it trimmed.
    QTest::keyClicks(server, " bounces.example.org ");
    // With the port emptied and POP3S ticked, OK stores "995" instead of an empty port.
    port->clear();
    QTest::mouseClick(pop3s, Qt::LeftButton);
    user->clear();
    QTest::keyClicks(user, "bounces");
    password->clear();
    QTest::keyClicks(password, "b0unce pw");
    d.cmdOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(s.BounceServer, "bounces.example.org");
    EXPECT_EQ(s.BouncePort, "995");
    EXPECT_TRUE(s.BounceImplicitTls);
    EXPECT_EQ(s.BounceUsername, "bounces");
    EXPECT_EQ(s.BouncePassword, "b0unce pw");
    EXPECT_FALSE(s.Pop3Authentication);  // the POP3 tab's own switch is untouched

    // Stored: the password in the keyring, never in "ew.dat"; read back whole.
    MemorySecrets keyring;
    // This save has the keyring in place. The ini file gets the server line but no part of the
    // password, while the keyring holds the password under a key the test does not check.
    settings::SettingsPlace place;
    place.IniFile = Path("ew.dat");
    place.DefaultFolder = Dir();
    place.Secrets = &keyring;
    WriteFile(place.IniFile, "[Startup]\r\nWelcome=-1\r\n");  // past the first start
    ASSERT_TRUE(settings::SaveData(s, settings::EditorFontSettings(), {}, place));
    const QByteArray file = FileBytes(place.IniFile);
    EXPECT_TRUE(file.contains("Bounce POP3 Server=bounces.example.org")) << file.toStdString();
    EXPECT_FALSE(file.contains("b0unce")) << file.toStdString();
    EXPECT_TRUE(keyring.values.values().contains("b0unce pw"));
    AppSettings back;
    settings::EditorFontSettings font;
    // Loading through the same place reads the password back from the keyring, and all five bounce
    // values survive.
    settings::LoadGeneralSettings(back, font, place);
    EXPECT_EQ(back.BounceServer, "bounces.example.org");
    EXPECT_EQ(back.BouncePort, "995");
    EXPECT_TRUE(back.BounceImplicitTls);
    EXPECT_EQ(back.BounceUsername, "bounces");
    EXPECT_EQ(back.BouncePassword, "b0unce pw");

    // Cancel keeps what was stored.
    MailSetupDialog again(s, Certificates());
    again.findChild<QLineEdit*>(QStringLiteral("txtBounceServer"))->setText("typed.example");
    again.cmdCancel->click();
    EXPECT_EQ(s.BounceServer, "bounces.example.org");
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ServerDialogsTest, PortBoxTakesDigitsOnlyAndDefaultPutsBack110) {
    AppSettings s;
    s.Pop3Authentication = true;
    MailSetupDialog d(s, Certificates());
    d.show();
    d.txtPop3Port->clear();
    d.txtPop3Port->setFocus();
    // "9a5" is typed one key at a time. The letter is refused with a single warning, and the
    // digits around it are kept.
    QTest::keyClicks(d.txtPop3Port, "9a5");
    EXPECT_EQ(d.txtPop3Port->text(), "95");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Numbers only please!");
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Warning);
    // Backspace is not refused. Neither it nor the default button adds a prompt, so the count
    // stays at one.
    QTest::keyClick(d.txtPop3Port, Qt::Key_Backspace);
    EXPECT_EQ(d.txtPop3Port->text(), "9");
    d.cmdDefaultPort->click();
    EXPECT_EQ(d.txtPop3Port->text(), "110");
    EXPECT_EQ(prompts.shown.size(), 1u);
}

TEST_F(ServerDialogsTest, CancelEscapeAndCloseButton) {
    struct Case {
        const char* how;
        MailSetupResult result;
    };
    // Cancel and Escape both give Cancelled, while closing the window gives None. All three leave
    // result() Rejected and the typed server unstored.
    for (const Case& c :
         {Case{"cancel", MailSetupResult::Cancelled}, Case{"escape", MailSetupResult::Cancelled},
          Case{"close", MailSetupResult::None}}) {
        SCOPED_TRACE(c.how);
        AppSettings s;
        s.SmtpServer = "kept.example.org";
        MailSetupDialog d(s, Certificates());
        d.show();
        d.txtSMTPServer->setText("typed.example.org");
        if (QString(c.how) == "cancel") d.cmdCancel->click();
        if (QString(c.how) == "escape") QTest::keyClick(&d, Qt::Key_Escape);
        if (QString(c.how) == "close") d.close();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(d.Result(), c.result);
        EXPECT_EQ(s.SmtpServer, "kept.example.org");
    }
}

TEST_F(ServerDialogsTest, AdvancedOptionsPortDomainAndSecurity) {
    struct Case {
        QString port, domain;
        bool implicitTls, plain;
        QString shownPort;
        QString typedPort, typedDomain;
        QString storedPort, storedDomain;
    };
    // In the first case an empty stored port shows "25", an emptied box stores an empty port, and
    // a blank domain stores "localhost". In the second case " 465 " is stored trimmed as "465" and
    // the typed domain as typed. Each case flips both the security choice and the plain-auth box.
    const Case cases[] = {
        {"", "mail.example.org", false, false, "25", "", "  ", "", "localhost"},
        {"587", "", true, true, "587", " 465 ", "client.example", "465", "client.example"},
    };
    for (const Case& c : cases) {
        AppSettings s;
        s.SmtpPort = c.port;
        s.Domain = c.domain;
        s.ImplicitTls = c.implicitTls;
        s.AllowPlainAuth = c.plain;
        AdvancedServerDialog d(s, Certificates());
        EXPECT_EQ(d.txtSMTPPort->text(), c.shownPort);
        EXPECT_EQ(d.txtDomain->text(), c.domain);
        EXPECT_EQ(d.optImplicitTls->isChecked(), c.implicitTls);
        EXPECT_EQ(d.optStartTls->isChecked(), !c.implicitTls);
        EXPECT_EQ(d.chkAllowPlain->isChecked(), c.plain);
        EXPECT_EQ(d.cmdDefaultPort->toolTip(), "Set the SMTP Port to the default of 25");
        d.txtSMTPPort->setText(c.typedPort);
        d.txtDomain->setText(c.typedDomain);
        (c.implicitTls ? d.optStartTls : d.optImplicitTls)->setChecked(true);
        d.chkAllowPlain->setChecked(!c.plain);
        d.cmdOK->click();
        EXPECT_EQ(s.SmtpPort, c.storedPort);
        EXPECT_EQ(s.Domain, c.storedDomain);
        EXPECT_EQ(s.ImplicitTls, !c.implicitTls);
        EXPECT_EQ(s.AllowPlainAuth, !c.plain);
        // The next opening shows "25" for an empty port.
        AdvancedServerDialog again(s, Certificates());
        EXPECT_EQ(again.txtSMTPPort->text(), c.storedPort.isEmpty() ? "25" : c.storedPort);
    }
    // The default button only changes the box, and Cancel keeps the stored "2525".
    AppSettings s;
    s.SmtpPort = "2525";
    AdvancedServerDialog d(s, Certificates());
    d.cmdDefaultPort->click();
    EXPECT_EQ(d.txtSMTPPort->text(), "25");
    d.cmdCancel->click();
    EXPECT_EQ(s.SmtpPort, "2525");
}

TEST_F(ServerDialogsTest, ConnectionsAndTheRelayPoolAreEditedAndKeptWithTheirPasswordsHidden) {
    AppSettings s;
    s.Connections = 4;
    settings::RelaySetting first;
    first.Host = "relay1.example.test";
    first.Port = "587";
    first.Username = "u1";
    first.Password = "pw-one";
    first.Weight = 3;
    first.PerHour = 500;
    s.Relays = {first};
    {
        AdvancedServerDialog d(s, Certificates());
        EXPECT_EQ(d.spnConnections->value(), 4);
        EXPECT_EQ(d.spnConnections->maximum(), 16);
        ASSERT_EQ(d.lstRelays->topLevelItemCount(), 1);
        // Columns 0, 4 and 5 hold host, weight and per-hour limit, and no column may show the
        // password.
        const QTreeWidgetItem* row = d.lstRelays->topLevelItem(0);
        EXPECT_EQ(row->text(0), "relay1.example.test");
        EXPECT_EQ(row->text(4), "3");
        EXPECT_EQ(row->text(5), "500");
        for (int c = 0; c < row->columnCount(); ++c) EXPECT_NE(row->text(c), "pw-one");
        // Add a second relay, change the first, then Cancel: nothing kept.
        d.relayEditor = [](const settings::RelaySetting&) {
            settings::RelaySetting r;
            r.Host = "relay2.example.test";
            r.ImplicitTls = true;
            r.Port = "465";
            return std::optional<settings::RelaySetting>(r);
        };
        d.cmdAddRelay->click();
        EXPECT_EQ(d.lstRelays->topLevelItemCount(), 2);
        d.cmdCancel->click();
        EXPECT_EQ(s.Relays.size(), 1);
    }
    AdvancedServerDialog d(s, Certificates());
    settings::RelaySetting seen;
    // Edit passes the selected relay whole to relayEditor, password included. It replaces the
    // relay with the returned copy, whose PerConnection is 10.
    d.relayEditor = [&](const settings::RelaySetting& r) {
        seen = r;
        settings::RelaySetting changed = r;
        changed.PerConnection = 10;
        return std::optional<settings::RelaySetting>(changed);
    };
    d.lstRelays->setCurrentItem(d.lstRelays->topLevelItem(0));
    d.cmdEditRelay->click();
    EXPECT_EQ(seen.Password, "pw-one");
    d.relayEditor = [](const settings::RelaySetting&) {
        settings::RelaySetting r;
        r.Host = "relay2.example.test";
        return std::optional<settings::RelaySetting>(r);
    };
    // A new relay is then appended and Connections is set to its maximum of 16. OK stores both
    // changes.
    d.cmdAddRelay->click();
    d.spnConnections->setValue(16);
    d.cmdOK->click();
    EXPECT_EQ(s.Connections, 16);
    ASSERT_EQ(s.Relays.size(), 2);
    EXPECT_EQ(s.Relays[0].PerConnection, 10);
    EXPECT_EQ(s.Relays[1].Host, "relay2.example.test");

    // Saved and read back; the password never in clear in the file.
    settings::SettingsPlace place;
    place.IniFile = Path("ew.dat");
    place.DefaultFolder = Path("");
    ASSERT_TRUE(settings::SaveData(s, {}, {}, place));
    EXPECT_FALSE(FileBytes(Path("ew.dat")).contains("pw-one"));
    AppSettings back;
    settings::EditorFontSettings font;
    core::WriteIniValue(Path("ew.dat"), "Startup", "Welcome", "1");
    settings::LoadGeneralSettings(back, font, place);
    EXPECT_EQ(back.Connections, 16);
    ASSERT_EQ(back.Relays.size(), 2);
    EXPECT_EQ(back.Relays[0].Host, "relay1.example.test");
    EXPECT_EQ(back.Relays[0].Port, "587");
    EXPECT_EQ(back.Relays[0].Password, "pw-one");
    EXPECT_EQ(back.Relays[0].Weight, 3);
    EXPECT_EQ(back.Relays[0].PerHour, 500);
    EXPECT_EQ(back.Relays[0].PerConnection, 10);
    // Fewer relays saved later: the dropped one is gone from the file.
    back.Relays.removeLast();
    ASSERT_TRUE(settings::SaveData(back, {}, {}, place));
    AppSettings again;
    settings::LoadGeneralSettings(again, font, place);
    EXPECT_EQ(again.Relays.size(), 1);
    EXPECT_FALSE(FileBytes(Path("ew.dat")).contains("relay2"));
}

TEST_F(ServerDialogsTest, TrustedCertificatesAreListedAndRemovedOnOkOnly) {
    // There are two 64-character entries: a's line names mx.example.org, and b's names no host.
    const QByteArray a(64, 'a'), b(64, 'b');
    WriteFile(Certificates(), a + " mx.example.org\n" + b + "\n");
    // The Cancel pass runs first because the OK pass rewrites the file that both passes read on
    // opening.
    for (const bool ok : {false, true}) {
        AppSettings s;
        AdvancedServerDialog d(s, Certificates());
        ASSERT_EQ(d.lstCertificates->topLevelItemCount(), 2);
        // The list shows b first, with "(every server)" for its missing host, and then a with its
        // host.
        EXPECT_EQ(d.lstCertificates->topLevelItem(0)->text(0), QString(b));
        EXPECT_EQ(d.lstCertificates->topLevelItem(0)->text(1), "(every server)");
        EXPECT_EQ(d.lstCertificates->topLevelItem(1)->text(0), QString(a));
        EXPECT_EQ(d.lstCertificates->topLevelItem(1)->text(1), "mx.example.org");
        // Remove is enabled only while an entry is selected, and removing only changes the list.
        // The file is rewritten on OK alone, keeping only b's line.
        EXPECT_FALSE(d.cmdRemoveCertificate->isEnabled());
        d.lstCertificates->topLevelItem(1)->setSelected(true);
        EXPECT_TRUE(d.cmdRemoveCertificate->isEnabled());
        d.cmdRemoveCertificate->click();
        EXPECT_EQ(d.lstCertificates->topLevelItemCount(), 1);
        (ok ? d.cmdOK : d.cmdCancel)->click();
        EXPECT_EQ(FileBytes(Certificates()),
                  ok ? QByteArray(b + "\n") : QByteArray(a + " mx.example.org\n" + b + "\n"));
    }
}

// A peer that greets, answers EHLO and QUIT, and records every line; with
// authOffered it offers AUTH PLAIN and refuses it, echoing the password.
class ScriptedSmtp : public QObject {
  public:
    // Listening on port 0 lets the system choose a free loopback port, and Port() reports it for
    // the settings.
    ScriptedSmtp() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server_.nextPendingConnection();
            // Each new connection is greeted at once. Every complete line it sends is then
            // recorded and answered.
            s->write("220 peer.test ready\r\n");
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // Only complete lines are read, so a partial line waits for the next readyRead.
                while (s->canReadLine()) {
                    const QByteArray line = s->readLine().trimmed();
                    received << line;
                    if (line.startsWith("EHLO"))
                        s->write(authOffered ? "250-peer.test\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n"
                                             : "250-peer.test\r\n250-PIPELINING\r\n250-SIZE "
                                               "1000\r\n250 8BITMIME\r\n");
                    else if (line.startsWith("AUTH PLAIN "))
                        s->write("535 5.7.8 no, " +
                                 QByteArray::fromBase64(line.mid(11)).split('\0').value(2) +
                                 " is wrong\r\n");
                    else if (line == "QUIT")
                        s->write("221 bye\r\n");
                    else
                        s->write("502 not here\r\n");
                }
            });
        });
    }
    quint16 Port() const { return server_.serverPort(); }
    QList<QByteArray> received;
    bool authOffered = false;

  private:
    QTcpServer server_;
};

// Polls every 20 ms, letting events run through qWait, for at most ms (ten seconds by default). It
// checks the condition once more at the end, so success at the last moment still counts.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(20);
    return done();
}

TEST_F(ServerDialogsTest, TestConnectionTriesTheTypedValuesWithoutStoringOrSending) {
    ScriptedSmtp peer;
    AppSettings s;
    s.SmtpServer = "stored.invalid";
    s.SmtpPort = QString::number(peer.Port());
    s.Timeout = "60";
    MailSetupDialog d(s, Certificates());
    d.txtSMTPServer->setText("127.0.0.1");
    QStringList report;
    QString status;
    // runChild receives the test dialog that the Test button opens. This one shows it, waits for
    // the check to end, reads the report and status, and closes it.
    d.runChild = [&](QDialog& child) {
        auto* test = qobject_cast<ServerTestDialog*>(&child);
        ASSERT_NE(test, nullptr);
        test->show();
        // The report's lines are delivered before the end of the check, in order.
        ASSERT_TRUE(WaitUntil([&] { return !test->Running(); }));
        report = test->report->toPlainText().split('\n');
        status = test->status->text();
        EXPECT_EQ(test->cmdCancel->text(), "&Close");
        test->cmdCancel->click();
    };
    d.cmdTest->click();
    // With no STARTTLS and no AUTH offered, encryption is none and log-in is not asked for. The
    // SIZE line comes from "250-SIZE 1000".
    EXPECT_EQ(report,
              QStringList(
                  {"SMTP: connecting to 127.0.0.1 port " + s.SmtpPort + " (STARTTLS when offered)",
                   "Greeting: 220 peer.test ready", "SMTP encryption: none",
                   "AUTH mechanisms: none offered", "PIPELINING: offered", "8BITMIME: offered",
                   "DSN: not offered", "SIZE: 1000 bytes at most",
                   "SMTP log-in: not asked for (SMTP authentication is off)",
                   "Result: the server is ready for sending. No message was sent."}));
    EXPECT_EQ(status, "The server is ready for sending.");
    // The peer saw only EHLO and QUIT, so there was no log-in and no message. The stored server
    // stays as it was, and the main dialog is usable again.
    EXPECT_EQ(peer.received, QList<QByteArray>({"EHLO localhost", "QUIT"}));
    EXPECT_EQ(s.SmtpServer, "stored.invalid");
    EXPECT_TRUE(d.isEnabled());
}

TEST_F(ServerDialogsTest, TestConnectionShowsTheRefusalButNeverThePassword) {
    ScriptedSmtp peer;
    peer.authOffered = true;
    // ServerTestDialog runs directly on SendSettings, without the mail dialog.
    mail::SendSettings t;
    t.SmtpServer = "127.0.0.1";
    t.SmtpPort = QString::number(peer.Port());
    t.AllowPlainAuth = true;  // the peer offers no STARTTLS
    t.SmtpAuthentication = true;
    t.SmtpUsername = "ann";
    t.SmtpPassword = "typed-secret";
    ServerTestDialog test(t, Certificates());
    test.show();
    ASSERT_TRUE(WaitUntil([&] { return !test.Running(); }));  // the report is complete then
    const QStringList report = test.report->toPlainText().split('\n');
    EXPECT_TRUE(report.contains("AUTH mechanisms: PLAIN")) << report.join('\n').toStdString();
    // The peer puts the password into its 535 reply. The report shows eight asterisks in its
    // place, and the password appears nowhere in it.
    EXPECT_TRUE(report.contains("SMTP log-in: failed: 535 5.7.8 no, ******** is wrong"))
        << report.join('\n').toStdString();
    EXPECT_FALSE(report.join('\n').contains("typed-secret"));
    EXPECT_EQ(test.status->text(), "The settings do not work yet: see the lines below.");
    EXPECT_FALSE(test.Result().Ok());
    EXPECT_FALSE(peer.received.contains("MAIL FROM"));
}

TEST_F(ServerDialogsTest, TestConnectionKeepsTheWindowAliveAndCancels) {
    // This server accepts connections but never greets, so the check waits until its time-out
    // unless cancelled.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    mail::SendSettings t;
    t.SmtpServer = "127.0.0.1";
    t.SmtpPort = QString::number(silent.serverPort());
    t.Timeout = "120";
    t.SmtpAuthentication = true;
    t.SmtpUsername = "ann";
    t.SmtpPassword = "s3cret-typed";
    ServerTestDialog test(t, Certificates());
    test.show();
    // The first report line arrives while the check is still running.
    ASSERT_TRUE(WaitUntil([&] { return !test.report->toPlainText().isEmpty(); }));
    EXPECT_TRUE(test.Running());
    // The window answers while the check waits for the silent server.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    ASSERT_TRUE(WaitUntil([&] { return ticks > 5; }));
    EXPECT_TRUE(test.Running());
    // Cancel is disabled at once, and the window then closes by itself when the check ends. The
    // result is marked cancelled, and the report ends with "Cancelled." and never shows the typed
    // password.
    test.cmdCancel->click();
    EXPECT_FALSE(test.cmdCancel->isEnabled());
    // Cancelled, the check ends long before its time-out of two minutes.
    ASSERT_TRUE(WaitUntil([&] { return !test.isVisible(); }));
    EXPECT_TRUE(test.Result().cancelled);
    EXPECT_EQ(test.report->toPlainText().split('\n').last(), "Cancelled.");
    EXPECT_FALSE(test.report->toPlainText().contains("s3cret-typed"));
}

}  // namespace
