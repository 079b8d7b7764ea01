// Classification of the messages a bounce mailbox receives: a table of
// delivery status notifications, plain-text bounces of the common mail
// servers, auto-replies, unsubscribe requests and broken messages.
#include <gtest/gtest.h>

#include <QString>

#include "bounces/BounceParser.h"

namespace bounces::testing {
namespace {

// Turns every bare line feed into CR LF, so each fixture can also be fed with CR LF endings; the
// fixtures use bare LF only, since an existing CR LF pair would become CR CR LF.
QByteArray Crlf(const char* text) {
    QByteArray b(text);
    b.replace("\n", "\r\n");
    return b;
}

// RFC 3464 with four recipients: unknown user (hard), delayed (soft), a
// policy refusal (5.7.1, soft: says nothing about the address), delivered
// (not reported); the returned headers carry the original Message-ID.
const char kDsn[] = R"(Return-Path: <>
From: Mail Delivery System <MAILER-DAEMON@mx.example.org>
To: news@example.com
Subject: Undelivered Mail Returned to Sender
Message-ID: <dsn-1@mx.example.org>
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status;
	boundary="B0/mx"

--B0/mx
Content-Type: text/plain

Some messages could not be delivered.

--B0/mx
Content-Type: message/delivery-status

Reporting-MTA: dns; mx.example.org

Final-Recipient: rfc822; Ann@Example.org
Action: failed
Status: 5.1.1
Diagnostic-Code: smtp; 550 5.1.1 <ann@example.org>: Recipient address rejected:
 User unknown in local recipient table

Final-Recipient: rfc822; bob@example.org
Action: delayed
Status: 4.4.1
Diagnostic-Code: X-Postfix; connect to mx.example.org: Connection timed out

Final-Recipient: rfc822; carol@example.org
Action: failed
Status: 5.7.1
Diagnostic-Code: smtp; 550 5.7.1 Message rejected as spam

Final-Recipient: rfc822; dave@example.org
Action: delivered
Status: 2.0.0

--B0/mx
Content-Type: text/rfc822-headers

From: news@example.com
To: ann@example.org
Message-ID: <run7.42@example.com>
Subject: News

--B0/mx--
)";

// The same report with its status part in base64 and the returned message
// attached whole.
const char kDsnBase64[] = R"(From: postmaster@example.net
To: news@example.com
Subject: Delivery Status Notification (Failure)
Content-Type: multipart/report; report-type=delivery-status; boundary=xyz

--xyz
Content-Type: message/delivery-status
Content-Transfer-Encoding: base64

UmVwb3J0aW5nLU1UQTogZG5zOyBteC5leGFtcGxlLm5ldAoKRmluYWwtUmVjaXBpZW50OiByZmM4
MjI7IGdvbmVAZXhhbXBsZS5uZXQKQWN0aW9uOiBmYWlsZWQKU3RhdHVzOiA1LjEuMgo=

--xyz
Content-Type: message/rfc822

From: news@example.com
Message-ID: <run8.1@example.com>
Subject: Hello

Text.
--xyz--
)";

// A plain-text bounce naming two addresses in angle brackets, the first with an address status and
// the second with a mailbox-full status. After the "Below this line" separator comes the copied
// message, whose body holds a third address in angle brackets. Only the two failures are expected,
// so the recipient scan must stop at the separator, while the original Message-ID is still read
// from the copy.
const char kQmail[] = R"(From: MAILER-DAEMON@mail.example.net
To: news@example.com
Subject: failure notice

Hi. This is the qmail-send program at mail.example.net.
I'm afraid I wasn't able to deliver your message to the following addresses.
This is a permanent error; I've given up. Sorry it didn't work out.

<nouser@example.net>:
Sorry, no mailbox here by that name. (#5.1.1)

<full@example.net>:
552 5.2.2 Mailbox full, over quota

--- Below this line is a copy of the message.

Return-Path: <news@example.com>
Message-ID: <run9.3@example.com>
From: news@example.com
To: <someone@example.net>

Body <writer@example.net> text
)";

// Failed addresses sit indented under a fixed sentence, each followed by a deeper-indented reason;
// the second has no status code, so its hard verdict must come from the reason text. It carries
// the same Auto-Submitted: auto-replied header as the out-of-office reply, yet is expected to be a
// Bounce, so that header alone does not make a delivery failure an auto-reply.
const char kExim[] = R"(From: Mail Delivery System <Mailer-Daemon@smtp.example.co.uk>
To: news@example.com
Subject: Mail delivery failed: returning message to sender
Auto-Submitted: auto-replied

This message was created automatically by mail delivery software.

A message that you sent could not be delivered to one or more of its
recipients. This is a permanent error. The following address(es) failed:

  left@example.co.uk
    SMTP error from remote mail server after RCPT TO:<left@example.co.uk>:
    550 5.1.1 <left@example.co.uk>: Recipient address rejected: User unknown
  nodomain@nowhere.invalid
    Unrouteable address

------ This is a copy of the message, including all the headers. ------

Message-ID: <run10.5@example.com>
From: news@example.com
)";

// The only status is the basic reply code inside "(reason: 550 User unknown)", which is why the
// expected status is the three-digit code; no copy of the original is returned, so the expected
// original Message-ID is empty.
const char kSendmail[] = R"(From: Mail Delivery Subsystem <MAILER-DAEMON@relay.example.edu>
To: <news@example.com>
Subject: Returned mail: see transcript for details

The original message was received at Mon, 1 Jun 2026 10:00:00 GMT

   ----- The following addresses had permanent fatal errors -----
<student@example.edu>
    (reason: 550 User unknown)

   ----- Transcript of session follows -----
... while talking to mail.example.edu.:
>>> RCPT To:<student@example.edu>
<<< 550 User unknown
)";

// Auto-Submitted marks it as automatic and In-Reply-To names a message of a sent run, yet it is
// expected to be NotABounce with no recipients.
const char kAutoReply[] = R"(From: Erin <erin@example.org>
To: news@example.com
Subject: Out of office: News
Auto-Submitted: auto-replied
In-Reply-To: <run7.42@example.com>

I am away until Monday and will answer your mail then.
)";

// The sender is written in mixed case and the expected recipient is its lower-case form.
const char kUnsubscribe[] = R"(From: "Fay" <Fay@Example.org>
To: unsubscribe@example.com
Subject: unsubscribe
Message-ID: <req-1@example.org>

please
)";

// The To and Delivered-To addresses embed the sender's address after a plus sign, with its at sign
// percent-encoded; the body is empty, and of the two ids in References the second is the one
// expected as the original.
const char kUnsubscribeTagged[] = R"(From: gus@example.org
Delivered-To: leave+gus%40example.org@example.com
To: "List" <leave+gus%40example.org@example.com>
Subject: Unsubscribe
References: <a@x> <run7.43@example.com>

)";

// Addressed to the unsubscribe mailbox but marked auto-replied, and expected to be NotABounce, so
// the auto-reply test takes precedence over the unsubscribe match.
const char kAutoReplyToUnsubscribe[] = R"(From: hal@example.org
To: unsubscribe@example.com
Subject: Automatic reply
Auto-Submitted: auto-replied

Away.
)";

// The only recipient was delivered; with no failure to report the verdict is NotABounce, not
// Malformed.
const char kSuccessReport[] = R"(From: MAILER-DAEMON@mx.example.org
To: news@example.com
Subject: Successful Mail Delivery Report
Content-Type: multipart/report; report-type=delivery-status; boundary=ok

--ok
Content-Type: message/delivery-status

Reporting-MTA: dns; mx.example.org

Final-Recipient: rfc822; ivy@example.org
Action: delivered
Status: 2.0.0
--ok--
)";

// Has the per-message block but no recipient block, which the table expects to be Malformed.
const char kDsnWithoutRecipients[] = R"(From: MAILER-DAEMON@mx.example.org
To: news@example.com
Subject: Undelivered Mail
Content-Type: multipart/report; report-type=delivery-status; boundary=q

--q
Content-Type: message/delivery-status

Reporting-MTA: dns; mx.example.org
--q--
)";

// From a mailer daemon and worded as a failure, but it names no address, so Malformed is expected
// rather than NotABounce.
const char kDaemonWithoutAddress[] = R"(From: MAILER-DAEMON@mx.example.org
To: news@example.com
Subject: Undeliverable: News

Your message could not be delivered. Sorry.
)";

// Begins with two control bytes and has no "Name: value" line before the blank line.
const char kNoHeader[] = "\x01\x02 garbage without any header line\n\nmore\n";

// Cut off mid-message: the boundary parameter's quote never closes, no closing boundary follows,
// and the text ends right after "rfc822;" with no address.
const char kTruncated[] = R"(From: MAILER-DAEMON@mx.example.org
Subject: Undelivered Mail Returned to Sender
Content-Type: multipart/report; report-type=delivery-status; boundary="never-closed

--never-closed
Content-Type: message/delivery-status

Final-Recipient: rfc822;)";

// One recipient the parser should report; status is compared as text, so an empty string means no
// code must be found.
struct Expected {
    QString address;
    bool hard;
    QString status;
};

// One table row: the name SCOPED_TRACE prints on failure, the raw message, the expected kind, the
// recipients in reported order, and the original Message-ID, which is compared only for Bounce
// rows.
struct Case {
    const char* name;
    const char* raw;
    MessageKind kind;
    QList<Expected> recipients;
    QString original;
};

TEST(BounceParser, ClassifiesTheCommonFormats) {
    // Only the address part matches the unsubscribe fixture's To header, so the scheme and the
    // subject query must be ignored when comparing.
    const QString unsub = QStringLiteral("mailto:unsubscribe@example.com?subject=unsubscribe");
    // The first row expects three of four recipients because the delivered one is not reported,
    // and the mixed-case address comes out lower-cased.
    const QList<Case> cases = {
        {"RFC 3464, several recipients",
         kDsn,
         MessageKind::Bounce,
         {{"ann@example.org", true, "5.1.1"},
          {"bob@example.org", false, "4.4.1"},
          {"carol@example.org", false, "5.7.1"}},
         "<run7.42@example.com>"},
        {"RFC 3464, base64 status part",
         kDsnBase64,
         MessageKind::Bounce,
         {{"gone@example.net", true, "5.1.2"}},
         "<run8.1@example.com>"},
        {"qmail",
         kQmail,
         MessageKind::Bounce,
         {{"nouser@example.net", true, "5.1.1"}, {"full@example.net", false, "5.2.2"}},
         "<run9.3@example.com>"},
        {"Exim",
         kExim,
         MessageKind::Bounce,
         {{"left@example.co.uk", true, "5.1.1"}, {"nodomain@nowhere.invalid", true, ""}},
         "<run10.5@example.com>"},
        {"Sendmail", kSendmail, MessageKind::Bounce, {{"student@example.edu", true, "550"}}, ""},
        {"auto-reply", kAutoReply, MessageKind::NotABounce, {}, ""},
        {"unsubscribe request",
         kUnsubscribe,
         MessageKind::Unsubscribe,
         {{"fay@example.org", true, ""}},
         ""},
        {"auto-reply to the unsubscribe address",
         kAutoReplyToUnsubscribe,
         MessageKind::NotABounce,
         {},
         ""},
        {"success report", kSuccessReport, MessageKind::NotABounce, {}, ""},
        {"status report without recipients", kDsnWithoutRecipients, MessageKind::Malformed, {}, ""},
        {"daemon message naming nobody", kDaemonWithoutAddress, MessageKind::Malformed, {}, ""},
        {"no header", kNoHeader, MessageKind::Malformed, {}, ""},
        {"cut off", kTruncated, MessageKind::Malformed, {}, ""},
        {"empty", "", MessageKind::Malformed, {}, ""},
    };
    // Each row is run twice, with LF and with CR LF endings, and both must give the same verdict.
    for (const Case& c : cases) {
        for (const QByteArray& raw : {QByteArray(c.raw), Crlf(c.raw)}) {
            SCOPED_TRACE(c.name);
            const MessageVerdict v = ClassifyMessage(raw, unsub);
            // Kinds are compared as ints; on a mismatch the parser's problem text is printed.
            EXPECT_EQ(int(v.kind), int(c.kind)) << v.problem.toStdString();
            // ASSERT ends the test on a count mismatch, so the index loop below never reads past
            // either list.
            ASSERT_EQ(v.recipients.size(), c.recipients.size());
            for (qsizetype i = 0; i < c.recipients.size(); ++i) {
                EXPECT_EQ(v.recipients[i].address, c.recipients[i].address);
                EXPECT_EQ(v.recipients[i].hard, c.recipients[i].hard)
                    << v.recipients[i].reason.toStdString();
                EXPECT_EQ(v.recipients[i].status, c.recipients[i].status);
            }
            // Only bounces carry a returned original, so it is not compared for other kinds.
            if (c.kind == MessageKind::Bounce) {
                EXPECT_EQ(v.originalMessageId, c.original);
            }
            // Every Malformed verdict must state a reason.
            if (c.kind == MessageKind::Malformed) {
                EXPECT_FALSE(v.problem.isEmpty());
            }
        }
    }
}

TEST(BounceParser, DiagnosticsAreReadInOneLine) {
    // With no unsubscribe setting the report is still read as a bounce.
    const MessageVerdict v = ClassifyMessage(kDsn, QString());
    ASSERT_FALSE(v.recipients.isEmpty());
    // The folded Diagnostic-Code continuation is joined with a single space and the "smtp;" type
    // prefix is dropped, leaving the server text as written.
    EXPECT_EQ(v.recipients[0].reason,
              "550 5.1.1 <ann@example.org>: Recipient address rejected: User unknown in local "
              "recipient table");
    // messageId is the report's own Message-ID, separate from originalMessageId, which comes from
    // the returned headers.
    EXPECT_EQ(v.messageId, "<dsn-1@mx.example.org>");
    EXPECT_EQ(v.subject, "Undelivered Mail Returned to Sender");
}

TEST(BounceParser, UnsubscribeAddressWithMergeTokens) {
    // The merge token marks where a per-recipient address goes; the fixture's To fills that spot
    // with the sender's address percent-encoded.
    const QString pattern = QStringLiteral("mailto:leave+!*EMAIL_ADDRESS*!@example.com");
    const MessageVerdict v = ClassifyMessage(kUnsubscribeTagged, pattern);
    EXPECT_EQ(int(v.kind), int(MessageKind::Unsubscribe));
    ASSERT_EQ(v.recipients.size(), 1);
    // The reported address is the requester's, not the unsubscribe mailbox.
    EXPECT_EQ(v.recipients[0].address, "gus@example.org");
    // Of the two ids in References, the last is taken as the original.
    EXPECT_EQ(v.originalMessageId, "<run7.43@example.com>");
    // Without the setting the same message is ordinary mail.
    EXPECT_EQ(int(ClassifyMessage(kUnsubscribeTagged, QString()).kind),
              int(MessageKind::NotABounce));
    // A setting naming another address, here without the mailto prefix, also leaves the request as
    // ordinary mail.
    EXPECT_EQ(int(ClassifyMessage(kUnsubscribe, QStringLiteral("other@example.com")).kind),
              int(MessageKind::NotABounce));
}

// Only permanent failures of the address itself are hard: 5.2.2 (mailbox full) and 5.7.1 (policy)
// stay soft though permanent, and 4.1.1 stays soft though its text says user unknown. With a basic
// code such as 550, or none, the reason decides: "User unknown" or "No such domain" is hard, while
// quota wording stays soft even when the text mentions 5.1.1; a 452 reply is soft.
TEST(BounceParser, HardOnlyForFailuresOfTheAddress) {
    struct Row {
        const char* status;
        const char* reason;
        bool hard;
    } rows[] = {
        {"5.1.1", "", true},
        {"5.1.10", "null MX", true},
        {"5.2.1", "mailbox disabled", true},
        {"5.4.4", "", true},
        {"5.2.2", "mailbox full", false},
        {"5.7.1", "spam", false},
        {"4.1.1", "user unknown", false},
        {"550", "User unknown", true},
        {"550", "5.1.1 is mentioned but quota exceeded", false},
        {"", "No such domain", true},
        {"", "Message refused", false},
        {"452", "Too many recipients", false},
    };
    // The status and reason are streamed into the failure message to identify the row.
    for (const Row& r : rows)
        EXPECT_EQ(IsHardFailure(r.status, r.reason), r.hard) << r.status << " " << r.reason;
}

// Both messages come from a mailer daemon with a failure subject but have no status part; a
// thousand nesting levels or a thousand sibling parts must still yield a verdict, and with no
// recipient that verdict is Malformed.
TEST(BounceParser, NestingAndPartCountStayBounded) {
    // A thousand nested multiparts and a thousand parts: read without harm.
    QByteArray deep = "From: MAILER-DAEMON@x.org\r\nSubject: Undelivered\r\n";
    // Each pass adds a Content-Type opening a multipart plus its first boundary line, which starts
    // a part whose header is the next pass's Content-Type; no boundary is ever closed.
    for (int i = 0; i < 1000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) +
                "\r\n\r\n--b" + QByteArray::number(i) + "\r\n";
    EXPECT_EQ(int(ClassifyMessage(deep, QString()).kind), int(MessageKind::Malformed));
    QByteArray wide =
        "From: MAILER-DAEMON@x.org\r\nSubject: Undelivered\r\n"
        "Content-Type: multipart/mixed; boundary=w\r\n\r\n";
    // A thousand text parts under one boundary, again never closed.
    for (int i = 0; i < 1000; ++i) wide += "--w\r\nContent-Type: text/plain\r\n\r\nx\r\n";
    EXPECT_EQ(int(ClassifyMessage(wide, QString()).kind), int(MessageKind::Malformed));
}

}  // namespace
}  // namespace bounces::testing
