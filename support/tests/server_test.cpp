// Support requests and subscriptions against real servers started on
// 127.0.0.1 by the sending tests' server script; a test whose server is not
// running skips. Received support requests are read back by Python's email
// package (check_support_mail.py).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QThread>
#include "testkit/ScratchFolder.h"

#include "mail/MimeBuilder.h"
#include "support/Delivery.h"
#include "support/Newsletter.h"
#include "support/SupportRequest.h"

using namespace support;

namespace {

// The support address passed to the Python checker along with each received request.
const QString kSupport = QStringLiteral("help@maker.example.com");

// qEnvironmentVariableIntValue gives 0 for a missing or non-numeric variable, which NEED treats as
// "server not running".
quint16 Port(const char* name) {
    return static_cast<quint16>(qEnvironmentVariableIntValue(name));
}

// NEED(X) declares X_port, for example FLOCK_POP3_PORT_port, and fails the test when it is 0. The
// macro's last statement is a bare if, so the semicolon after NEED(...) closes it.
#define NEED(var)                          \
    const quint16 var##_port = Port(#var); \
    if (var##_port == 0)                   \
    GTEST_FAIL() << #var " server not running: start the tests through the server script"

// Adds the test server's certificate to the extra CA certificates so the TLS handshake with the
// local servers can verify.
mail::ConnectionOptions Trusting() {
    mail::ConnectionOptions o;
    o.extraCaCertificates = QSslCertificate::fromPath(qEnvironmentVariable("FLOCK_TLS_CERT"));
    return o;
}

// The same user and password go into the settings file, the scrub secrets and the checker's
// --secret list.
QString User() {
    return qEnvironmentVariable("FLOCK_TEST_USER");
}
QString Password() {
    return qEnvironmentVariable("FLOCK_TEST_PASSWORD");
}

// The newest message a server saved in `dir` after `before` messages.
QString Received(const QString& dir, qsizetype before) {
    for (int i = 0; i < 100; ++i) {
        const QStringList files = QDir(dir).entryList({"*.eml"}, QDir::Files, QDir::Name);
        if (files.size() > before) return dir + '/' + files.last();
        QThread::msleep(50);
    }
    return QString();
}
// Taken before sending, as the baseline that Received compares against.
qsizetype Count(const QString& dir) {
    return QDir(dir).entryList({"*.eml"}, QDir::Files).size();
}

void Write(const QString& path, const QByteArray& bytes) {
    // Creates parent folders so that "Logs/session.log" can be written.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A data folder whose settings and last session log hold credentials and the
// user's recipients.
struct Folder {
    testkit::ScratchFolder dir;
    QString Path(const char* name) const { return dir.Path(QString::fromLatin1(name)); }
    Folder() {
        // The file holds the SMTP and POP3 credentials and two addresses, all of which must be
        // scrubbed from the attached copy.
        Write(Path("ew.dat"), "[Server Setup]\r\nSMTP Server=127.0.0.1\r\nSMTP Username=" +
                                  User().toUtf8() + "\r\nSMTP Password=" + Password().toUtf8() +
                                  "\r\nPOP3 Username=popuser\r\nPOP3 Password=pop-secret-77\r\n"
                                  "[Client Setup]\r\nEmail Address=news@hillside.example.org\r\n"
                                  "Reply To Address=reply.desk@hillside.example.org\r\n");
        // The log repeats a recipient address inside a server refusal, so the masking of both log
        // sides is checked.
        Write(Path("Logs/session.log"),
              "C> FROM: <news@hillside.example.org>\r\nS> 250 2.1.0 Ok\r\n"
              "C> RCPT TO: <ann.archer@members.example.net>\r\nS> 250 2.1.5 Ok\r\n"
              "C> RCPT TO: <bob@members.example.net>\r\n"
              "S> 550 5.1.1 <bob@members.example.net>: Recipient address rejected\r\n");
    }
    SupportContext Context() const {
        SupportContext c;
        c.settingsFile = Path("ew.dat");
        c.sessionLog = Path("Logs/session.log");
        c.version = "0.1.0";
        c.charset = "iso-8859-1";
        c.supportAddress = kSupport;
        // These four secrets match the credentials written above and the --secret values that
        // CheckReceived passes.
        c.secrets = {User(), Password(), "popuser", "pop-secret-77"};
        const mail::BuildEnvironment env = mail::BuildEnvironment::System();
        c.dateString = env.dateString;
        c.messageId = env.messageId;
        return c;
    }
};

SupportRequest Request(bool everything) {
    SupportRequest r;
    r.name = "Ann Archer";
    r.address = "ann@hillside.example.org";
    r.question = "The run stops after the first GroupLet.";
    r.systemInfo = "Linux: 6.1\r\n";
    // One flag turns on both attachments and the copy to the sender together.
    r.includeSettings = r.includeSessionLog = r.copyToSender = everything;
    return r;
}

// SMTP log-in is on, with the given password, so a test can store a wrong one.
ConfiguredServer Configured(quint16 port, const QString& password) {
    ConfiguredServer c;
    c.host = "127.0.0.1";
    c.port = QString::number(port);
    c.smtpAuth = true;
    c.user = User();
    c.password = password;
    return c;
}

// Runs the independent reader over a received request.
int CheckReceived(const QString& file, const QStringList& extra) {
    QStringList args = {QStringLiteral(SUPPORT_TEST_DIR "/check_support_mail.py"), file, kSupport,
                        "ann@hillside.example.org"};
    for (const QString& s :
         {User(), Password(), QStringLiteral("popuser"), QStringLiteral("pop-secret-77")})
        args << "--secret" << s;
    args << extra;
    QProcess p;
    p.start("/usr/bin/python3", args);
    p.waitForFinished(30000);
    std::cerr << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Runs the full and the minimal request. For the full one the checker is told to expect both
// attachments and the sender's copy.
TEST(SupportServers, RequestArrivesWithCleanAttachments) {
    NEED(FLOCK_AIOSMTPD_PORT);
    const QString dir = qEnvironmentVariable("FLOCK_AIOSMTPD_DIR");
    const struct {
        bool everything;
        QStringList checks;
    } cases[] = {
        {true, {"--attachment", "ew.dat", "--attachment", "session.log", "--copy"}},
        {false, {}},
    };
    for (const auto& c : cases) {
        Folder folder;
        const OutgoingMessage m = BuildSupportMessage(Request(c.everything), folder.Context());
        mail::SmtpClient client(Trusting());
        const ConfiguredServer configured = Configured(FLOCK_AIOSMTPD_PORT_port, Password());
        // The configured server: the stored credentials go to it (after STARTTLS).
        ASSERT_TRUE(ConfigureClient(client, "127.0.0.1", configured.port, configured));
        const qsizetype before = Count(dir);
        ASSERT_EQ(client.Connect(), 0) << client.Detail().toStdString();
        const Delivery d = Deliver(client, m, folder.Path("~fktech.tmp"));
        ASSERT_TRUE(d.Ok()) << d.errorCode;
        client.Disconnect();
        // Deliver must remove its temporary file after a successful send.
        EXPECT_FALSE(QFile::exists(folder.Path("~fktech.tmp")));
        const QString file = Received(dir, before);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_EQ(CheckReceived(file, c.checks), 0) << file.toStdString();
    }
}

TEST(SupportServers, StoredPasswordOnlyReachesTheConfiguredServer) {
    NEED(FLOCK_AIOSMTPD_PORT);
    // The stored password is wrong: the configured server refuses the log-in,
    // so a request that gets through proves no log-in was tried.
    const ConfiguredServer configured = Configured(FLOCK_AIOSMTPD_PORT_port, "not-the-password");
    Folder folder;
    const OutgoingMessage m = BuildSupportMessage(Request(false), folder.Context());
    const struct {
        const char* host;
        bool credentials;
    } cases[] = {{"localhost", false}, {"127.0.0.1", true}};
    for (const auto& c : cases) {
        mail::SmtpClient client(Trusting());
        EXPECT_EQ(ConfigureClient(client, c.host, configured.port, configured), c.credentials);
        const int rc = client.Connect();
        if (c.credentials) {
            EXPECT_NE(rc, 0) << c.host;
        } else {
            ASSERT_EQ(rc, 0) << c.host << " " << client.Detail().toStdString();
            EXPECT_TRUE(Deliver(client, m, folder.Path("~fktech.tmp")).Ok());
        }
        client.Disconnect();
    }
}

// This server refuses recipients, so Deliver stops at TransferFailed with a nonzero code and still
// removes the temporary file.
TEST(SupportServers, RefusedRecipientsFailTheTransferAndLeaveNoFile) {
    NEED(FLOCK_SINK_REJECT_PORT);
    Folder folder;
    const OutgoingMessage m = BuildSupportMessage(Request(true), folder.Context());
    ConfiguredServer none;
    mail::SmtpClient client;
    // An empty ConfiguredServer means no credentials are given to the client.
    ConfigureClient(client, "127.0.0.1", QString::number(FLOCK_SINK_REJECT_PORT_port), none);
    ASSERT_EQ(client.Connect(), 0);
    const Delivery d = Deliver(client, m, folder.Path("~fktech.tmp"));
    EXPECT_EQ(d.step, DeliveryStep::TransferFailed);
    EXPECT_NE(d.errorCode, 0);
    EXPECT_FALSE(QFile::exists(folder.Path("~fktech.tmp")));
    client.Disconnect();
}

// Implicit TLS from the first byte with a log-in; the saved message is then read back raw and its
// header lines are checked.
TEST(SupportServers, SubscriptionOverImplicitTlsWithLogIn) {
    NEED(FLOCK_NODE_PORT);
    const QString dir = qEnvironmentVariable("FLOCK_NODE_DIR");
    ConfiguredServer configured = Configured(FLOCK_NODE_PORT_port, Password());
    configured.implicitTls = true;
    mail::SmtpClient client(Trusting());
    ASSERT_TRUE(ConfigureClient(client, "127.0.0.1", configured.port, configured));
    const qsizetype before = Count(dir);
    ASSERT_EQ(client.Connect(), 0) << client.Detail().toStdString();
    const MakerAddresses maker{kSupport, "subs@maker.example.com"};
    testkit::ScratchFolder tmp;
    const OutgoingMessage m =
        BuildSubscriptionMessage("Ann Archer", "ann@hillside.example.org", maker, {}, {});
    ASSERT_TRUE(Deliver(client, m, tmp.Path("~fktech.tmp")).Ok());
    client.Disconnect();
    const QString file = Received(dir, before);
    ASSERT_FALSE(file.isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    EXPECT_TRUE(got.contains("From: Ann Archer <ann@hillside.example.org>\r\n"));
    EXPECT_TRUE(got.contains("Subject: Subscribe Corvane Flockpost Newsletter\r\n"));
    EXPECT_TRUE(got.contains(kSubscriptionLine));
}

// The right password returns an empty message. A wrong one returns text that starts with "Error ",
// names the host and does not contain the password. In both cases the client ends with error code
// 0.
TEST(SupportServers, PopLogInBeforeSmtpReportsOnlyItsFailure) {
    NEED(FLOCK_POP3_PORT);
    const struct {
        QString password;
        bool fails;
    } cases[] = {{Password(), false}, {QStringLiteral("wrong-password"), true}};
    for (const auto& c : cases) {
        ConfiguredServer configured;
        configured.pop3Auth = true;
        configured.pop3Host = "127.0.0.1";
        configured.pop3Port = QString::number(FLOCK_POP3_PORT_port);
        configured.pop3User = User();
        configured.pop3Password = c.password;
        mail::Pop3Client pop(Trusting());
        const QString message = PopLogIn(pop, configured);
        if (c.fails) {
            EXPECT_TRUE(message.startsWith("Error ")) << message.toStdString();
            EXPECT_TRUE(message.contains(" connecting to 127.0.0.1")) << message.toStdString();
            EXPECT_FALSE(message.contains(c.password));
        } else {
            EXPECT_EQ(message, QString());
        }
        EXPECT_TRUE(pop.StateFlag());  // disconnected either way
        EXPECT_EQ(pop.ErrorCode(), 0);
    }
    // Not asked for: nothing happens.
    mail::Pop3Client pop;
    EXPECT_EQ(PopLogIn(pop, ConfiguredServer()), QString());
}

}  // namespace
