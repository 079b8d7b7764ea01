// Renders every settings window and each page of the first-run wizard into
// PNG files under the offscreen platform:  setup_screenshots [folder]
// (default: docs). With FLOCK_AIOSMTPD_PORT set (the transport tests' server
// script), the connection test shows a real report from that server.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <cstdio>

#include "app/AboutDialog.h"
#include "app/WelcomeWizard.h"
#include "core/ProgramFolder.h"
#include "groups/Catalogue.h"
#include "groups/GroupManager.h"
#include "sendrun/SettingsFill.h"
#include "settings/AppSettings.h"
#include "settings/ui/AdvancedServerDialog.h"
#include "settings/ui/MailSetupDialog.h"
#include "settings/ui/RelayDialog.h"
#include "settings/ui/ServerTestDialog.h"
#include "settings/ui/SettingsDialogs.h"

namespace {

QString g_out;

void Shot(QWidget& w, const QString& name) {
    w.show();
    QApplication::processEvents();
    const QString path = g_out + QLatin1Char('/') + name;
    if (!w.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    w.hide();
}

settings::AppSettings Sample() {
    settings::AppSettings s;
    s.SmtpServer = "smtp.example.org";
    s.SmtpPort = "587";
    s.Domain = "mail.example.org";
    s.SmtpAuthentication = true;
    s.SmtpUsername = "ann.lee";
    s.SmtpPassword = "not-a-real-password";
    s.Pop3Port = "110";
    s.Timeout = "120";
    s.GroupLetSize = "25";
    s.GroupLetPause = 2;
    s.CharacterSet = "utf-8";
    s.TextEncoding = "print";
    s.HtmlEncoding = "base64";
    s.Wrapping = true;
    s.WrapWidth = 76;
    s.RealName = "Ann Lee";
    s.EmailAddress = "ann.lee@example.org";
    s.ReplyToAddress = "replies@example.org";
    s.Organisation = "Corvane Outfitters";
    s.Signature = "Ann Lee\r\nCorvane Outfitters\r\nhttps://outfitters.example.org";
    s.IgnoreNumbers = true;
    s.CheckSpellingBeforeSend = true;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(g_out);
    QTemporaryDir data;
    const QString folder = data.path() + QLatin1Char('/');
    core::SetProgramFolder(data.path());
    for (const char* g : {"Customers 2026", "Newsletter"}) {
        groups::GroupInput in;
        in.name = QLatin1String(g);
        in.details.useDefault = true;
        const groups::GroupChange c =
            groups::AcceptGroup(folder, groups::GroupDialogMode::Add, in, {}, QDate(2026, 3, 1));
        groups::UpdateGroupList(folder, groups::CatalogueGroups(folder), {}, c.newPath);
    }
    QFile certs(folder + "certificates.dat");
    if (certs.open(QIODevice::WriteOnly))
        certs.write(
            "3b1f0c5a9e27d4c86f0a51e2b7d9c3048a6e15f2c7b90d34e8a1f6c2b5d70e91 "
            "mail.example.net\n");
    certs.close();

    settings::AppSettings s = Sample();
    {
        settings::ui::MailSetupDialog d(s, folder + "certificates.dat");
        d.tabs->setCurrentIndex(1);
        Shot(d, "setup-email-server.png");
    }
    {
        settings::AppSettings pool = s;
        pool.Connections = 4;
        settings::RelaySetting r;
        r.Host = "relay1.example.net";
        r.Port = "587";
        r.Username = "outfitters";
        r.Password = "not shown";
        r.Weight = 2;
        r.PerHour = 3000;
        pool.Relays << r;
        r.Host = "relay2.example.net";
        r.Port = "465";
        r.ImplicitTls = true;
        r.Weight = 1;
        r.PerHour = 0;
        r.PerConnection = 50;
        pool.Relays << r;
        settings::ui::AdvancedServerDialog d(pool, folder + "certificates.dat");
        Shot(d, "setup-advanced-server.png");
        settings::ui::RelayDialog relay(pool.Relays[0]);
        Shot(relay, "setup-relay-server.png");
    }
    {
        mail::SendSettings t = sendrun::FromAppSettings(s);
        const int port = qEnvironmentVariableIntValue("FLOCK_AIOSMTPD_PORT");
        if (port > 0) {
            t.SmtpServer = "127.0.0.1";
            t.SmtpPort = QString::number(port);
            t.SmtpUsername = qEnvironmentVariable("FLOCK_TEST_USER");
            t.SmtpPassword = qEnvironmentVariable("FLOCK_TEST_PASSWORD");
        }
        settings::ui::ServerTestDialog d(t, folder + "certificates.dat");
        d.SetExtraAuthorities(QSslCertificate::fromPath(qEnvironmentVariable("FLOCK_TLS_CERT")));
        d.show();
        QElapsedTimer clock;
        clock.start();
        while (d.Running() && clock.elapsed() < 20000) QApplication::processEvents();
        QApplication::processEvents();
        Shot(d, "setup-test-connection.png");
    }
    {
        settings::ui::MessageSetupDialog d(s);
        Shot(d, "setup-message.png");
    }
    {
        settings::ui::IdentificationDialog d(s);
        Shot(d, "setup-identification.png");
    }
    {
        settings::ui::SpellSetupDialog d(s);
        Shot(d, "setup-spelling.png");
    }
    {
        settings::ui::DoubleByteDialog d(s);
        Shot(d, "setup-double-byte.png");
    }
    {
        QApplication::setApplicationVersion("0.1.0");
        app::AboutDialog d("0.1.0", {});
        Shot(d, "about.png");
    }
    {
        settings::AppSettings fresh;
        app::WelcomeWizard w(fresh, folder);
        Shot(w, "welcome-1.png");
        w.cmdNext->click();
        w.txtSMTPServer->setText("smtp.example.org");
        w.txtEmailAddress->setText("ann.lee@example.org");
        w.txtRealName->setText("Ann Lee");
        Shot(w, "welcome-2.png");
        w.cmdNext->click();
        Shot(w, "welcome-3.png");
        w.cmdNext->click();
        Shot(w, "welcome-4.png");
    }
    return 0;
}
