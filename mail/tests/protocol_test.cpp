// The SMTP and POP3 clients and the SMTP session against a scripted peer:
// exact exchanges, every failure path and the session lines they produce.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <functional>
#include <optional>
#include <utility>

#include "ScriptedPeer.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "mail/SmtpSession.h"

using namespace mail;

namespace {

// WriteLError overwrites, so only the last error is kept.
struct Lines : SessionOutput {
    QStringList lines, status;
    QString lerror;
    void SessionLine(const QString& l) override { lines << l; }
    void Status(const QString& s) override { status << s; }
    void WriteLError(const QString& e) override { lerror = e; }
};

// EHLO advertises only 8BITMIME: no PIPELINING, DSN, AUTH or STARTTLS, so sessions send one
// command at a time.
const QList<QByteArray> kGreet = {"< 220 peer ESMTP", "> EHLO test.local", "< 250-peer",
                                  "< 250 8BITMIME"};

// The lone "." line in the body tests dot-stuffing on the wire. The port is passed as text.
OutboundMessage Message(quint16 port) {
    OutboundMessage m;
    m.ServerHost = "127.0.0.1";
    m.ServerPort = QString::number(port);
    m.TimeoutSeconds = 5;
    m.HeloDomain = "test.local";
    m.FromAddress = "news@example.org";
    m.Subject = "Hello";
    m.TextBody = "line one\n.\nlast";
    m.CharsetName = "utf-8";
    return m;
}

// Only the date is fixed, so these tests check fragments of the data and not whole messages.
BuildEnvironment Env() {
    BuildEnvironment e = BuildEnvironment::System();
    e.dateString = [] { return QByteArray("Sun, 13 Dec 2026 01:02:03 +0000"); };
    return e;
}

}  // namespace

// The call order is StartTransaction (RSET), GiveSender, one GiveRecipient per address,
// TransferMessage, then EndConnection. BODY=8BITMIME goes on MAIL because the server offered it.
// One refused recipient does not end the transaction.
TEST(SmtpSession, PersonalTransactionWithRefusedRecipient) {
    ScriptedPeer peer(
        kGreet +
        QList<QByteArray>{"> RSET", "< 250 reset", "> MAIL FROM:<news@example.org> BODY=8BITMIME",
                          "< 250 sender ok", "> RCPT TO:<bad@example.org>", "< 550 no such user",
                          "> RCPT TO:<ann@example.org>", "< 250 recipient ok", "> DATA",
                          "< 354 go ahead", "DATA", "< 250 queued as 42", "> QUIT", "< 221 bye"});
    OutboundMessage m = Message(peer.Port());
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    s.StartTransaction();
    ASSERT_TRUE(s.GiveSender());
    EXPECT_FALSE(s.GiveRecipient("bad@example.org").accepted);
    const RecipientResult r = s.GiveRecipient("ann@example.org");
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.replyCode, 250);
    MessageBuilder b(m, out, Env());
    MapRecipient ann{{"EmailAddress", "ann@example.org"}};
    EXPECT_TRUE(s.TransferMessage(b, &ann));
    s.EndConnection();
    // An empty list means every "> " step saw the expected command.
    EXPECT_EQ(peer.Finish(), QStringList());
    // Commands are logged as "C> FROM: <...>", not in their wire form. The DATA and QUIT replies
    // do not appear as "S>" lines.
    EXPECT_EQ(
        out.lines,
        (QStringList{"Connecting to 127.0.0.1", "S> 220 peer ESMTP", "Initiating Mail Transaction",
                     "S> 250 reset", "C> FROM: <news@example.org>", "S> 250 sender ok",
                     "C> RCPT TO: <bad@example.org>", "S> 550 no such user",
                     "C> RCPT TO: <ann@example.org>", "S> 250 recipient ok", "Building Message",
                     "Sending Message", "S> 250 queued as 42", "Disconnected"}));
    // Dot-stuffed, CR LF everywhere.
    EXPECT_TRUE(peer.Data().contains("\r\nline one\r\n..\r\nlast\r\n"));
    EXPECT_EQ(out.status.last(), "Disconnected from Server");
}

// Without 8BITMIME there is no BODY= parameter, and the UTF-8 bytes C3 A9 of "é" go as =C3=A9.
TEST(SmtpSession, EightBitTextGoesQuotedPrintableWithout8BitMime) {
    ScriptedPeer peer({"< 220 peer", "> EHLO", "< 250 peer", "> RSET", "< 250 ok",
                       "> MAIL FROM:<news@example.org>", "< 250 ok", "> RCPT TO:", "< 250 ok",
                       "> DATA", "< 354 go", "DATA", "< 250 queued", "> QUIT", "< 221 bye"});
    OutboundMessage m = Message(peer.Port());
    m.TextBody = QString::fromUtf8("café");
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    // PersonalEnvelope runs RSET, MAIL and RCPT for one address in a single call.
    ASSERT_EQ(s.PersonalEnvelope("a@b.org"), EnvelopeResult::Accepted);
    MessageBuilder b(m, out, Env());
    MapRecipient r{{"EmailAddress", "a@b.org"}};
    EXPECT_TRUE(s.TransferMessage(b, &r));
    s.EndConnection();
    EXPECT_EQ(peer.Finish(), QStringList());
    EXPECT_TRUE(
        peer.Data().contains("Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=C3=A9"))
        << peer.Data().toStdString();
}

TEST(SmtpSession, RefusedSenderIsAnAddressError) {
    ScriptedPeer peer(kGreet + QList<QByteArray>{"> RSET", "< 250 ok", "> MAIL FROM:",
                                                 "< 553 sender rejected", "> QUIT", "< 221 bye"});
    OutboundMessage m = Message(peer.Port());
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    s.StartTransaction();
    EXPECT_FALSE(s.GiveSender());
    // The reply code and text are both in the line.
    EXPECT_EQ(out.lines.last(), "E> Address Error: 553 - sender rejected");
    s.AbortConnection();
}

// The error line of a failed reply is about that reply, never the one
// before it (here the RSET reply).
TEST(SmtpSession, ABadSenderReplyIsNotReportedWithTheResetReply) {
    ScriptedPeer peer(
        kGreet + QList<QByteArray>{"> RSET", "< 250 reset done", "> MAIL FROM:", "< what is this"});
    OutboundMessage m = Message(peer.Port());
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    s.StartTransaction();
    EXPECT_FALSE(s.GiveSender());
    EXPECT_EQ(out.lines.last(), "E> Address Error: Invalid response from server (27112)")
        << out.lines.join(QLatin1Char('\n')).toStdString();
    s.AbortConnection();
}

TEST(SmtpSession, InvalidAddressesNeverReachTheServer) {
    ScriptedPeer peer(kGreet + QList<QByteArray>{"> RSET", "< 250 ok", "> QUIT", "< 221 bye"});
    OutboundMessage m = Message(peer.Port());
    // Addresses containing CR LF are refused locally, so neither MAIL nor RCPT is sent for them.
    m.FromAddress = "news@example.org\r\nRCPT TO:<x@y.org>";
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    s.StartTransaction();
    EXPECT_FALSE(s.GiveSender());
    EXPECT_EQ(out.lines.last(), "E> Address Error: No return address specified (27120)");
    const RecipientResult r = s.GiveRecipient("a@b.org\r\nDATA");
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(out.lines.last(), "E> Invalid address format specified (27124)");
    s.EndConnection();
    EXPECT_EQ(peer.Finish(), QStringList());
    // Only the three lines that do not depend on the addresses arrive.
    EXPECT_EQ(peer.Received().size(), 3);  // EHLO, RSET, QUIT
}

TEST(SmtpSession, DsnOfferedAndNotOffered) {
    {
        // When DSN is offered, MAIL gets RET=HDRS and ENVID=, and RCPT gets NOTIFY and an ORCPT of
        // type rfc822.
        ScriptedPeer peer({"< 220 peer", "> EHLO", "< 250-peer", "< 250 DSN", "> RSET", "< 250 ok",
                           "> MAIL FROM:<news@example.org> RET=HDRS ENVID=", "< 250 ok",
                           "> RCPT TO:<a@b.org> NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;a@b.org",
                           "< 250 ok", "> QUIT", "< 221 bye"});
        OutboundMessage m = Message(peer.Port());
        m.DsnOn = true;
        Lines out;
        SmtpSession s(m, out);
        ASSERT_TRUE(s.ConnectNow());
        EXPECT_TRUE(out.lines.contains("Delivery Status Notification Enabled"));
        s.StartTransaction();
        ASSERT_TRUE(s.GiveSender());
        EXPECT_TRUE(s.GiveRecipient("a@b.org").accepted);
        s.EndConnection();
        EXPECT_EQ(peer.Finish(), QStringList());
    }
    ScriptedPeer peer(kGreet + QList<QByteArray>{"> QUIT", "< 221 bye"});
    OutboundMessage m = Message(peer.Port());
    m.DsnOn = true;
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    EXPECT_TRUE(
        out.lines.contains("Delivery Status Notification is Not supported by your Mail Server"));
    // The session writes the result back into m.
    EXPECT_FALSE(m.DsnOn);
    s.EndConnection();
}

// EmailAddress works so the envelope succeeds. Any other field throws, so the build fails only
// after the server has said 354. The error is logged as "MergeError: Subscript out of range - 9".
struct ThrowingRecipient : RecipientSource {
    QString Field(const QString& name) const override {
        if (name == QLatin1String("EmailAddress")) return QStringLiteral("c@d.org");
        throw RecipientReadError(9, "Subscript out of range");
    }
};

TEST(SmtpSession, PipelinedEnvelopeKeepsTheSessionLines) {
    // With PIPELINING the client sends RSET, MAIL, RCPT and DATA as one batch, so the script reads
    // four commands before sending four replies. A 550 to RCPT and a 554 to DATA make the first
    // envelope Refused.
    ScriptedPeer peer({"< 220 peer",
                       "> EHLO",
                       "< 250-peer",
                       "< 250 PIPELINING",
                       "> RSET",
                       "> MAIL FROM:<news@example.org>",
                       "> RCPT TO:<a@b.org>",
                       "> DATA",
                       "< 250 reset",
                       "< 250 sender",
                       "< 550 unknown",
                       "< 554 no valid recipients",
                       "> RSET",
                       "> MAIL FROM:",
                       "> RCPT TO:<c@d.org>",
                       "> DATA",
                       "< 250 reset",
                       "< 250 sender",
                       "< 250 rcpt",
                       "< 354 go",
                       "DATA",
                       "< 250 queued",
                       "> RSET",
                       "> MAIL FROM:",
                       "> RCPT TO:<c@d.org>",
                       "> DATA",
                       "< 250 reset",
                       "< 250 sender",
                       "< 250 rcpt",
                       "< 354 go",
                       "DATA"});
    OutboundMessage m = Message(peer.Port());
    m.Subject = "!*FIRST_NAME*!";
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    // Pipelining was detected from the EHLO reply.
    ASSERT_TRUE(s.Client()->Pipelining());
    EXPECT_EQ(s.PersonalEnvelope("a@b.org"), EnvelopeResult::Refused);
    EXPECT_EQ(s.PersonalEnvelope("c@d.org"), EnvelopeResult::Accepted);
    MessageBuilder b(m, out, Env());
    MapRecipient c{{"EmailAddress", "c@d.org"}, {"FirstName", "Cy"}};
    EXPECT_TRUE(s.TransferMessage(b, &c));
    // A message that cannot be built after the server said 354: the
    // connection is dropped, so the server never completes it.
    EXPECT_EQ(s.PersonalEnvelope("c@d.org"), EnvelopeResult::Accepted);
    ThrowingRecipient bad;
    EXPECT_FALSE(s.TransferMessage(b, &bad));
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(peer.Finish(), QStringList());
    EXPECT_TRUE(peer.Data().isEmpty());  // the last DATA step read nothing
    EXPECT_TRUE(out.lines.contains("MergeError: Subscript out of range - 9"));
    // mid(2, 7) skips the connect and greeting lines. The batched replies are still logged one per
    // command in order, as in the unpipelined test above.
    EXPECT_EQ(out.lines.mid(2, 7),
              (QStringList{"Initiating Mail Transaction", "S> 250 reset",
                           "C> FROM: <news@example.org>", "S> 250 sender", "C> RCPT TO: <a@b.org>",
                           "S> 550 unknown", "Initiating Mail Transaction"}));
}

// The same build failure after 354 without pipelining: nothing is delivered and the connection
// ends.
TEST(SmtpSession, BuildFailureAfterDataWasAnnouncedDeliversNothing) {
    ScriptedPeer peer(kGreet + QList<QByteArray>{"> RSET", "< 250 ok", "> MAIL FROM:", "< 250 ok",
                                                 "> RCPT TO:<c@d.org>", "< 250 ok", "> DATA",
                                                 "< 354 go", "DATA"});
    OutboundMessage m = Message(peer.Port());
    m.Subject = "!*FIRST_NAME*!";
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    ASSERT_EQ(s.PersonalEnvelope("c@d.org"), EnvelopeResult::Accepted);
    MessageBuilder b(m, out, Env());
    ThrowingRecipient bad;
    EXPECT_FALSE(s.TransferMessage(b, &bad));
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(peer.Finish(), QStringList());
    EXPECT_TRUE(peer.Data().isEmpty());
}

TEST(SmtpSession, ConnectionDroppedMidData) {
    ScriptedPeer peer(kGreet + QList<QByteArray>{"> RSET", "< 250 ok", "> MAIL FROM:", "< 250 ok",
                                                 "> RCPT TO:", "< 250 ok", "> DATA", "< 354 go",
                                                 "> Date:", "CLOSE"});
    OutboundMessage m = Message(peer.Port());
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    s.StartTransaction();
    ASSERT_TRUE(s.GiveSender());
    ASSERT_TRUE(s.GiveRecipient("a@b.org").accepted);
    MessageBuilder b(m, out, Env());
    MapRecipient r{{"EmailAddress", "a@b.org"}};
    EXPECT_FALSE(s.TransferMessage(b, &r));
    // value(0) gives an empty string when no line matches.
    const QString last = out.lines.filter("XE:7").value(0);
    EXPECT_TRUE(last == "E> Connection to server is closed (27117) XE:7" ||
                last.startsWith("E> Failed to write data to server (27114) XE:7"))
        << last.toStdString();
    // WriteLError gets "x-Send: " and the code.
    EXPECT_TRUE(out.lerror.startsWith("x-Send: 2711"));
    EXPECT_FALSE(s.IsConnected());
}

TEST(SmtpSession, UnreachableServerWritesTheFailureLines) {
    // A port this test keeps bound but never listens on: a connection to it is
    // refused, and no other process can take the port while the test holds it.
    QTcpSocket held;
    // Bound without listening, so a connection attempt is refused at once.
    ASSERT_TRUE(held.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress))
        << held.errorString().toStdString();
    OutboundMessage m = Message(held.localPort());
    Lines out;
    SmtpSession s(m, out);
    EXPECT_FALSE(s.ConnectNow());
    EXPECT_EQ(out.lines,
              (QStringList{"Connecting to 127.0.0.1", "E> Unable to Connect to: 127.0.0.1",
                           "E> Reason: Unable to establish connection with server "
                           "(27110)"}));
    // Here WriteLError gets only the code.
    EXPECT_EQ(out.lerror, "27110");
}

// A greeting, then an EHLO answered by `lines` continuation lines of `width`
// characters (and never a last line).
QList<QByteArray> EndlessReply(int lines, int width) {
    // Continuation lines "250-..." with no final "250 " line. 1100 short lines test the line
    // count, and 80 lines of 1000 bytes test the total size. Both expect the same code as one
    // 70000-byte line.
    QList<QByteArray> script = {"< 220 peer", "> EHLO"};
    for (int i = 0; i < lines; ++i) script << "< 250-" + QByteArray(width, 'x');
    return script;
}

// A line sent one byte every 300 milliseconds.
QList<QByteArray> Drip(const QByteArray& line) {
    QList<QByteArray> script;
    // "220 peer ready\r\n" is 16 bytes at 300 ms each, about 4.8 s. That is longer than the
    // client's 2 s time-out overall, while each gap stays under it.
    for (char c : line + "\r\n") script << "<< " + QByteArray(1, c) << "SLEEP 300";
    return script;
}

// Every failure of the client, with the code it must report.
TEST(SmtpClient, ErrorCodes) {
    // Each case has the peer script, the client actions and the expected return code.
    struct Case {
        const char* name;
        QList<QByteArray> script;
        std::function<int(SmtpClient&)> act;
        int code;
    };
    auto connect = [](SmtpClient& c) { return c.Connect(); };
    // Returns a non-zero Connect code at once; otherwise returns the wrapped action's code.
    auto afterConnect = [](std::function<int(SmtpClient&)> f) {
        return [f](SmtpClient& c) {
            if (int rc = c.Connect()) return rc;
            return f(c);
        };
    };
    // A bare EHLO reply offers no extensions.
    const QList<QByteArray> greet = {"< 220 peer", "> EHLO", "< 250 peer"};
    const std::vector<Case> cases = {
        {"greeting 421", {"< 421 busy"}, connect, 27129},
        {"garbage greeting", {"< hello there"}, connect, 27112},
        {"closed at once", {"CLOSE"}, connect, 27117},
        {"no greeting", {"SLEEP 2500"}, connect, 27111},
        {"EHLO and HELO refused",
         {"< 220 peer", "> EHLO", "< 502 no", "> HELO", "< 502 no"},
         connect,
         27128},
        {"HELO fallback works",
         {"< 220 peer", "> EHLO", "< 500 what", "> HELO test.local", "< 250 hi"},
         connect,
         0},
        {"EHLO 421", {"< 220 peer", "> EHLO", "< 421 closing"}, connect, 27129},
        {"auth refused without encryption", greet,
         [](SmtpClient& c) {
             // No AUTH step is scripted: without encryption the client refuses before sending
             // credentials.
             c.SetAuthentication("u", "p");
             return c.Connect();
         },
         27110},
        {"auth failure",
         {"< 220 peer", "> EHLO", "< 250-peer", "< 250 AUTH PLAIN", "> AUTH PLAIN",
          "< 535 bad credentials"},
         [](SmtpClient& c) {
             // The second flag matches the one LoginPaths calls allowPlain; with it set, the
             // client uses AUTH PLAIN in the clear.
             c.SetSecurity(false, true);
             c.SetAuthentication("u", "p");
             return c.Connect();
         },
         27136},
        {"no usable auth mechanism",
         {"< 220 peer", "> EHLO", "< 250-peer", "< 250 AUTH GSSAPI"},
         [](SmtpClient& c) {
             // GSSAPI is the only mechanism offered, and the client does not use it.
             c.SetSecurity(false, true);
             c.SetAuthentication("u", "p");
             return c.Connect();
         },
         27128},
        {"RSET bad sequence", greet + QList<QByteArray>{"> RSET", "< 503 bad sequence"},
         afterConnect([](SmtpClient& c) { return c.Reset(); }), 27133},
        {"RSET unknown command", greet + QList<QByteArray>{"> RSET", "< 500 what"},
         afterConnect([](SmtpClient& c) { return c.Reset(); }), 27132},
        {"RSET aborted", greet + QList<QByteArray>{"> RSET", "< 451 local error"},
         afterConnect([](SmtpClient& c) { return c.Reset(); }), 27130},
        {"RSET odd code", greet + QList<QByteArray>{"> RSET", "< 299 odd"},
         afterConnect([](SmtpClient& c) { return c.Reset(); }), 27137},
        {"sender refused", greet + QList<QByteArray>{"> MAIL", "< 550 no"},
         afterConnect([](SmtpClient& c) { return c.MailFrom("a@b.org"); }), 27120},
        {"sender deferred", greet + QList<QByteArray>{"> MAIL", "< 421 later"},
         afterConnect([](SmtpClient& c) { return c.MailFrom("a@b.org"); }), 27129},
        {"recipient unknown",
         greet + QList<QByteArray>{"> MAIL", "< 250 ok", "> RCPT", "< 550 unknown"},
         afterConnect([](SmtpClient& c) {
             // Recipient's own result is ignored; ErrorCode gives the code the refusal left.
             c.MailFrom("a@b.org");
             c.Recipient("c@d.org");
             return c.ErrorCode();
         }),
         27134},
        {"relay denied",
         greet + QList<QByteArray>{"> MAIL", "< 250 ok", "> RCPT", "< 554 Relay access denied"},
         afterConnect([](SmtpClient& c) {
             // A 554 naming relay access gets 27135, not the 27134 of the 550 above.
             c.MailFrom("a@b.org");
             c.Recipient("c@d.org");
             return c.ErrorCode();
         }),
         27135},
        {"storage full", greet + QList<QByteArray>{"> MAIL", "< 250 ok", "> RCPT", "< 452 full"},
         afterConnect([](SmtpClient& c) {
             c.MailFrom("a@b.org");
             c.Recipient("c@d.org");
             return c.ErrorCode();
         }),
         27131},
        {"no valid recipients", greet + QList<QByteArray>{"> MAIL", "< 250 ok"},
         afterConnect([](SmtpClient& c) {
             // No RCPT was accepted, so SubmitMessage fails without sending DATA, which the script
             // has no step for.
             c.MailFrom("a@b.org");
             return c.SubmitMessage("Subject: x\r\n\r\nx");
         }),
         27121},
        {"empty message", greet + QList<QByteArray>{"> MAIL", "< 250 ok", "> RCPT", "< 250 ok"},
         afterConnect([](SmtpClient& c) {
             // An empty message fails before DATA is sent.
             c.MailFrom("a@b.org");
             c.Recipient("c@d.org");
             return c.SubmitMessage(QByteArray());
         }),
         27123},
        {"too big for SIZE",
         {"< 220 peer", "> EHLO", "< 250-peer", "< 250 SIZE 10", "> MAIL", "< 250 ok", "> RCPT",
          "< 250 ok"},
         [](SmtpClient& c) {
             // The message is longer than the 10 bytes SIZE allows, so it is refused before DATA,
             // with the same code as the 452 storage case.
             c.Connect();
             c.MailFrom("a@b.org");
             c.Recipient("c@d.org");
             return c.SubmitMessage("Subject: x\r\n\r\nmore than ten bytes");
         },
         27131},
        {"message refused at end of data",
         greet + QList<QByteArray>{"> MAIL", "< 250 ok", "> RCPT", "< 250 ok", "> DATA", "< 354 go",
                                   "DATA", "< 554 spam"},
         afterConnect([](SmtpClient& c) {
             c.MailFrom("a@b.org");
             c.Recipient("c@d.org");
             return c.SubmitMessage("Subject: x\r\n\r\nx");
         }),
         27136},
        {"DATA refused",
         greet +
             QList<QByteArray>{"> MAIL", "< 250 ok", "> RCPT", "< 250 ok", "> DATA", "< 503 no"},
         afterConnect([](SmtpClient& c) {
             // A 503 to DATA gets the same code as a 503 to RSET.
             c.MailFrom("a@b.org");
             c.Recipient("c@d.org");
             return c.SubmitMessage("x");
         }),
         27133},
        {"reply line too long", {"<< 220 " + QByteArray(70000, 'x')}, connect, 27116},
        // Hostile servers: a reply that never ends, one too big in all, and
        // one whose bytes drip in slower than the time-out (2 s) as a whole
        // but faster than it byte by byte.
        {"endless continuation", EndlessReply(1100, 3), connect, 27116},
        {"reply too big in all", EndlessReply(80, 1000), connect, 27116},
        {"dripping greeting", Drip("220 peer ready"), connect, 27111},
        {"invalid parameter",
         {},
         [](SmtpClient& c) {
             // With an empty host the client fails before any network use; no peer is started.
             c.SetConnection("", 25, 5, "x");
             return c.Connect();
         },
         27107},
    };
    for (const Case& k : cases) {
        // A case with no script never reaches the network.
        std::optional<ScriptedPeer> peer;
        // optional keeps the scriptless case from starting a thread.
        if (!k.script.isEmpty()) peer.emplace(k.script);
        SmtpClient c;
        // A 2 s time-out for every case. This is what "no greeting" (SLEEP 2500) and the dripping
        // greeting exceed.
        c.SetConnection("127.0.0.1", peer ? peer->Port() : 25, 2, "test.local");
        EXPECT_EQ(k.act(c), k.code) << k.name;
        // Disconnecting lets a HOLD or pending read in the peer end, so its destructor's join at
        // the end of the iteration returns.
        c.Disconnect();
    }
}

TEST(SmtpClient, AuthLoginAndCramMd5Exchanges) {
    {
        // With AUTH LOGIN the username and password go as separate base64 lines, each after its
        // own 334 challenge.
        ScriptedPeer peer({"< 220 peer", "> EHLO", "< 250-peer", "< 250 AUTH LOGIN", "> AUTH LOGIN",
                           "< 334 VXNlcm5hbWU6", "> dXNlcg==", "< 334 UGFzc3dvcmQ6", "> c2VjcmV0",
                           "< 235 ok", "> QUIT", "< 221 bye"});
        SmtpClient c;
        c.SetConnection("127.0.0.1", peer.Port(), 2, "test.local");
        // Allows authentication on the unencrypted loopback connection.
        c.SetSecurity(false, true);
        c.SetAuthentication("user", "secret");
        EXPECT_EQ(c.Connect(), 0);
        c.Disconnect();
        EXPECT_EQ(peer.Finish(), QStringList());
    }
    // RFC 2195's example exchange.
    ScriptedPeer peer(
        {"< 220 peer", "> EHLO", "< 250-peer", "< 250 AUTH CRAM-MD5 PLAIN", "> AUTH CRAM-MD5",
         "< 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
         "> dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "< 235 ok", "> QUIT", "< 221 bye"});
    SmtpClient c;
    c.SetConnection("127.0.0.1", peer.Port(), 2, "test.local");
    c.SetSecurity(false, true);
    c.SetAuthentication("tim", "tanstaaftanstaaf");
    EXPECT_EQ(c.Connect(), 0);
    c.Disconnect();
    EXPECT_EQ(peer.Finish(), QStringList());
}

TEST(SmtpSession, BulkBatchLines) {
    // Two RCPT commands and one DATA: bulk mode sends a single copy of the message for the whole
    // batch.
    ScriptedPeer peer(kGreet + QList<QByteArray>{"> RSET", "< 250 ok", "> MAIL FROM:", "< 250 ok",
                                                 "> RCPT TO:<a@b.org>", "< 250 ok",
                                                 "> RCPT TO:<c@d.org>", "< 250 ok", "> DATA",
                                                 "< 354 go", "DATA", "< 250 queued", "> QUIT",
                                                 "< 221 bye"});
    OutboundMessage m = Message(peer.Port());
    m.BulkMode = true;
    m.BulkToText = "Members";
    Lines out;
    SmtpSession s(m, out);
    ASSERT_TRUE(s.ConnectNow());
    s.StartTransaction();
    ASSERT_TRUE(s.GiveSender());
    EXPECT_TRUE(s.GiveRecipient("a@b.org").accepted);
    EXPECT_TRUE(s.GiveRecipient("c@d.org").accepted);
    MessageBuilder b(m, out, Env());
    EXPECT_TRUE(s.TransferMessage(b, nullptr));
    // AfterBulkBatch ends with "Disconnected from Server" as a session line and "Disconnecting
    // from Server" as the status. The default ending in the first test leaves "Disconnected from
    // Server" as the status.
    s.EndConnection(EndVariant::AfterBulkBatch);
    EXPECT_EQ(peer.Finish(), QStringList());
    // The To header shows BulkToText with the sender's address.
    EXPECT_TRUE(peer.Data().contains("To: \"Members\" <news@example.org>"));
    EXPECT_FALSE(peer.Data().contains("a@b.org"));  // recipients only in the envelope
    EXPECT_EQ(out.lines.last(), "Disconnected from Server");
    EXPECT_EQ(out.status.last(), "Disconnecting from Server");
}

TEST(SmtpClient, InvalidHostName) {
    SmtpClient c;
    c.SetConnection("no-such-host.invalid", 25, 5, "x");
    // Names under .invalid never resolve, so the lookup itself fails.
    EXPECT_EQ(c.Connect(), 27108);
}

TEST(SmtpClient, DataBeforeStartTlsIsDiscarded) {
    // The reply to STARTTLS carries an injected "250" line; the client must
    // not take it as an answer but begin the handshake.
    ScriptedPeer peer({"< 220 peer", "> EHLO", "< 250-peer", "< 250 STARTTLS", "> STARTTLS",
                       "<< 220 go ahead\r\n250-injected\r\n250 AUTH PLAIN\r\n", "TLSHELLO",
                       "CLOSE"});
    SmtpClient c;
    c.SetConnection("127.0.0.1", peer.Port(), 3, "test.local");
    // The peer closes after the first handshake byte, so the connection cannot be established.
    EXPECT_EQ(c.Connect(), 27110);
    peer.Finish();
    EXPECT_TRUE(peer.TlsHelloSeen());
    // Only the two commands sent before the handshake arrived as lines.
    EXPECT_EQ(peer.Received().size(), 2);  // EHLO and STARTTLS, nothing in clear after
}

// A wait that the pump cancels. The peer stays silent, so only the cancel can
// end the wait before the client's time-out, which reports another code.
struct PumpCancel {
    const char* name;
    QList<QByteArray> script;
    // Runs a client against the peer at `port` with `o` as its options, sets
    // `cancel` to what the pump calls (once) and returns what the client said.
    std::function<QStringList(quint16 port, const ConnectionOptions& o,
                              std::function<void()>& cancel)>
        run;
    QStringList expected;
};

// Names the case in the test's output.
void PrintTo(const PumpCancel& c, std::ostream* os) {
    *os << c.name;
}

// Each case ends a client wait from inside the pump. The peer either holds or stays silent after a
// command, so only the cancel can end the wait early.
const PumpCancel kPumpCancels[] = {
    {"StopDuringPopLoginEndsWithCodeZero",
     {"HOLD"},
     [](quint16 port, const ConnectionOptions& o, std::function<void()>& cancel) {
         // Port 1 is never used: the POP login runs first against the peer and is canceled.
         OutboundMessage m = Message(1);
         m.PopBeforeSmtpOn = true;
         m.PopServer = "127.0.0.1";
         m.PopPort = QString::number(port);
         Lines out;
         bool stop = false;
         SmtpSession s(m, out, o);
         // The session polls this flag, and the cancel sets it together with StopSending.
         s.stopRequested = [&] { return stop; };
         cancel = [&] {
             stop = true;
             s.StopSending();
         };
         // The canceled POP step gives 26719. The SMTP reason then reports code 0 as unlisted.
         const bool connected = s.ConnectNow();
         return QStringList{QStringLiteral("connected: %1").arg(connected),
                            out.lines.filter("POP Authentication Error").value(0),
                            out.lines.filter("E> Reason").value(0)};
     },
     {"connected: 0", "POP Authentication Error: 26719 - Operation canceled by client",
      "E> Reason: Unlisted SMTP Error: 0"}},
    {"AbortDuringATransactionWaitAndTheNextStepFindsNoConnection",
     kGreet + QList<QByteArray>{"> RSET", "HOLD"},
     [](quint16 port, const ConnectionOptions& o, std::function<void()>& cancel) {
         OutboundMessage m = Message(port);
         Lines out;
         SmtpSession s(m, out, o);
         if (!s.ConnectNow()) return QStringList{QStringLiteral("no connection")};
         // Aborting during the RSET wait closes the connection. The next GiveSender then finds it
         // closed and reports 27117 as an address error.
         cancel = [&] { s.AbortConnection(); };
         s.StartTransaction();
         QStringList said{QStringLiteral("connected: %1").arg(s.IsConnected()),
                          out.lines.filter("Disconnected").value(0), out.lines.last()};
         said << QStringLiteral("sender given: %1").arg(s.GiveSender()) << out.lines.last();
         return said;
     },
     {"connected: 0", "Disconnected", "E> Operation canceled by client (27119)", "sender given: 0",
      "E> Address Error: Connection to server is closed (27117)"}},
    {"CancelEndsTheClientsWaitAndReentryIsRefused",
     {"HOLD"},
     [](quint16 port, const ConnectionOptions& o, std::function<void()>& cancel) {
         SmtpClient c(o);
         int reentry = 0;
         cancel = [&] {
             // Called while Connect is still waiting, so this reentry is refused with 27118.
             // Cancel then makes Connect return 27119 instead of timing out.
             reentry = c.Reset();
             c.Cancel();
         };
         c.SetConnection("127.0.0.1", port, 10, "test.local");
         const int rc = c.Connect();
         return QStringList{QStringLiteral("connect: %1").arg(rc),
                            QStringLiteral("reentry: %1").arg(reentry)};
     },
     {"connect: 27119", "reentry: 27118"}},
};

class PumpCancelTest : public ::testing::TestWithParam<PumpCancel> {};

TEST_P(PumpCancelTest, EndsTheWaitWithItsCode) {
    const PumpCancel& c = GetParam();
    ScriptedPeer peer(c.script);
    std::function<void()> cancel;
    ConnectionOptions o;
    // The client calls o.pump while it waits. Only the first call that finds cancel set runs it.
    o.pump = [&] {
        if (!cancel) return;
        // cancel is cleared before it runs, so a pump call made from inside once() finds nothing
        // to run and cannot recurse.
        const std::function<void()> once = std::exchange(cancel, nullptr);
        once();
    };
    EXPECT_EQ(c.run(peer.Port(), o, cancel), c.expected);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Pump, PumpCancelTest, ::testing::ValuesIn(kPumpCancels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pop3Client, LoginPaths) {
    struct Case {
        const char* name;
        QList<QByteArray> script;
        bool allowPlain;
        int code;
        int count;
    };
    // The count comes from STAT's "+OK 2 320" and stays 0 after any failure. The bad greeting,
    // closed and silent cases map to 26712, 26717 and 26711, in step with 27112, 27117 and 27111
    // for SMTP. In "clear text not allowed", CAPA lists USER but the client refuses without
    // sending it.
    const std::vector<Case> cases = {
        {"right password",
         {"< +OK ready", "> CAPA", "< -ERR no", "> USER u", "< +OK", "> PASS p", "< +OK in",
          "> STAT", "< +OK 2 320"},
         true,
         0,
         2},
        {"wrong password",
         {"< +OK ready", "> CAPA", "< +OK", "< USER", "< .", "> USER u", "< +OK", "> PASS p",
          "< -ERR auth failed"},
         true,
         26720,
         0},
        {"clear text not allowed",
         {"< +OK ready", "> CAPA", "< +OK", "< USER", "< ."},
         false,
         26721,
         0},
        {"bad greeting", {"< hello"}, true, 26712, 0},
        {"closed", {"CLOSE"}, true, 26717, 0},
        {"silent", {"SLEEP 2500"}, true, 26711, 0},
    };
    for (const Case& k : cases) {
        ScriptedPeer peer(k.script);
        Pop3Client c;
        c.SetSecurity(false, k.allowPlain);
        // The 2 s time-out is what the "silent" case's SLEEP 2500 exceeds.
        EXPECT_EQ(c.Connect("127.0.0.1", QString::number(peer.Port()), "u", "p", 2), k.code)
            << k.name;
        EXPECT_EQ(c.MessageCount(), k.count) << k.name;
        c.Disconnect();
        // Problems are not checked, since failing cases leave their scripts unfinished.
        peer.Finish();
    }
}

TEST(Pop3Client, ListRetrieveAndDelete) {
    const QByteArray longLine(1100, 'y');
    // The LIST reply includes "9 5", a message number beyond STAT's count of 2, which the client
    // must skip. RETR 1 carries a dot-stuffed line to check un-stuffing.
    ScriptedPeer peer({"< +OK ready",
                       "> CAPA",
                       "< -ERR no",
                       "> USER u",
                       "< +OK",
                       "> PASS p",
                       "< +OK in",
                       "> STAT",
                       "< +OK 2 1300",
                       "> LIST",
                       "< +OK 2 messages",
                       "< 1 120",
                       "< 2 1180",
                       "< 9 5",
                       "< .",
                       "> RETR 1",
                       "< +OK",
                       "< Subject: a",
                       "< ",
                       "< ..starts with a dot",
                       "< .",
                       "> DELE 1",
                       "< +OK deleted",
                       "> RETR 2",
                       "< +OK",
                       "< " + longLine,
                       "< ."});
    Pop3Client c;
    c.SetSecurity(false, true);
    ASSERT_EQ(c.Connect("127.0.0.1", QString::number(peer.Port()), "u", "p", 2), 0);
    QList<qint64> sizes;
    ASSERT_EQ(c.List(&sizes), 0);
    EXPECT_EQ(sizes, QList<qint64>({120, 1180}));  // a number past the count is not taken
    QByteArray message;
    ASSERT_EQ(c.Retrieve(1, 4096, &message), 0);
    // Lines end in CR LF, the leading ".." becomes ".", and the final "." is not part of the
    // message.
    EXPECT_EQ(message, "Subject: a\r\n\r\n.starts with a dot\r\n");
    EXPECT_EQ(c.Delete(1), 0);
    // Longer than allowed: the overflow code, not a message cut short.
    EXPECT_EQ(c.Retrieve(2, 10, &message), 26716);
    c.Disconnect();
    peer.Finish();
}
