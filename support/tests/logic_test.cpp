// The support library without a network: cleaning, system information, the
// request's body and message, the newsletter state and the checks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include "testkit/ScratchFolder.h"

#include "core/IniFile.h"
#include "support/Delivery.h"
#include "support/MakerAddresses.h"
#include "support/Newsletter.h"
#include "support/Scrub.h"
#include "support/SupportRequest.h"
#include "support/SystemInfo.h"

using namespace support;

namespace {

// The fatal assertion returns only from this helper, not from the calling test, which then goes on
// with a missing or empty file.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each address keeps the first character of its local part, then "***", then the whole domain. The
// rows cover addresses inside protocol lines, in lists split by commas and semicolons, a quoted
// local part (its opening quote stays), non-ASCII text and a bracketed IP domain. They also show
// that masked text and lone "@" signs come out unchanged.
TEST(Scrub, MasksEveryAddressForm) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"alice@example.org", "a***@example.org"},
        {"C> RCPT TO: <bob.smith+news@mail.example.co.uk>",
         "C> RCPT TO: <b***@mail.example.co.uk>"},
        {"x@y.z, carol@example.net;dave@example.com",
         "x***@y.z, c***@example.net;d***@example.com"},
        {"\"john doe\"@example.org", "\"j***@example.org"},
        {"jürgen@bücher.example", "j***@bücher.example"},
        {"admin@[127.0.0.1]", "a***@[127.0.0.1]"},
        {"a***@example.org", "a***@example.org"},  // masking twice changes nothing
        {"no address @ here, user@ or @host", "no address @ here, user@ or @host"},
    };
    // Streaming c.in names the failing row in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(MaskAddresses(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Keys naming credentials are dropped with their whole line, whatever their case or the spaces
// around "=". Every listed secret is replaced by "***" wherever it still occurs: "mailer" inside
// "mailer.example.org" and inside the club name. The list also holds an empty entry, and the
// expected text shows it masks nothing. Addresses in values are masked as well.
TEST(Scrub, SettingsCopyLosesCredentialKeysAndSecrets) {
    const QByteArray ini =
        "[Server Setup]\r\nSMTP Server=mail.example.org\r\nSMTP Username=mailer\r\n"
        "SMTP Password=Xz!9sc\r\nPOP3 UserName = popper\r\npop3 password=pw\r\n"
        "Domain=mailer.example.org\r\n[Client Setup]\r\nEmail Address=news@example.org\r\n"
        "Real Name=Hillside mailer club\r\n";
    const QString out =
        QString::fromUtf8(ScrubSettingsFile(ini, {"mailer", "Xz!9sc", "popper", "pw", ""}));
    EXPECT_EQ(out.toStdString(),
              "[Server Setup]\r\nSMTP Server=mail.example.org\r\nDomain=***.example.org\r\n"
              "[Client Setup]\r\nEmail Address=n***@example.org\r\n"
              "Real Name=Hillside *** club\r\n");
    // Matching ignores case ("smtp password") and accepts words like "PassPhrase" and a bare
    // "user"; server, address and domain keys are not credentials.
    for (const char* key : {"SMTP Username", "smtp password", "PassPhrase", "user"})
        EXPECT_TRUE(IsCredentialKey(key)) << key;
    for (const char* key : {"SMTP Server", "Email Address", "Domain"})
        EXPECT_FALSE(IsCredentialKey(key)) << key;
}

// Compared byte for byte, so the CR LF ends survive. The FROM and RCPT addresses are masked, and
// the secret inside the 535 reply becomes "***".
TEST(Scrub, SessionLogMasksAddressesAndSecrets) {
    const QByteArray log =
        "C> FROM: <news@example.org>\r\nS> 250 OK\r\nC> RCPT TO: <ann@example.net>\r\n"
        "S> 535 5.7.8 user mailer: authentication failed\r\n";
    EXPECT_EQ(ScrubSessionLog(log, {"mailer"}),
              QByteArray("C> FROM: <n***@example.org>\r\nS> 250 OK\r\nC> RCPT TO: "
                         "<a***@example.net>\r\nS> 535 5.7.8 user ***: authentication failed\r\n"));
}

// The table includes a value beyond 32 bits and a negative one; the text check then pins section
// order, blank lines and CR LF ends exactly.
TEST(SystemInfo, ThousandsAndTheWholeText) {
    const struct {
        qint64 n;
        const char* text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1,000"},
                 {12345678, "12,345,678"},
                 {1099511627776, "1,099,511,627,776"},
                 {-4500, "-4,500"}};
    for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.n), QLatin1String(c.text));

    // memoryLoadPercent is set by hand; 75 matches what 100 free of 400 would give, but the text
    // function does not compute it.
    SystemFigures f;
    f.osVersion = "6.1";
    f.installPath = "/home/ann/.local/share/flockpost/";
    f.volume = "/home";
    f.freeBytes = 1234567;
    f.totalBytes = 987654321;
    f.freePhysicalKb = 100;
    f.totalPhysicalKb = 400;
    f.freeVirtualKb = 5;
    f.totalVirtualKb = 6;
    f.freePageFileKb = 7;
    f.totalPageFileKb = 8;
    f.memoryLoadPercent = 75;
    EXPECT_EQ(SystemInformationText(f),
              "Linux: 6.1\r\n\r\nInstall Path: /home/ann/.local/share/flockpost/\r\n\r\n"
              "Free Space on /home: 1,234,567\r\nTotal Space on /home: 987,654,321\r\n\r\n"
              "Free Physical Memory: 100 KB\r\nTotal Physical Memory: 400 KB\r\n\r\n"
              "Free Virtual Memory: 5 KB\r\nTotal Virtual Memory: 6 KB\r\n\r\n"
              "Free Page File: 7 KB\r\nTotal Page File: 8 KB\r\n\r\nMemory Load: 75%\r\n");
}

// MemAvailable (2000000) must win over MemFree (100000). With a total of 8000000, the load is
// (6000000 × 100 + 4000000) / 8000000 = 75.
TEST(SystemInfo, ReadsMemoryFiguresAndTheDataFoldersFileSystem) {
    testkit::ScratchFolder dir;
    const QString meminfo = dir.Path("meminfo");
    Write(meminfo,
          "MemTotal:        8000000 kB\nMemFree:          100000 kB\nMemAvailable:    2000000 kB\n"
          "SwapTotal:       1000000 kB\nSwapFree:         250000 kB\nCommitLimit:     5000000 kB\n"
          "Committed_AS:    6000000 kB\n");
    // The trailing '/' passed in appears unchanged in the Install Path line, as the check below
    // shows.
    const SystemInfoResult r = BuildSystemInformation(dir.Dir() + '/', meminfo);
    ASSERT_TRUE(r.Ok()) << r.errorDescription.toStdString();
    EXPECT_TRUE(r.text.contains("Install Path: " + dir.Dir() + "/\r\n"));
    EXPECT_TRUE(
        r.text.contains("Free Physical Memory: 2000000 KB\r\nTotal Physical Memory: 8000000 KB"));
    // More committed than the limit: nothing is free.
    EXPECT_TRUE(r.text.contains("Free Virtual Memory: 0 KB\r\nTotal Virtual Memory: 5000000 KB"));
    EXPECT_TRUE(r.text.contains("Free Page File: 250000 KB\r\nTotal Page File: 1000000 KB"));
    EXPECT_TRUE(r.text.endsWith("Memory Load: 75%\r\n"));
    // The disk lines name the mount point of the data folder's file system.
    EXPECT_TRUE(r.text.contains(QRegularExpression("Free Space on /[^:]*: [0-9,]+\r\n")));
}

// The meminfo file does not exist, so the build fails after the disk lines. The text must end with
// the error heading, then the description, " - " and the number.
TEST(SystemInfo, FailureKeepsWhatWasBuiltAndNamesTheError) {
    testkit::ScratchFolder dir;
    const SystemInfoResult r = BuildSystemInformation(dir.Dir() + '/', dir.Path("missing"));
    EXPECT_FALSE(r.Ok());
    EXPECT_NE(r.errorNumber, 0);
    EXPECT_TRUE(r.text.contains("Total Space on "));
    EXPECT_TRUE(r.text.endsWith("Error loading System Information.\r\n" + r.errorDescription +
                                " - " + QString::number(r.errorNumber)));
    // The check is case sensitive, so the lowercase "memory" in the error description does not
    // trip it; only a memory section would.
    EXPECT_FALSE(r.text.contains("Memory"));
}

// Leaves includeSystemInfo at its default, which the body test relies on to be true.
SupportRequest Request() {
    SupportRequest r;
    r.name = "Ann Archer";
    r.address = "ann@example.org";
    r.question = "Sending stops.\r\nWhy?";
    r.systemInfo = "Linux: 6.1\r\n";
    return r;
}

// The body is the sender line, 39 stars, the product and version, the QUESTION banner and the
// question with its CR LF kept. With system information, a SYS INFO banner, the information, two
// more CR LF and a closing row of 24 stars follow. Without it the body ends right after the
// question.
TEST(SupportRequest, BodyWithAndWithoutSystemInformation) {
    SupportRequest r = Request();
    const QString head = "Sender Name: Ann Archer\r\n\r\n" + QString(39, '*') +
                         "\r\n\r\nCorvane Flockpost\r\nVersion: 1.2.3\r\n\r\n"
                         "********QUESTION********\r\n\r\nSending stops.\r\nWhy?";
    EXPECT_EQ(SupportBodyText(r, "1.2.3"), head +
                                               "\r\n\r\n********SYS INFO********\r\nLinux: "
                                               "6.1\r\n\r\n\r\n" +
                                               QString(24, '*'));
    r.includeSystemInfo = false;
    EXPECT_EQ(SupportBodyText(r, "1.2.3"), head);
}

// "SMTP Password" is a credential key, so the attached settings copy keeps only the section
// header. The session log was asked for but is missing, so only one attachment results.
TEST(SupportRequest, EnvelopeHeadersAndOnlyTheAttachmentsAskedFor) {
    testkit::ScratchFolder dir;
    Write(dir.Path("ew.dat"), "[Server Setup]\r\nSMTP Password=abc\r\n");
    SupportContext ctx;
    ctx.settingsFile = dir.Path("ew.dat");
    ctx.sessionLog = dir.Path("session.log");  // missing
    ctx.version = "0.1.0";
    ctx.charset = "iso-8859-1";
    ctx.supportAddress = "help@maker.example.com";
    SupportRequest r = Request();
    r.includeSettings = true;
    r.includeSessionLog = true;  // the file does not exist: no attachment
    r.copyToSender = true;
    OutgoingMessage m = BuildSupportMessage(r, ctx);
    EXPECT_EQ(m.envelopeSender, "ann@example.org");
    // The copy to the sender adds a second envelope recipient, while the To header keeps only the
    // support address.
    EXPECT_EQ(m.recipients, QStringList({"help@maker.example.com", "ann@example.org"}));
    EXPECT_EQ(m.to, "help@maker.example.com");
    ASSERT_EQ(m.attachments.size(), 1);
    EXPECT_EQ(m.attachments[0].fileName, "ew.dat");
    EXPECT_EQ(m.attachments[0].content, QByteArray("[Server Setup]\r\n"));
    EXPECT_TRUE(m.bytes.contains("To: help@maker.example.com\r\n"));
    EXPECT_TRUE(m.bytes.contains("Subject: Corvane Flockpost Priority Technical Support\r\n"));
    // The charset parameter is folded onto a continuation line that starts with a tab.
    EXPECT_TRUE(m.bytes.contains("Content-Type: text/plain;\r\n\tcharset=iso-8859-1\r\n"));
    const QString shown = DescribeOutgoing(m);
    EXPECT_TRUE(shown.contains("Envelope recipients: help@maker.example.com, ann@example.org"));
    // The preview text uses LF line ends even though the attachment content has CR LF.
    EXPECT_TRUE(shown.contains("========== Attachment: ew.dat ==========\n[Server Setup]\n"));

    // Without the copy and the settings there is one recipient and no attachment, so the body is
    // not multipart.
    r.copyToSender = false;
    r.includeSettings = false;
    m = BuildSupportMessage(r, ctx);
    EXPECT_EQ(m.recipients, QStringList({"help@maker.example.com"}));
    EXPECT_TRUE(m.attachments.isEmpty());
    EXPECT_FALSE(m.bytes.contains("multipart"));
}

// Each row fills one more field than the row before, so the checks run in the order address,
// server, port, name. A port or name of spaces alone counts as missing.
TEST(SupportRequest, SenderChecksInOrder) {
    const struct {
        const char *server, *port, *name, *address;
        SenderRefusal refusal;
    } cases[] = {
        {"", "", "", "", SenderRefusal::NoAddress},
        {"", "", "", "a@b.c", SenderRefusal::NoServer},
        {"mail", " ", "", "a@b.c", SenderRefusal::NoPort},
        {"mail", "25", "  ", "a@b.c", SenderRefusal::NoName},
        {"mail", "25", "Ann", "a@b.c", SenderRefusal::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckSupportSender(c.server, c.port, c.name, c.address), c.refusal) << c.address;
    EXPECT_EQ(RefusalText(SenderRefusal::NoPort),
              "Please Enter the Port of your Mail Server to Send through. The default is 25");
}

// Hosts match after trimming and case folding, and ports compare as numbers ("0587" equals "587").
// A longer host that merely starts with the configured name, another address, another port and a
// non-numeric port all fail.
TEST(Delivery, CredentialsOnlyForTheConfiguredServer) {
    ConfiguredServer c;
    c.host = "mail.example.org";
    c.port = "587";
    const struct {
        const char *host, *port;
        bool same;
    } cases[] = {
        {"mail.example.org", "587", true}, {" MAIL.Example.org ", "0587", true},
        {"mail.example.org", "25", false}, {"mail.example.org.evil.test", "587", false},
        {"127.0.0.1", "587", false},       {"mail.example.org", "x", false},
    };
    for (const auto& k : cases) EXPECT_EQ(IsConfiguredServer(k.host, k.port, c), k.same) << k.host;
    // An empty configured port stands for 25.
    c.port = "";  // the default port
    EXPECT_TRUE(IsConfiguredServer("mail.example.org", "25", c));
    c.host = "";  // nothing configured: no server is the configured one
    EXPECT_FALSE(IsConfiguredServer("", "25", c));
}

// Each ScratchFolder is new, so every case starts without a settings file.
QString Ini(const testkit::ScratchFolder& dir) {
    return dir.Path("ew.dat");
}

// Each row runs in its own empty folder. The offer is due with an empty or missing subscription at
// mcount 3 or 12, but not at 2 or a non-number. The check also moves the stored state: "later"
// becomes "later2" and "later2" becomes empty. "Yes" and an unknown value such as "maybe" are left
// alone and never offer.
TEST(Newsletter, OfferAndStoredState) {
    const struct {
        const char* subscription;  // nullptr: key missing
        const char* mcount;        // nullptr: key missing
        bool due;
        const char* after;
    } cases[] = {
        {nullptr, nullptr, false, ""}, {"", "2", false, ""},
        {"", "3", true, ""},           {nullptr, "12", true, ""},
        {"Yes", "12", false, "Yes"},   {"later", "12", false, "later2"},
        {"later2", "12", false, ""},   {"maybe", "12", false, "maybe"},
        {"", "x", false, ""},
    };
    for (const auto& c : cases) {
        testkit::ScratchFolder dir;
        if (c.subscription)
            core::WriteIniValue(Ini(dir), "Registration", "Subscription", c.subscription);
        if (c.mcount) core::WriteIniValue(Ini(dir), "Tech", "mcount", c.mcount);
        EXPECT_EQ(NewsletterOfferDue(Ini(dir)), c.due) << c.subscription << " " << c.mcount;
        EXPECT_EQ(core::ReadIniValue(Ini(dir), "Registration", "Subscription", ""),
                  QLatin1String(c.after));
    }
}

// RecordLater holds the offer back for two checks: "later" steps to "later2" and then to empty.
// The third check offers again, and after RecordSubscribed no check does.
TEST(Newsletter, LaterPutsTheOfferOffForTwoRuns) {
    testkit::ScratchFolder dir;
    core::WriteIniValue(Ini(dir), "Tech", "mcount", "5");
    ASSERT_TRUE(NewsletterOfferDue(Ini(dir)));
    RecordLater(Ini(dir));
    EXPECT_FALSE(NewsletterOfferDue(Ini(dir)));  // later -> later2
    EXPECT_FALSE(NewsletterOfferDue(Ini(dir)));  // later2 -> empty
    EXPECT_TRUE(NewsletterOfferDue(Ini(dir)));
    RecordSubscribed(Ini(dir));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(NewsletterOfferDue(Ini(dir)));

    // RecordLater itself advances the state: empty to "later", "later" to "later2", and "later2"
    // or "Yes" to empty.
    const struct {
        const char *before, *after;
    } later[] = {{"", "later"}, {"later", "later2"}, {"later2", ""}, {"Yes", ""}};
    for (const auto& c : later) {
        core::WriteIniValue(Ini(dir), "Registration", "Subscription", c.before);
        RecordLater(Ini(dir));
        EXPECT_EQ(core::ReadIniValue(Ini(dir), "Registration", "Subscription", ""),
                  QLatin1String(c.after));
    }
}

// An empty address, a domain of one label such as "localhost" and a text with no "@" are refused.
// The name is checked only after the address passes.
TEST(Newsletter, SubscriberChecksAndMessage) {
    const struct {
        const char *name, *address;
        SubscriberRefusal refusal;
    } cases[] = {
        {"Ann", "", SubscriberRefusal::NoAddress},
        {"Ann", "ann@localhost", SubscriberRefusal::BadAddress},
        {"Ann", "ann.example.org", SubscriberRefusal::BadAddress},
        {"", "ann@example.org", SubscriberRefusal::NoName},
        {"Ann", "ann@example.org", SubscriberRefusal::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckSubscriber(c.name, c.address), c.refusal) << c.address;

    // The envelope goes to the subscriptions address while the To header names the support
    // address; the body ends with kSubscriptionLine and CR LF.
    const MakerAddresses maker{"help@maker.example.com", "subs@maker.example.com"};
    const OutgoingMessage m =
        BuildSubscriptionMessage("Ann Archer", "ann@example.org", maker, {}, {});
    EXPECT_EQ(m.recipients, QStringList({"subs@maker.example.com"}));
    EXPECT_TRUE(m.bytes.contains("From: Ann Archer <ann@example.org>\r\n"));
    EXPECT_TRUE(m.bytes.contains("To: help@maker.example.com\r\n"));
    EXPECT_TRUE(m.bytes.contains("Subject: Subscribe Corvane Flockpost Newsletter\r\n"));
    EXPECT_TRUE(m.bytes.endsWith(QByteArray(kSubscriptionLine) + "\r\n"));
}

// With no settings file both addresses are placeholders; setting only the support address leaves
// the subscriptions default in place.
TEST(MakerAddresses, SettingsWithPlaceholderDefaults) {
    testkit::ScratchFolder dir;
    MakerAddresses a = ReadMakerAddresses(Ini(dir));
    EXPECT_EQ(a.support, "support@flockpost.example.com");
    EXPECT_EQ(a.subscriptions, "newsletter@flockpost.example.com");
    core::WriteIniValue(Ini(dir), "Support", "Support Address", "desk@vendor.example.net");
    a = ReadMakerAddresses(Ini(dir));
    EXPECT_EQ(a.support, "desk@vendor.example.net");
    EXPECT_EQ(a.subscriptions, "newsletter@flockpost.example.com");
}

}  // namespace
