// Built messages checked two ways: byte for byte against stored goldens (fixed
// date, boundary suffix and identifiers) and by an independent parser,
// Python's email package with its default policy.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include "testkit/ScratchFolder.h"

#include "mail/MimeBuilder.h"

using namespace mail;

namespace {

// Collects session and list output so tests can look for lines such as "Appending Inline Images"
// or "MIME Error: ...".
struct Lines : SessionOutput {
    QStringList lines, list;
    void SessionLine(const QString& l) override { lines << l; }
    void ListLine(const QString& l) override { list << l; }
};

// Every time, random and identifier source is fixed, so two builds give identical bytes, which the
// goldens depend on. The tick count and seconds reappear in the boundary "..._5551234_3723.25".
// The tick count followed by the random 42 gives the content id "555123442".
BuildEnvironment FixedEnv() {
    BuildEnvironment e;
    e.dateString = [] { return QByteArray("Sun, 13 Dec 2026 01:02:03 +0000"); };
    e.tickCount = [] { return qint64(5551234); };
    e.secondsSinceMidnight = [] { return 3723.25; };
    e.random31188 = [] { return 42; };
    e.messageId = [](const QString&) { return QByteArray("<fixed.1@example.org>"); };
    return e;
}

// Compared with the parser's hash of the decoded part, which shows an attachment survives encoding
// byte for byte.
QByteArray Sha(const QByteArray& b) {
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

class MimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.IsValid());
        // pic.gif and back.jpg are the pictures the HTML can inline. secret.key is a non-picture
        // file for the test that only pictures become parts.
        gif = QByteArray("GIF89a") + QByteArray(300, '\x01');
        jpg = QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(500, '\x02');
        pdf = QByteArray("%PDF-1.4\n") + QByteArray(3000, '\xAA');
        txt = QByteArray("caf\xC3\xA9 notes\n");
        Write("pic.gif", gif);
        Write("back.jpg", jpg);
        Write("doc.pdf", pdf);
        Write("notes.txt", txt);
        Write("secret.key", "not a picture");
        Write("page.html",
              "<html><body background=\"back.jpg\"><img src=\"pic.gif\"><img "
              "src=\"file://" +
                  dir.Dir().toUtf8() +
                  "/pic.gif\"><p>Hello !*FIRST_NAME*! &amp; caf\xC3\xA9</p></body></html>");
        Write("plain.html", "<p>Hi !*FIRST_NAME*! \xE2\x82\xAC</p>");
        // The comma and "é" force a quoted, encoded display name.
        m.FromName = QString::fromUtf8("Café, Ltd");
        m.FromAddress = "news@example.org";
        m.ReplyTo = "reply@example.org";
        m.OrganisationText = "Flock Org";
        m.Priority = 3;
        // The default charset; several tests override it.
        m.CharsetName = "iso-8859-1";
    }
    // A failed ASSERT here ends only this helper, not the test.
    void Write(const QString& name, const QByteArray& data) {
        QFile f(dir.Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QString P(const QString& name) const { return dir.Path(name); }

    // Each call uses a new builder with reset caches, so no state carries over between builds.
    // EXPECT is used instead of ASSERT, so a failed build still returns its data and later checks
    // report the failure.
    QByteArray Build(const RecipientSource* r) {
        MessageBuilder b(m, out, FixedEnv());
        b.ResetCacheVars();
        QByteArray data;
        EXPECT_TRUE(b.BuildMessage(r, data));
        return data;
    }

    // With FLOCK_UPDATE_GOLDEN set, the current bytes become the golden and nothing is compared.
    // Otherwise the file must exist and match exactly.
    void Golden(const char* name, const QByteArray& data) {
        const QString path = QStringLiteral(MAIL_GOLDEN_DIR "/") + QLatin1String(name);
        if (qEnvironmentVariableIsSet("FLOCK_UPDATE_GOLDEN")) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(data);
            return;
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(f.readAll(), data) << name;
    }

    // Every call overwrites msg.eml, so loops can parse message after message. Anything on stderr
    // or any parser defect fails the test, and the decoded structure comes back as JSON.
    QJsonObject Parse(const QByteArray& data) {
        const QString file = dir.Path("msg.eml");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        QProcess p;
        p.start("/usr/bin/python3", {QStringLiteral(MAIL_TEST_DIR "/mime_parse.py"), file});
        EXPECT_TRUE(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        EXPECT_TRUE(o["defects"].toArray().isEmpty());
        return o;
    }

    testkit::ScratchFolder dir;
    OutboundMessage m;
    Lines out;
    QByteArray gif, jpg, pdf, txt;
    // The comma in LastName makes the To display name need quoting. Field1 is empty unless a test
    // sets it.
    MapRecipient ann{{"EmailAddress", "ann@example.org"},
                     {"FirstName", "Ann"},
                     {"LastName", "Lee, Jr"},
                     {"Field1", ""}};
};

// An empty path gives the root body. {0, 1} means the second part of the first part.
QJsonObject Part(const QJsonObject& o, std::initializer_list<int> path) {
    QJsonObject cur = o["body"].toObject();
    for (int i : path) cur = cur["parts"].toArray().at(i).toObject();
    return cur;
}

}  // namespace

TEST_F(MimeTest, SingleLayout) {
    m.Subject = QString::fromUtf8("Café Menu for !*FIRST_NAME*!");
    m.TextBody = QString::fromUtf8("Hello !*FIRST_NAME*!\n.\nfin café");
    m.SignatureText = "-- \nsig";
    m.WrapOn = true;
    m.WrapColumn = 76;
    m.Priority = 1;
    const QByteArray data = Build(&ann);
    Golden("single.eml", data);
    // In iso-8859-1, "é" is =E9 and a space becomes "_" in Q encoding.
    EXPECT_TRUE(data.contains("Subject: =?iso-8859-1?Q?Caf=E9_Menu_for_Ann?="));
    EXPECT_TRUE(data.contains("Content-Transfer-Encoding: 8bit"));
    const QJsonObject o = Parse(data);
    EXPECT_EQ(o["subject"].toString(), QString::fromUtf8("Café Menu for Ann"));
    EXPECT_EQ(o["to"].toString(), "\"Ann Lee, Jr\" <ann@example.org>");
    EXPECT_EQ(o["from"].toString(), QString::fromUtf8("\"Café, Ltd\" <news@example.org>"));
    const QJsonObject body = Part(o, {});
    EXPECT_EQ(body["type"].toString(), "text/plain");
    EXPECT_EQ(body["charset"].toString(), "iso-8859-1");
    // The lone "." line comes back intact, and the signature follows the body after an empty line.
    EXPECT_EQ(body["text"].toString(), QString::fromUtf8("Hello Ann\n.\nfin café\n\n-- \nsig"));
}

TEST_F(MimeTest, AttachmentsOnlyLayout) {
    m.Subject = "Files";
    m.TextBody = "See the files.";
    m.CharsetName = "utf-8";
    m.TextEncodingOn = true;
    m.TextEncodingName = "printed";
    // The duplicate doc.pdf and the missing file add no parts, so only three parts are expected
    // below.
    m.Attachments = {P("doc.pdf"), P("notes.txt"), P("doc.pdf"), P("missing.pdf")};
    // With no recipient, To shows the From address as both name and address.
    const QByteArray data = Build(nullptr);
    Golden("attachments.eml", data);
    const QJsonObject o = Parse(data);
    EXPECT_EQ(o["to"].toString(), "\"news@example.org\" <news@example.org>");
    const QJsonObject root = Part(o, {});
    EXPECT_EQ(root["type"].toString(), "multipart/mixed");
    ASSERT_EQ(root["parts"].toArray().size(), 3);
    EXPECT_EQ(Part(o, {0})["text"].toString(), "See the files.");
    // The encoding name "printed" ends up as quoted-printable.
    EXPECT_EQ(Part(o, {0})["cte"].toString(), "quoted-printable");
    EXPECT_EQ(Part(o, {1})["filename"].toString(), "doc.pdf");
    EXPECT_EQ(Part(o, {1})["type"].toString(), "application/pdf");
    EXPECT_EQ(Part(o, {1})["sha256"].toString(), QString::fromLatin1(Sha(pdf)));
    EXPECT_EQ(Part(o, {2})["type"].toString(), "text/plain");
    EXPECT_EQ(Part(o, {2})["charset"].toString(), "utf-8");
    EXPECT_EQ(Part(o, {2})["sha256"].toString(), QString::fromLatin1(Sha(txt)));
}

// With an HTML file and one attachment, the root is multipart/alternative holding text, HTML and
// the PDF.
TEST_F(MimeTest, AlternativeLayout) {
    m.Subject = "Hi !*FIRST_NAME*!";
    m.TextBody = "Hi !*FIRST_NAME*!";
    m.HtmlFile = P("plain.html");
    m.CharsetName = "windows-1252";
    m.TextEncodingOn = true;
    m.TextEncodingName = "base64";
    m.HtmlEncodingOn = true;
    m.HtmlEncodingName = "base64";
    m.Attachments = {P("doc.pdf")};
    const QByteArray data = Build(&ann);
    Golden("alternative.eml", data);
    EXPECT_TRUE(data.contains("boundary=\"----=_NextPart_000_001__5551234_3723.25\""));
    const QJsonObject o = Parse(data);
    EXPECT_EQ(Part(o, {})["type"].toString(), "multipart/alternative");
    ASSERT_EQ(Part(o, {})["parts"].toArray().size(), 3);
    EXPECT_EQ(Part(o, {0})["text"].toString(), "Hi Ann");
    EXPECT_EQ(Part(o, {1})["type"].toString(), "text/html");
    EXPECT_EQ(Part(o, {1})["charset"].toString(), "windows-1252");
    // "€" round-trips through windows-1252 base64.
    EXPECT_EQ(Part(o, {1})["text"].toString(), QString::fromUtf8("<p>Hi Ann €</p>"));
    EXPECT_EQ(Part(o, {2})["filename"].toString(), "doc.pdf");
}

TEST_F(MimeTest, RelatedLayoutNestsAlternativeAndInlinesPictures) {
    m.Subject = "Pictures";
    m.TextBody = "Text version";
    m.HtmlFile = P("page.html");
    m.HtmlEncodingOn = false;
    m.HtmlEncodingName = "none";
    m.Attachments = {P("doc.pdf")};
    // With both flags set, the file named in the recipient's Field1 is attached after the shared
    // attachments.
    m.CustomAttachments = true;
    m.AttachField1 = true;
    MapRecipient r = ann;
    r.Set("Field1", P("notes.txt"));
    const QByteArray data = Build(&r);
    Golden("related.eml", data);
    const QJsonObject o = Parse(data);
    const QJsonObject root = Part(o, {});
    EXPECT_EQ(root["type"].toString(), "multipart/related");
    const QJsonArray parts = root["parts"].toArray();
    // The background comes before the picture here.
    ASSERT_EQ(parts.size(), 5);  // alternative, pdf, personal txt, background, picture
    EXPECT_EQ(Part(o, {0})["type"].toString(), "multipart/alternative");
    EXPECT_EQ(Part(o, {0, 0})["text"].toString(), "Text version");
    const QString html = Part(o, {0, 1})["text"].toString();
    EXPECT_TRUE(html.contains(QString::fromUtf8("Hello Ann &amp; café")));
    EXPECT_EQ(Part(o, {1})["filename"].toString(), "doc.pdf");
    EXPECT_EQ(Part(o, {2})["filename"].toString(), "notes.txt");
    EXPECT_EQ(Part(o, {3})["type"].toString(), "image/jpeg");
    EXPECT_EQ(Part(o, {3})["sha256"].toString(), QString::fromLatin1(Sha(jpg)));
    EXPECT_EQ(Part(o, {4})["type"].toString(), "image/gif");
    const QString cid = Part(o, {4})["cid"].toString();
    // The tick count 5551234 followed by the random 42, then "@" and the file name.
    EXPECT_EQ(cid, "<555123442@pic.gif>");
    // Both references to the same picture point at the one part.
    EXPECT_EQ(html.count(QStringLiteral("cid:555123442@pic.gif")), 2);
    EXPECT_TRUE(html.contains(QStringLiteral("background=\"cid:")));
    EXPECT_TRUE(out.lines.contains("Appending Personalized Attachment From Additional Field 1"));
    EXPECT_TRUE(out.lines.contains("Appending Inline Images"));
}

// evil.html's own reference to secret.key stays a plain reference because the file is not a
// picture. The picture named in the merged FirstName is not inlined either, so only text and HTML
// remain.
TEST_F(MimeTest, MergedValuesNeverTurnFilesIntoAttachments) {
    Write("evil.html", "<p>!*FIRST_NAME*!</p><img src=\"secret.key\">");
    m.Subject = "x";
    m.TextBody = "x";
    m.HtmlFile = P("evil.html");
    MapRecipient r{{"EmailAddress", "e@example.org"},
                   {"FirstName", "<img src=\"" + P("pic.gif") + "\">"}};
    const QByteArray data = Build(&r);
    const QJsonObject o = Parse(data);
    // Neither the merged reference nor a non-picture file became a part.
    EXPECT_EQ(Part(o, {})["type"].toString(), "multipart/alternative");
    EXPECT_EQ(Part(o, {})["parts"].toArray().size(), 2);
}

// Field1 is merged into both a background and an img. A picture is inlined only when it lies
// inside the message's folder, by a relative or absolute path. The literal back.jpg must be
// inlined in every case.
TEST_F(MimeTest, APictureReferenceOfMergeTokensIsResolvedPerRecipient) {
    QDir(dir.Dir()).mkpath("pictures");
    QFile::copy(P("pic.gif"), P("pictures/face.gif"));
    testkit::ScratchFolder elsewhere;
    QFile::copy(P("pic.gif"), elsewhere.Path("private.gif"));
    Write("tokens.html",
          "<body background=\"!*ADDITIONAL_FIELD1*!\"><img src=\"!*ADDITIONAL_FIELD1*!\">"
          "<p>Hi</p><img src=\"back.jpg\"></body>");
    m.Subject = "x";
    m.TextBody = "x";
    m.HtmlFile = P("tokens.html");
    struct Case {
        QString field1;
        bool inlined;  // the merged reference became a picture of its own
    } cases[] = {
        {"pictures/face.gif", true},
        {P("pictures/face.gif"), true},
        {elsewhere.Path("private.gif"), false},  // outside the message's folder
        {"../" + QFileInfo(elsewhere.Dir()).fileName() + "/private.gif", false},
        {"missing.gif", false},
        {"tokens.html", false},  // not a picture
        {"", false},
    };
    // Build makes a new builder per case, so an inlined picture cannot carry over to the next
    // case.
    for (const Case& c : cases) {
        MapRecipient r{{"EmailAddress", "e@example.org"}, {"Field1", c.field1}};
        const QJsonObject o = Parse(Build(&r));
        const QJsonArray parts = Part(o, {})["parts"].toArray();
        // The picture after the merged one is always found.
        ASSERT_EQ(parts.size(), c.inlined ? 3 : 2) << c.field1.toStdString();
        EXPECT_EQ(parts.last().toObject()["type"].toString(), "image/jpeg")
            << c.field1.toStdString();
        const QString html = Part(o, {0, 1})["text"].toString();
        // When the merged picture is inlined it adds one "src=\"cid:" to back.jpg's.
        EXPECT_EQ(html.count(QStringLiteral("src=\"cid:")), c.inlined ? 2 : 1)
            << c.field1.toStdString();
        // The background names the same picture: one part serves both.
        EXPECT_EQ(html.contains(QStringLiteral("background=\"cid:")), c.inlined)
            << c.field1.toStdString();
        if (!c.inlined) {
            // A reference that was not inlined stays in the HTML exactly as merged.
            EXPECT_TRUE(html.contains(QStringLiteral("src=\"") + c.field1 + QLatin1Char('"')))
                << c.field1.toStdString();
        }
    }
}

TEST_F(MimeTest, HeaderValuesAndCharsetFallback) {
    m.Subject = QString::fromUtf8("Привет !*FIRST_NAME*!");
    m.TextBody = "body";
    // The CR LF in the value must not start a new header line. The parsed subject shows the break
    // became two spaces.
    MapRecipient r{{"EmailAddress", "e@example.org"}, {"FirstName", "Eve\r\nBcc: x@y.org"}};
    const QByteArray data = Build(&r);
    EXPECT_FALSE(data.contains("\nBcc:"));
    // Cyrillic does not fit iso-8859-1, so the whole message switches to utf-8 and a session line
    // says so.
    EXPECT_TRUE(
        out.lines.contains("Character set iso-8859-1 cannot hold the text of this "
                           "message: sent as utf-8"));
    const QJsonObject o = Parse(data);
    EXPECT_EQ(o["subject"].toString(), QString::fromUtf8("Привет Eve  Bcc: x@y.org"));
    EXPECT_EQ(Part(o, {})["charset"].toString(), "utf-8");
}

TEST_F(MimeTest, LongLinesGoQuotedPrintable) {
    m.Subject = "long";
    // A 2000-character line is over the line-length limit, so the body must be quoted-printable,
    // and it decodes back unchanged.
    m.TextBody = QString(2000, QLatin1Char('a'));
    const QByteArray data = Build(nullptr);
    EXPECT_TRUE(data.contains("Content-Transfer-Encoding: quoted-printable"));
    EXPECT_EQ(Part(Parse(data), {})["text"].toString(), QString(2000, QLatin1Char('a')));
}

TEST_F(MimeTest, EuroSignIsEightBitInWindows1252) {
    m.CharsetName = "windows-1252";
    m.Subject = QString::fromUtf8("€");
    m.TextBody = QString::fromUtf8("€");
    const QByteArray data = Build(nullptr);
    // In windows-1252, "€" is the single byte 0x80, so the Q-encoded subject is "=80" and the body
    // can stay 8bit.
    EXPECT_TRUE(data.contains("Subject: =?windows-1252?Q?=80?="));
    EXPECT_TRUE(data.contains("Content-Transfer-Encoding: 8bit"));
}

TEST_F(MimeTest, UnreadableAttachmentFailsTheMessage) {
    m.Subject = "x";
    m.TextBody = "x";
    // A file that exists and opens but cannot be read (reading a process's
    // memory at offset 0 fails), whoever runs the test.
    m.Attachments = {QStringLiteral("/proc/self/mem")};
    // Builds directly, because Build expects success.
    MessageBuilder b(m, out, FixedEnv());
    QByteArray data;
    EXPECT_FALSE(b.BuildMessage(nullptr, data));
    ASSERT_FALSE(out.list.isEmpty());
    EXPECT_TRUE(out.list.first().startsWith("MIME Error: Unable to read the file /proc/self/mem"))
        << out.list.first().toStdString();
}

// The text of personal messages is built line by line from the text taken
// apart once per run; every case must give the bytes of the message built
// from the whole text, for several recipients in turn (the run's reuse).
TEST_F(MimeTest, LineByLineTextIsTheWholeTextByteForByte) {
    // 120 characters, longer than every wrap column in the settings.
    const QString longWord = QString(120, QLatin1Char('w'));
    const QString texts[] = {
        // Tokens at line ends, before and after the wrap column, at the start.
        QStringLiteral("!*FIRST_NAME*! opens.\r\nA line that runs on and on until the "
                       "wrap column is near, then !*FIRST_NAME*! !*LAST_NAME*! and more "
                       "words after it\r\nends with !*CITY*!\r\n!*CITY*!"),
        // Blanks and tabs before line breaks, '=' signs, a token then a blank at the end.
        QStringLiteral("Trailing blank !*FIRST_NAME*! \r\nTab\t\r\n= equals =!*CITY*!=\r\n"
                       "a=b c=d e=f !*FIRST_NAME*!   \r\n   \r\n\t"),
        // Bare CR, bare LF, CR LF and empty lines, the text ending in a break.
        QStringLiteral("one !*FIRST_NAME*!\rtwo\nthree !*CITY*!\r\n\r\n\n\rfour\r\n"),
        // Non-ASCII in the constant and the merged lines.
        QStringLiteral("Caf\u00e9 for !*FIRST_NAME*! \u00e0 !*CITY*!\r\nna\u00efve "
                       "constant line \u00fc\u00f6\u00e4 with = and blanks  \r\nend"),
        // A long word, a line longer than 998 octets, lines at 75/76 octets.
        QStringLiteral("short !*FIRST_NAME*!\r\n") + longWord + QStringLiteral(" !*CITY*!\r\n") +
            QString(1100, QLatin1Char('x')) + QStringLiteral("!*FIRST_NAME*!\r\n") +
            QString(73, QLatin1Char('y')) + QStringLiteral(" !*CITY*!\r\n") +
            QString(75, QLatin1Char('z')) + QStringLiteral("=\r\n") + QString(76, QLatin1Char('v')),
        // Stray "!*", touching tokens, a token made of a value, the unsubscribe token.
        QStringLiteral("!* !*FIRST_NAME*! *!\r\n!*CITY*!*!*CITY*!\r\n!*FIRST_!*CITY*!\r\n"
                       "leave: !*UNSUBSCRIBE*!\r\nplain"),
        // No line without a token, and one line only.
        QStringLiteral("!*FIRST_NAME*!"),
        // A euro sign (not in Latin-1) in a constant line.
        QStringLiteral("Price \u20ac5 for !*FIRST_NAME*!\r\nsecond"),
    };
    // The values are chosen to stress line-by-line building. They include ones that complete or
    // imitate a token ("NAME*!", "!*CITY*!"), CR LF and bare CR, characters outside Latin-1, an
    // empty value, blanks only, and values longer than a wrap column.
    const std::vector<MapRecipient> people = {
        {{"EmailAddress", "ann@example.org"}, {"FirstName", "Ann"}, {"City", "Leeds"}},
        {{"EmailAddress", "b@example.org"},
         {"FirstName", QString::fromUtf8("Bj\u00f6rn")},
         {"LastName", QString(90, QLatin1Char('L'))},
         {"City", "  "}},
        {{"EmailAddress", "c@example.org"}, {"FirstName", "C=D "}, {"City", "NAME*!"}},
        {{"EmailAddress", "d@example.org"}, {"FirstName", "Line\r\nBreak"}, {"City", "x\ry"}},
        {{"EmailAddress", "e@example.org"}, {"FirstName", "Bang!"}, {"City", "!*CITY*!"}},
        {{"EmailAddress", "f@example.org"}, {"FirstName", QString::fromUtf8("\u20ac")}},
        {{"EmailAddress", "g@example.org"}, {"FirstName", ""}, {"City", QString(80, 'c')}},
    };
    // The first five fields go into OutboundMessage; sevenBit goes to SetSevenBitOnly on both
    // builders.
    struct Setting {
        const char* charset;
        bool wrap;
        int column;
        bool encodingOn;
        const char* encoding;
        bool sevenBit;
    };
    // Ten settings covering wrap columns 0 and 20, base64, an empty charset and the multi-byte
    // iso-2022-jp. With 8 texts and 7 people that is 560 compared messages.
    const Setting settings[] = {
        {"iso-8859-1", true, 76, false, "", false},
        {"iso-8859-1", false, 0, false, "", true},
        {"iso-8859-1", true, 20, true, "print", false},
        {"utf-8", true, 72, true, "print", false},
        {"utf-8", false, 0, false, "", false},
        {"windows-1252", true, 76, false, "", true},
        {"us-ascii", true, 60, false, "", false},
        {"iso-8859-1", true, 76, true, "base64", false},
        {"", true, 0, false, "", false},
        {"iso-2022-jp", true, 76, false, "", false},
    };
    // Gives the !*UNSUBSCRIBE*! token in one text a link to insert.
    m.UnsubscribeMailto = "leave@example.org";
    m.Subject = "Hello !*FIRST_NAME*!";
    int lineByLine = 0;
    for (const Setting& s : settings) {
        for (const QString& text : texts) {
            m.CharsetName = QLatin1String(s.charset);
            m.WrapOn = s.wrap;
            m.WrapColumn = int16_t(s.column);
            m.TextEncodingOn = s.encodingOn;
            m.TextEncodingName = QLatin1String(s.encoding);
            m.TextBody = text;
            MessageBuilder pieces(m, out, FixedEnv());
            MessageBuilder whole(m, out, FixedEnv());
            // whole never takes the line-by-line way, which the EXPECT_FALSE below confirms, so it
            // is the reference for pieces.
            whole.SetTextTemplate(false);
            pieces.SetSevenBitOnly(s.sevenBit);
            whole.SetSevenBitOnly(s.sevenBit);
            // The same two builders serve every recipient, so state left by one recipient must not
            // change the bytes for the next.
            for (const MapRecipient& r : people) {
                QByteArray a, b;
                ASSERT_TRUE(pieces.BuildMessage(&r, a));
                ASSERT_TRUE(whole.BuildMessage(&r, b));
                EXPECT_FALSE(whole.LastTextTemplated());
                // The bool adds 0 or 1, counting the messages pieces really built line by line.
                lineByLine += pieces.LastTextTemplated();
                ASSERT_EQ(a, b) << s.charset << " wrap " << s.column << " " << s.encoding << "\n"
                                << text.toStdString() << "\nfor "
                                << r.Field("FirstName").toStdString();
            }
        }
    }
    // The cases above take the line-by-line way for most messages (not for
    // values with line breaks, a set that switches state, ...).
    EXPECT_GT(lineByLine, 300);
}
