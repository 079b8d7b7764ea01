// "Test connection" against the real servers started by
// servers/run_server_tests.sh: each report line checked, nothing delivered,
// no password in the report, and a server that never answers cancelled.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>

#include "mail/ServerCheck.h"

using namespace mail;

namespace {

// qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, and the tests
// below take 0 to mean the server is not running.
quint16 EnvPort(const char* name) {
    return static_cast<quint16>(qEnvironmentVariableIntValue(name));
}

// Loads the certificate the test servers present from the path in FLOCK_TLS_CERT and uses the
// first one; if the file is missing or empty, the result is a null certificate.
QSslCertificate TestCertificate() {
    const auto certs = QSslCertificate::fromPath(qEnvironmentVariable("FLOCK_TLS_CERT"));
    return certs.isEmpty() ? QSslCertificate() : certs.first();
}

// Hex SHA-256 digest of the test certificate, in the form that "Certificate SHA-256:" lines are
// compared against and the form that is pinned in the fingerprint store.
QString Fingerprint() {
    return QString::fromLatin1(TestCertificate().digest(QCryptographicHash::Sha256).toHex());
}

// Expiry in UTC to the minute with a " UTC" suffix, for comparison with the "Certificate expires:"
// line.
QString Expiry() {
    return TestCertificate().expiryDate().toUTC().toString("yyyy-MM-dd HH:mm") + " UTC";
}

// Authorities adds the test certificate as an extra CA, so verification succeeds. Nothing adds
// none, so the self-signed certificate fails verification. Fingerprint pins its digest in a
// FingerprintStore instead.
enum class Trust { Authorities, Nothing, Fingerprint };

struct Case {
    const char* name;
    // Names the environment variable holding the server's port; ReportLines also uses it to choose
    // which output directory to watch for delivered mail.
    const char* portVar;
    bool implicitTls;
    bool auth;
    const char* password;  // nullptr: the right one
    Trust trust;
    // Expected value of ServerCheckResult::Ok() for this case.
    bool ok;
    // Lines the report must hold in this order; "re:" marks a regular
    // expression, "{fp}" and "{expiry}" stand for the test certificate's.
    std::vector<QString> lines;
};

// Runs on every comparison and re-reads the certificate file each time; a fingerprint is plain
// hex, so putting it into a "re:" pattern adds no regex syntax.
QString Expand(QString s) {
    return s.replace("{fp}", Fingerprint()).replace("{expiry}", Expiry());
}

// Regex patterns are anchored at both ends, so they must cover the whole line: "re:Greeting: 220
// .+" matches "Greeting: 220 ready" but not "X Greeting: 220 ready". Other patterns must equal the
// line exactly after placeholder expansion.
bool Matches(const QString& pattern, const QString& line) {
    if (pattern.startsWith("re:"))
        return QRegularExpression("^" + Expand(pattern.mid(3)) + "$").match(line).hasMatch();
    return line == Expand(pattern);
}

// Built once on first use and shared by the parameter range and the test-name generator; each
// case's lines need only appear in order within the report, and other report lines may come
// between them.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"aiosmtpd STARTTLS and AUTH",
         "FLOCK_AIOSMTPD_PORT",
         false,
         true,
         nullptr,
         Trust::Authorities,
         true,
         {"re:SMTP: connecting to 127\\.0\\.0\\.1 port \\d+ \\(STARTTLS when offered\\)",
          "re:Greeting: 220 .+", "re:SMTP encryption: TLS 1\\.[23]",
          "Certificate subject: 127.0.0.1", "Certificate issuer: 127.0.0.1",
          "Certificate expires: {expiry}", "Certificate SHA-256: {fp}", "Certificate verified: yes",
          "re:AUTH mechanisms: (LOGIN PLAIN|PLAIN LOGIN)", "PIPELINING: not offered",
          "8BITMIME: offered", "DSN: not offered", "SIZE: 33554432 bytes at most",
          "SMTP log-in: worked", "Result: the server is ready for sending. No message was sent."}},
        {"aiosmtpd wrong password",
         "FLOCK_AIOSMTPD_PORT",
         false,
         true,
         "not-the-password",
         Trust::Authorities,
         false,
         {"re:Greeting: 220 .+", "Certificate verified: yes",
          "re:SMTP log-in: failed: 535 .*[Aa]uthentication.*", "re:Error: .+ \\(\\d+\\)",
          "Result: the settings do not work yet. No message was sent."}},
        {"aiosmtpd untrusted certificate",
         "FLOCK_AIOSMTPD_PORT",
         false,
         true,
         nullptr,
         Trust::Nothing,
         false,
         {"re:Greeting: 220 .+", "Certificate subject: 127.0.0.1", "Certificate SHA-256: {fp}",
          "re:Certificate verified: no \\(.*self.signed.*\\)",
          "SMTP encryption: failed, the connection was stopped",
          "re:The certificate of 127\\.0\\.0\\.1 could not be verified .*{fp}.*",
          "Result: the settings do not work yet. No message was sent."}},
        {"aiosmtpd certificate trusted by fingerprint",
         "FLOCK_AIOSMTPD_PORT",
         false,
         true,
         nullptr,
         Trust::Fingerprint,
         true,
         {"Certificate SHA-256: {fp}",
          "re:Certificate verified: no \\(.+\\), but it is among your trusted certificates for "
          "this server",
          "SMTP log-in: worked", "Result: the server is ready for sending. No message was sent."}},
        {"smtp-server implicit TLS",
         "FLOCK_NODE_PORT",
         true,
         true,
         nullptr,
         Trust::Authorities,
         true,
         {"re:SMTP: connecting to 127\\.0\\.0\\.1 port \\d+ \\(TLS from the start\\)",
          "re:Greeting: 220 .+", "re:SMTP encryption: TLS 1\\.[23]", "Certificate verified: yes",
          "AUTH mechanisms: CRAM-MD5", "PIPELINING: offered", "8BITMIME: offered",
          "SMTP log-in: worked", "Result: the server is ready for sending. No message was sent."}},
        {"smtp-server wrong password",
         "FLOCK_NODE_PORT",
         true,
         true,
         "wrong",
         Trust::Authorities,
         false,
         {"re:SMTP log-in: failed: 535 .+",
          "Result: the settings do not work yet. No message was sent."}},
        {"smtp-sink without log-in",
         "FLOCK_SINK_PLAIN_PORT",
         false,
         false,
         nullptr,
         Trust::Authorities,
         true,
         {"re:Greeting: 220 .+", "SMTP encryption: none", "PIPELINING: offered",
          "SMTP log-in: not asked for (SMTP authentication is off)",
          "Result: the server is ready for sending. No message was sent."}},
        {"smtp-sink refuses a log-in without encryption",
         "FLOCK_SINK_PLAIN_PORT",
         false,
         true,
         nullptr,
         Trust::Authorities,
         false,
         {"SMTP encryption: none", "SMTP log-in: not tried",
          "re:The server does not offer encryption \\(STARTTLS\\).*"}},
    };
    return cases;
}

// The test parameter is an index into Cases().
class ServerCheckTest : public ::testing::TestWithParam<size_t> {};

TEST_P(ServerCheckTest, ReportLines) {
    const Case& c = Cases()[GetParam()];
    const quint16 port = EnvPort(c.portVar);
    // GTEST_FAIL records the failure and returns from the test body, so no check runs without a
    // server.
    if (port == 0) GTEST_FAIL() << c.portVar << " server not running";
    SendSettings s;
    s.SmtpServer = "127.0.0.1";
    s.SmtpPort = QString::number(port);
    s.ImplicitTls = c.implicitTls;
    s.Timeout = "10";
    s.SmtpAuthentication = c.auth;
    s.SmtpUsername = qEnvironmentVariable("FLOCK_TEST_USER");
    // A null password in the case means the real one from FLOCK_TEST_PASSWORD.
    s.SmtpPassword = c.password ? QString(c.password) : qEnvironmentVariable("FLOCK_TEST_PASSWORD");
    FingerprintStore store;
    ConnectionOptions o;
    if (c.trust == Trust::Authorities) o.extraCaCertificates = {TestCertificate()};
    if (c.trust == Trust::Fingerprint) {
        // The store stays on the stack and must outlive CheckServer, because o.trust keeps only
        // its address.
        store.Accept("127.0.0.1", Fingerprint().toLatin1());
        o.trust = &store;
    }
    // Only ports whose variable starts with FLOCK_NODE use FLOCK_NODE_DIR; every other case,
    // including the smtp-sink ones, watches FLOCK_AIOSMTPD_DIR.
    const QString outDir = qEnvironmentVariable(
        QByteArray(c.portVar).startsWith("FLOCK_NODE") ? "FLOCK_NODE_DIR" : "FLOCK_AIOSMTPD_DIR");
    // Counting files before and after the check shows whether the server stored a message; the
    // counts must be equal.
    const qsizetype before = QDir(outDir).entryList(QDir::Files).size();

    QStringList streamed;
    // The callback collects each line as it is streamed, and the next checks require these to
    // equal the final report lines in the same order.
    const ServerCheckResult r = CheckServer(s, o, [&](const QString& l) { streamed << l; });
    const std::string dump = r.lines.join('\n').toStdString();
    EXPECT_EQ(r.Ok(), c.ok) << dump;
    EXPECT_EQ(streamed, r.lines);
    // The index only moves forward, so expected [A, C] passes for a report [A, B, C] but fails for
    // [C, A]. The matched line is not skipped, so two consecutive patterns may match the same
    // line.
    qsizetype at = 0;
    for (const QString& want : c.lines) {
        while (at < r.lines.size() && !Matches(want, r.lines[at])) ++at;
        EXPECT_LT(at, r.lines.size()) << "missing (in order): " << want.toStdString() << "\n"
                                      << dump;
        // Once one expected line is missing, no later one can be found, so only the first gap is
        // reported.
        if (at >= r.lines.size()) break;
    }
    // The password must not show up anywhere in the report, whether the check passed or failed.
    EXPECT_FALSE(r.lines.join('\n').contains(s.SmtpPassword)) << dump;
    // If the directory variable is unset, the delivery check is skipped.
    if (!outDir.isEmpty()) {
        EXPECT_EQ(QDir(outDir).entryList(QDir::Files).size(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerCheckTest, ::testing::Range(size_t(0), Cases().size()), [](const auto& info) {
        QString n = Cases()[info.param].name;
        return n.replace(QRegularExpression("[^A-Za-z0-9]"), "_").toStdString();
    });

TEST(ServerCheck, PopLoginBeforeSmtpIsReported) {
    const quint16 pop = EnvPort("FLOCK_POP3_PORT");
    const quint16 smtp = EnvPort("FLOCK_SINK_PLAIN_PORT");
    if (pop == 0 || smtp == 0) GTEST_FAIL() << "Dovecot or smtp-sink not running";
    SendSettings s;
    s.SmtpServer = "127.0.0.1";
    s.SmtpPort = QString::number(smtp);
    s.Timeout = "10";
    s.Pop3Authentication = true;
    s.Pop3Server = "127.0.0.1";
    s.Pop3Port = QString::number(pop);
    s.Pop3Username = qEnvironmentVariable("FLOCK_TEST_USER");
    ConnectionOptions o;
    o.extraCaCertificates = {TestCertificate()};
    // Runs the same settings twice: once with the right POP3 password, expecting the login to work
    // with 0 messages waiting, and once with "wrong", expecting the server's -ERR reply.
    for (const auto& [password, want] :
         std::vector<std::pair<QString, QString>>{{qEnvironmentVariable("FLOCK_TEST_PASSWORD"),
                                                   "POP3 log-in: worked (0 messages waiting)"},
                                                  {"wrong", "re:POP3 server said: -ERR .+"}}) {
        s.Pop3Password = password;
        const ServerCheckResult r = CheckServer(s, o);
        const std::string dump = r.lines.join('\n').toStdString();
        EXPECT_TRUE(std::any_of(r.lines.begin(), r.lines.end(),
                                [&](const QString& l) { return Matches(want, l); }))
            << want.toStdString() << "\n"
            << dump;
        // Both rounds must show POP3 on TLS 1.2 or 1.3, with the test certificate trusted as an
        // extra CA.
        EXPECT_TRUE(std::any_of(r.lines.begin(), r.lines.end(), [](const QString& l) {
            return Matches("re:POP3 encryption: TLS 1\\.[23]", l);
        })) << dump;
        // The plain smtp-sink needs no SMTP login, so Ok() depends only on the POP3 login.
        EXPECT_EQ(r.Ok(), password != "wrong") << dump;
        EXPECT_FALSE(r.lines.join('\n').contains(password)) << dump;
    }
}

TEST(ServerCheck, ASilentServerIsCancelledLongBeforeItsTimeOut) {
    QTcpServer silent;
    // Port 0 lets the system pick a free port; the server accepts connections but never writes.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    SendSettings s;
    s.SmtpServer = "127.0.0.1";
    s.SmtpPort = QString::number(silent.serverPort());
    s.Timeout = "60";
    // Cancelled once the check waits for the greeting that never comes: only
    // the cancel can end that wait before the time-out.
    int pumps = 0;
    ConnectionOptions o;
    o.pump = [&] { ++pumps; };
    // No line callback is passed; the cancel test turns true after the first pump call, so the
    // 60-second time-out is never reached.
    const ServerCheckResult r = CheckServer(s, o, {}, [&] { return pumps > 0; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.Ok());
    // The cancellation line must come last in the report.
    EXPECT_EQ(r.lines.last(), "Cancelled.");
}

// Default settings have no server; port 70000 is outside 1 to 65535; each is reported as a single
// line before any connection is tried.
TEST(ServerCheck, SettingsThatCannotBeTriedAreNamed) {
    SendSettings s;
    EXPECT_EQ(CheckServer(s, {}).lines, QStringList{"No SMTP mail server is given."});
    s.SmtpServer = "127.0.0.1";
    s.SmtpPort = "70000";
    EXPECT_EQ(CheckServer(s, {}).lines,
              QStringList{"The SMTP port \"70000\" is not a number from 1 to 65535."});
}

}  // namespace
