// bounces_screenshot: shows the "Bounces and Unsubscribes" window after a
// check of a mailbox of typical messages (held in memory, read by the real
// check into a temporary data folder), for tools/screenshots.sh to picture.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "bounces/MemoryMailbox.h"
#include "bounces/ui/BounceWindow.h"
#include "settings/AppSettings.h"
#include "settings/SettingsTable.h"

namespace {

// A two-recipient report, one hard failure and one delayed with mailbox full; its returned
// Message-ID matches the journal row, so the hard failure is listed under that row's group.
QByteArray Dsn() {
    return "From: Mail Delivery System <MAILER-DAEMON@mx.corvane-outfitters.example>\r\n"
           "To: news@corvane-outfitters.example\r\nMessage-ID: <dsn-20261213.1@mx>\r\n"
           "Subject: Undelivered Mail Returned to Sender\r\n"
           "Content-Type: multipart/report; report-type=delivery-status; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx\r\n\r\n"
           "Final-Recipient: rfc822; chloe.martin2@example.org\r\nAction: failed\r\n"
           "Status: 5.1.1\r\nDiagnostic-Code: smtp; 550 5.1.1 <chloe.martin2@example.org>: "
           "Recipient address rejected: User unknown\r\n\r\n"
           "Final-Recipient: rfc822; farid.haddad5@example.org\r\nAction: delayed\r\n"
           "Status: 4.2.2\r\nDiagnostic-Code: smtp; 452 4.2.2 Mailbox full\r\n\r\n"
           "--b\r\nContent-Type: text/rfc822-headers\r\n\r\n"
           "Message-ID: <spring.1@corvane-outfitters.example>\r\n\r\n--b--\r\n";
}

// A plain-text bounce with an address status and a copied message after the separator.
QByteArray Qmail() {
    return "From: MAILER-DAEMON@mail.example.net\r\nTo: news@corvane-outfitters.example\r\n"
           "Subject: failure notice\r\nMessage-ID: <q1@mail.example.net>\r\n\r\n"
           "Hi. This is the qmail-send program at mail.example.net.\r\n"
           "I'm afraid I wasn't able to deliver your message to the following addresses.\r\n\r\n"
           "<jonas.berg9@example.net>:\r\nSorry, no mailbox here by that name. (#5.1.1)\r\n\r\n"
           "--- Below this line is a copy of the message.\r\n\r\n"
           "Message-ID: <spring.1@corvane-outfitters.example>\r\n";
}

// Addressed to the unsubscribe address that main stores.
QByteArray Unsubscribe() {
    return "From: Grace O'Neill <grace.oneill6@example.org>\r\n"
           "To: leave@corvane-outfitters.example\r\nSubject: unsubscribe\r\n"
           "Message-ID: <u1@example.org>\r\n\r\nPlease take me off the list.\r\n";
}

// An auto-reply, which produces no row.
QByteArray AutoReply() {
    return "From: hiro.tanaka7@example.org\r\nTo: news@corvane-outfitters.example\r\n"
           "Subject: Out of office\r\nAuto-Submitted: auto-replied\r\n\r\nBack on Monday.\r\n";
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The temporary folder is removed when dir is destroyed after the event loop ends.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QDir(folder).mkpath(QStringLiteral("Logs"));
    QFile journal(folder + QStringLiteral("Logs/delivery.csv"));
    if (journal.open(QIODevice::WriteOnly))
        journal.write(
            "Time,Group,Record,Address,Message-ID,Outcome,Reply Code,Reply Text\r\n"
            "2026-12-13T09:00:00,Spring Customers,3,chloe.martin2@example.org,"
            "<spring.1@corvane-outfitters.example>,sent,250,ok\r\n");
    journal.close();
    // The unsubscribe address goes into the stored-settings file in the temporary folder, not into
    // the global record; the environment variable below then points the program's home at that
    // folder.
    settings::WriteStoredText(folder + QStringLiteral("ew.dat"),
                              &settings::AppSettings::UnsubscribeAddress,
                              QStringLiteral("mailto:leave@corvane-outfitters.example"));
    qputenv("FLOCKPOST_HOME", folder.toUtf8());

    // The account fields are filled in so the window opens with them in its boxes.
    settings::AppSettings& s = settings::GlobalSettings();
    s.BounceServer = QStringLiteral("pop.corvane-outfitters.example");
    s.BouncePort = QStringLiteral("995");
    s.BounceImplicitTls = true;
    s.BounceUsername = QStringLiteral("bounces");
    s.BouncePassword = QStringLiteral("secret-password");

    bounces::ui::BounceWindow w(folder);
    // The check reads a fixed memory mailbox: one report, one plain-text bounce, a request, an
    // auto-reply and a message with no header.
    w.SetChecker([](const bounces::MailboxAccount&, const bounces::BounceRunOptions& o) {
        bounces::MemoryMailbox box;
        box.messages = {Dsn(), Qmail(), Unsubscribe(), AutoReply(), "garbage\r\n"};
        return bounces::RunBounceCheck(box, o);
    });
    w.show();
    // The check runs 300 ms after the event loop starts, once the window is on screen, and fills
    // the table and status.
    QTimer::singleShot(300, &w, [&w] { w.CheckMailbox(); });
    // Returns when the window is closed.
    return app.exec();
}
