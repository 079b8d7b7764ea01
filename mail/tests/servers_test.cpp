// The SMTP session and the POP3 log-in against real servers started by
// servers/run_server_tests.sh on 127.0.0.1; a test whose server is not
// running skips.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include "testkit/ScratchFolder.h"

#include "mail/SmtpSession.h"

using namespace mail;

namespace {

// Collects every line the session or builder writes, so tests can check exact lines, search by
// prefix with Has, and print the whole log with Dump when an expectation fails.
struct Lines : SessionOutput {
    QStringList lines;
    void SessionLine(const QString& l) override { lines << l; }
    bool Has(const QString& prefix) const {
        for (const QString& l : lines)
            if (l.startsWith(prefix)) return true;
        return false;
    }
    std::string Dump() const { return lines.join('\n').toStdString(); }
};

// qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, and the callers
// treat 0 as a server that is not running.
quint16 Port(const char* name) {
    return static_cast<quint16>(qEnvironmentVariableIntValue(name));
}

// Declares a local named after the variable with _port appended, read from the environment
// variable of that name; for example, NEED(FLOCK_POP3_PORT) gives FLOCK_POP3_PORT_port. On 0,
// GTEST_FAIL returns from the test at once and reports the variable name.
#define NEED(var)                          \
    const quint16 var##_port = Port(#var); \
    if (var##_port == 0)                   \
    GTEST_FAIL() << #var " server not running: start the tests through the server script"

// QSslCertificate::fromPath yields an empty list when nothing is found at the path named by
// FLOCK_TLS_CERT.
QList<QSslCertificate> TestCa() {
    return QSslCertificate::fromPath(qEnvironmentVariable("FLOCK_TLS_CERT"));
}

// These options add the test CA, so the local servers' certificates verify; sessions built without
// them, as in the certificate test, see the certificate rejected.
ConnectionOptions Trusting() {
    ConnectionOptions o;
    o.extraCaCertificates = TestCa();
    return o;
}

// The subject and body carry the FIRST_NAME merge token, filled in per recipient. The body also
// has a line holding only a dot, which the delivery checks use to confirm dot stuffing.
OutboundMessage Message(quint16 port) {
    OutboundMessage m;
    m.ServerHost = "127.0.0.1";
    m.ServerPort = QString::number(port);
    m.TimeoutSeconds = 10;
    m.HeloDomain = "client.test";
    m.FromName = "Flock News";
    m.FromAddress = "news@example.org";
    m.Subject = "Hello !*FIRST_NAME*!";
    m.TextBody = "Dear !*FIRST_NAME*!,\n.\nbye";
    m.CharsetName = "iso-8859-1";
    return m;
}

// The recipient holds only the two fields these tests use: FirstName for the token and
// EmailAddress for the envelope.
MapRecipient Person(const QString& first, const QString& email) {
    return MapRecipient{{"FirstName", first}, {"EmailAddress", email}};
}

BuildEnvironment Env() {
    return BuildEnvironment::System();
}

// Sends one personal message; true when accepted.
bool SendOne(SmtpSession& s, MessageBuilder& b, const MapRecipient& r) {
    // TransferMessage runs only after the envelope is accepted; any other envelope result returns
    // false without sending data.
    if (s.PersonalEnvelope(r.Field("EmailAddress")) != EnvelopeResult::Accepted) return false;
    return s.TransferMessage(b, &r);
}

// Polls every 20 ms for up to 5 seconds, since the server may write the file only after the client
// has hung up. On timeout the result is empty, so the callers' contains checks then fail.
QByteArray WaitForFile(const QString& dir, const QString& name) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        QFile f(dir + "/" + name);
        if (f.open(QIODevice::ReadOnly)) return f.readAll();
        QThread::msleep(20);
    }
    return {};
}

}  // namespace

// Uses STARTTLS on a plain port, then AUTH. The received file must show the envelope recipient and
// the merged subject and body, with the one-dot body line restored after the server removed the
// stuffing.
TEST(Aiosmtpd, StartTlsAuthenticationAndDelivery) {
    NEED(FLOCK_AIOSMTPD_PORT);
    OutboundMessage m = Message(FLOCK_AIOSMTPD_PORT_port);
    m.SmtpAuthOn = true;
    m.AuthUser = qEnvironmentVariable("FLOCK_TEST_USER");
    m.AuthPassword = qEnvironmentVariable("FLOCK_TEST_PASSWORD");
    Lines out;
    SmtpSession s(m, out, Trusting());
    ASSERT_TRUE(s.ConnectNow()) << out.Dump();
    EXPECT_TRUE(out.lines.contains("Applying SMTP Authenitcation details"));
    EXPECT_TRUE(s.Client()->IsEncrypted());
    MessageBuilder b(m, out, Env());
    b.ResetCacheVars();
    EXPECT_TRUE(SendOne(s, b, Person("Ann", "ann@example.org"))) << out.Dump();
    s.EndConnection();
    // msg001.eml is the name the test expects for the first message the server stores in its
    // directory.
    const QByteArray got = WaitForFile(qEnvironmentVariable("FLOCK_AIOSMTPD_DIR"), "msg001.eml");
    EXPECT_TRUE(got.contains("X-Envelope-To: ann@example.org")) << got.toStdString();
    EXPECT_TRUE(got.contains("Subject: Hello Ann"));
    EXPECT_TRUE(got.contains("\r\nDear Ann,\r\n.\r\nbye"));  // the dot came through unstuffed
}

TEST(Aiosmtpd, WrongPasswordIsRefused) {
    NEED(FLOCK_AIOSMTPD_PORT);
    OutboundMessage m = Message(FLOCK_AIOSMTPD_PORT_port);
    m.SmtpAuthOn = true;
    m.AuthUser = qEnvironmentVariable("FLOCK_TEST_USER");
    m.AuthPassword = "wrong";
    Lines out;
    SmtpSession s(m, out, Trusting());
    EXPECT_FALSE(s.ConnectNow());
    // The server's reply, then the failure in words a user can act on.
    const QString reply = QStringLiteral("535 5.7.8 Authentication credentials invalid");
    // The log must hold the reply line prefixed with S>, and every line after it must be exactly
    // these three E> lines, in this order.
    const qsizetype at = out.lines.indexOf(QStringLiteral("S> ") + reply);
    ASSERT_GE(at, 0) << out.Dump();
    EXPECT_EQ(out.lines.mid(at + 1),
              (QStringList{QStringLiteral("E> Unable to Connect to: 127.0.0.1"),
                           QStringLiteral("E> Reason: Server transaction failed (27136)"),
                           QStringLiteral("E> Authentication failed: the server refused the user "
                                          "name or password (") +
                               reply + QLatin1Char(')')}))
        << out.Dump();
}

// Without the test CA the certificate fails verification. The test then takes the rejected
// fingerprint and shows which trust stores let the same session through.
TEST(Aiosmtpd, UntrustedCertificateStopsUnlessAcceptedBefore) {
    NEED(FLOCK_AIOSMTPD_PORT);
    OutboundMessage m = Message(FLOCK_AIOSMTPD_PORT_port);
    m.SmtpAuthOn = true;
    m.AuthUser = qEnvironmentVariable("FLOCK_TEST_USER");
    m.AuthPassword = qEnvironmentVariable("FLOCK_TEST_PASSWORD");
    Lines out;
    SmtpSession s(m, out);
    EXPECT_FALSE(s.ConnectNow());
    EXPECT_TRUE(out.Has("E> The certificate of 127.0.0.1 could not be verified")) << out.Dump();
    // The fingerprint of the refused certificate is fed to the stores below; Rejected also records
    // the host and a non-empty reason.
    const QByteArray fingerprint = s.Client()->RejectedFingerprint();
    ASSERT_FALSE(fingerprint.isEmpty());
    EXPECT_EQ(s.Client()->Rejected().host, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(s.Client()->Rejected().problem.isEmpty());

    // Accepted for another server only: still stopped.
    FingerprintStore elsewhere;
    // Accepting the fingerprint for another host name leaves this server refused, and the same
    // fingerprint is reported again.
    elsewhere.Accept(QStringLiteral("mail.example.org"), fingerprint);
    ConnectionOptions o;
    o.trust = &elsewhere;
    Lines out1;
    SmtpSession s1(m, out1, o);
    EXPECT_FALSE(s1.ConnectNow());
    EXPECT_EQ(s1.Client()->RejectedFingerprint(), fingerprint);

    // Accepted for this server, through a saved and loaded file.
    FingerprintStore store;
    // The fingerprint is stored in upper case, so the later success also expects the match to
    // ignore letter case. The store goes through Save and Load so the host entry is checked after
    // a round trip through the file.
    store.Accept(QStringLiteral("127.0.0.1"), fingerprint.toUpper());
    testkit::ScratchFolder dir;
    const QString file = dir.Path(QStringLiteral("certificates.dat"));
    ASSERT_TRUE(store.Save(file));
    FingerprintStore loaded;
    ASSERT_TRUE(loaded.Load(file));
    EXPECT_FALSE(loaded.IsAccepted(fingerprint));  // not for every server
    o.trust = &loaded;
    Lines out2;
    SmtpSession s2(m, out2, o);
    EXPECT_TRUE(s2.ConnectNow()) << out2.Dump();
    // After a trusted connection no rejection is recorded.
    EXPECT_TRUE(s2.Client()->Rejected().IsNull());
    s2.EndConnection();

    // A line without a server (accepted for every server) still counts.
    FingerprintStore any;
    any.Accept(fingerprint);
    o.trust = &any;
    Lines out3;
    SmtpSession s3(m, out3, o);
    EXPECT_TRUE(s3.ConnectNow()) << out3.Dump();
    s3.EndConnection();
}

// Uses implicit TLS from the first byte, then the same account over CRAM-MD5, which the server
// must list among its offers. The second half reuses the message with a wrong password and expects
// the server's 535 refusal in the log.
TEST(NodeSmtpServer, ImplicitTlsWithCramMd5) {
    NEED(FLOCK_NODE_PORT);
    OutboundMessage m = Message(FLOCK_NODE_PORT_port);
    m.ImplicitTls = true;
    m.SmtpAuthOn = true;
    m.AuthUser = qEnvironmentVariable("FLOCK_TEST_USER");
    m.AuthPassword = qEnvironmentVariable("FLOCK_TEST_PASSWORD");
    Lines out;
    SmtpSession s(m, out, Trusting());
    ASSERT_TRUE(s.ConnectNow()) << out.Dump();
    EXPECT_TRUE(s.Client()->ServerOffers("AUTH CRAM-MD5"));
    MessageBuilder b(m, out, Env());
    b.ResetCacheVars();
    EXPECT_TRUE(SendOne(s, b, Person("Bo", "bo@example.org"))) << out.Dump();
    s.EndConnection();
    const QByteArray got = WaitForFile(qEnvironmentVariable("FLOCK_NODE_DIR"), "msg001.eml");
    EXPECT_TRUE(got.contains("Subject: Hello Bo")) << got.toStdString();

    m.AuthPassword = "wrong";
    Lines bad;
    SmtpSession s2(m, bad, Trusting());
    EXPECT_FALSE(s2.ConnectNow());
    EXPECT_TRUE(bad.Has("S> 535")) << bad.Dump();
}

// Runs the same check against two smtp-sink instances, one offering PIPELINING and one without it.
// Each sends five recipients, each with its own envelope and data, over a single connection.
TEST(SmtpSink, ManyMessagesOverOneConnectionWithAndWithoutPipelining) {
    for (const char* var : {"FLOCK_SINK_PLAIN_PORT", "FLOCK_SINK_NOPIPE_PORT"}) {
        const quint16 port = Port(var);
        // GTEST_FAIL returns from the whole test, so a missing first server also leaves the second
        // unchecked.
        if (port == 0) GTEST_FAIL() << "smtp-sink not running";
        OutboundMessage m = Message(port);
        Lines out;
        SmtpSession s(m, out);
        ASSERT_TRUE(s.ConnectNow()) << out.Dump();
        // Pipelining is expected only on the plain port, so the client must learn it from the
        // server's reply.
        EXPECT_EQ(s.Client()->Pipelining(), QByteArray(var) == "FLOCK_SINK_PLAIN_PORT");
        MessageBuilder b(m, out, Env());
        b.ResetCacheVars();
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(
                SendOne(s, b, Person("P" + QString::number(i), QString("p%1@example.org").arg(i))))
                << var << out.Dump();
        s.EndConnection();
    }
}

// Uses the step-by-step calls in order: StartTransaction, then GiveSender, then GiveRecipient. A
// 550 refusal comes back as a result with its code and is logged as the last S> line. The
// connection stays usable for the next recipient.
TEST(SmtpSink, RejectedRecipientIsLoggedAndTheNextIsTried) {
    NEED(FLOCK_SINK_REJECT_PORT);
    OutboundMessage m = Message(FLOCK_SINK_REJECT_PORT_port);
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    s.StartTransaction();
    ASSERT_TRUE(s.GiveSender());
    const RecipientResult r = s.GiveRecipient("x@example.org");
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.replyCode, 550);
    EXPECT_EQ(out.lines.last(), "S> 550 5.1.1 Recipient address rejected");
    EXPECT_FALSE(s.GiveRecipient("y@example.org").accepted);
    EXPECT_TRUE(s.IsConnected());
    s.EndConnection();
}

// A 421 reply to MAIL FROM makes GiveSender fail and logs an Address Error line with the code; the
// test then uses AbortConnection rather than EndConnection.
TEST(SmtpSink, ServiceNotAvailableAtMailFrom) {
    NEED(FLOCK_SINK_BUSY_PORT);
    OutboundMessage m = Message(FLOCK_SINK_BUSY_PORT_port);
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    s.StartTransaction();
    EXPECT_FALSE(s.GiveSender());
    EXPECT_TRUE(out.lines.last().startsWith("E> Address Error: 421 - ")) << out.Dump();
    s.AbortConnection();
}

// The server answers too slowly for a one-second timeout. The pump callback in the options is
// counted to show that the wait keeps calling back into the caller.
TEST(SmtpSink, SlowReplyTimesOut) {
    NEED(FLOCK_SINK_SLOW_PORT);
    OutboundMessage m = Message(FLOCK_SINK_SLOW_PORT_port);
    m.TimeoutSeconds = 1;
    Lines out;
    int pumps = 0;
    ConnectionOptions o;
    o.pump = [&] { ++pumps; };
    SmtpSession s(m, out, o);
    ASSERT_TRUE(s.ConnectNow());
    MessageBuilder b(m, out, Env());
    const MapRecipient r = Person("S", "s@example.org");
    ASSERT_EQ(s.PersonalEnvelope("s@example.org"), EnvelopeResult::Accepted);
    // The envelope passes; it is the wait for a reply during the transfer that runs out, and it is
    // logged with code 27111.
    EXPECT_FALSE(s.TransferMessage(b, &r));
    EXPECT_TRUE(
        out.lines.contains("E> Operation timed out waiting for response from server (27111) XE:7"))
        << out.Dump();
    EXPECT_GT(pumps, 10);  // the wait let the caller's events run
    s.AbortConnection();
}

// Tests POP before SMTP: a POP3 log-in runs first, then the SMTP connection goes to the pipelining
// sink. With the right password, the first three log lines report the check and the message count.
TEST(Dovecot, PopLoginWithRightAndWrongPassword) {
    NEED(FLOCK_POP3_PORT);
    NEED(FLOCK_SINK_PLAIN_PORT);
    OutboundMessage m = Message(FLOCK_SINK_PLAIN_PORT_port);
    m.PopBeforeSmtpOn = true;
    m.PopServer = "127.0.0.1";
    m.PopPort = QString::number(FLOCK_POP3_PORT_port);
    m.PopUser = qEnvironmentVariable("FLOCK_TEST_USER");
    m.PopPassword = qEnvironmentVariable("FLOCK_TEST_PASSWORD");
    {
        Lines out;
        SmtpSession s(m, out, Trusting());
        EXPECT_TRUE(s.ConnectNow());
        EXPECT_EQ(out.lines.mid(0, 3),
                  (QStringList{"Checking Mail on 127.0.0.1   - For Authentication Purposes only",
                               "There are 0 messages on 127.0.0.1", ""}))
            << out.Dump();
        s.EndConnection();
    }
    // A failed POP log-in is logged with code 26720 and its text, but ConnectNow still opens the
    // SMTP connection.
    m.PopPassword = "wrong";
    Lines out;
    SmtpSession s(m, out, Trusting());
    EXPECT_TRUE(s.ConnectNow());  // the SMTP connection follows anyway
    EXPECT_TRUE(
        out.lines.contains("POP Authentication Error: 26720 - Unable to login to server, "
                           "check that your username and password are correct"))
        << out.Dump();
    s.EndConnection();
}
