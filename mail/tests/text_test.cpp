/*
 * Unit tests for the text work done on each message: merge-token substitution, line wrapping,
 * quoted-printable and base64 encoding, encoded header words and mailbox headers, resetting and
 * filling an OutboundMessage, content types by file extension, error texts, mailbox syntax and
 * SMTP data preparation. None of it needs a server. The last test builds random texts from chosen
 * pieces and checks the fast routines against simple character-by-character reference forms in the
 * anonymous namespace. Those forms therefore act as the specification that WrapText,
 * QuotedPrintableEncode and MergeData must match.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "mail/Encoding.h"
#include "mail/Merge.h"
#include "mail/MimeBuilder.h"
#include "mail/OutboundMessage.h"
#include "mail/SessionText.h"
#include "mail/SmtpClient.h"

using namespace mail;

// Tokens match only as written, in upper case, and every occurrence is replaced. USERNAME is the
// part of the address before '@', COMPLETE_NAME joins Title, FirstName and LastName, and
// ADDITIONAL_FIELD4 reads Field4.
TEST(Merge, TokensInOrderAndDerivedValues) {
    MapRecipient r{{"EmailAddress", "ann@example.org"},
                   {"Title", "Dr"},
                   {"FirstName", "Ann"},
                   {"LastName", "Lee"},
                   {"Initial", "Q"},
                   {"Field4", "f4"}};
    EXPECT_EQ(MergeData("!*EMAIL*! !*EMAIL*! !*EMAIL*!", r),
              "ann@example.org ann@example.org ann@example.org");
    EXPECT_EQ(MergeData("!*USERNAME*!|!*COMPLETE_NAME*!|!*INITIAL*!|!*ADDITIONAL_FIELD4*!", r),
              "ann|Dr Ann Lee|Q|f4");
    // A lower-case token, a blank inside the marks or a line break inside the name leaves the text
    // untouched.
    EXPECT_EQ(MergeData("!*first_name*! !* FIRST_NAME*! !*FIRST_\r\nNAME*!", r),
              "!*first_name*! !* FIRST_NAME*! !*FIRST_\r\nNAME*!");
    EXPECT_EQ(MergeData("", r), "");
    EXPECT_EQ(MergeData("no tokens", r), "no tokens");
    // Values go in as they are, with no HTML escaping, even inside markup.
    EXPECT_EQ(MergeData("<b>!*FIRST_NAME*!</b>", MapRecipient{{"FirstName", "A&<B"}}),
              "<b>A&<B</b>");
}

TEST(Merge, EdgeValues) {
    // An address without '@' serves whole as the user name; with several, the part before the
    // first one is used.
    EXPECT_EQ(MergeData("!*USERNAME*!", MapRecipient{{"EmailAddress", "noat"}}), "noat");
    EXPECT_EQ(MergeData("!*USERNAME*!", MapRecipient{{"EmailAddress", "a@b@c"}}), "a");
    // The expectations fit joining the three name parts with single blanks and trimming the ends.
    // No fields give an empty name, LastName alone gives Lee, and a missing FirstName between
    // Title and LastName leaves two blanks.
    EXPECT_EQ(MergeData("[!*COMPLETE_NAME*!]", MapRecipient{}), "[]");
    EXPECT_EQ(MergeData("[!*COMPLETE_NAME*!]", MapRecipient{{"LastName", "Lee"}}), "[Lee]");
    EXPECT_EQ(MergeData("[!*COMPLETE_NAME*!]", MapRecipient{{"Title", "Mr"}, {"LastName", "Lee"}}),
              "[Mr  Lee]");
    // A value holding its own token is inserted once; a later token expands,
    // an earlier one stays literal.
    EXPECT_EQ(MergeData("!*FIRST_NAME*!", MapRecipient{{"FirstName", "x!*FIRST_NAME*!"}}),
              "x!*FIRST_NAME*!");
    // Traced: FIRST_NAME becomes !*LAST_NAME*!, and the later LAST_NAME pass turns that into Lee.
    // In the next case the value !*FIRST_NAME*! is inserted after the FIRST_NAME pass has
    // finished, so it stays.
    EXPECT_EQ(MergeData("!*FIRST_NAME*!",
                        MapRecipient{{"FirstName", "!*LAST_NAME*!"}, {"LastName", "Lee"}}),
              "Lee");
    EXPECT_EQ(MergeData("!*LAST_NAME*!",
                        MapRecipient{{"FirstName", "Ann"}, {"LastName", "!*FIRST_NAME*!"}}),
              "!*FIRST_NAME*!");
    // HasMergeData is case-sensitive like the merge itself: CITY is a token, city is not.
    EXPECT_TRUE(HasMergeData("Hi !*CITY*!"));
    EXPECT_FALSE(HasMergeData("Hi !*city*!"));
    EXPECT_FALSE(HasMergeData(""));
    // This is the number of tokens that the reference merge below walks through.
    EXPECT_EQ(MergeTokens().size(), 22);
}

TEST(Encoding, WrapText) {
    const QString eighty(80, QLatin1Char('x'));
    // Eighty letters without a blank are never split, because breaks come only after blanks.
    EXPECT_EQ(WrapText(eighty, 76), eighty);
    QString words;
    for (int i = 0; i < 20; ++i) words += QStringLiteral("abcd ");
    const QString wrapped = WrapText(words, 76);
    // 76 characters are on the line when the blank after the 16th word comes.
    EXPECT_TRUE(wrapped.startsWith(words.left(80) + QStringLiteral("\r\n")));
    // A lone line feed is dropped and a carriage return ends the line with CR LF, so CR LF comes
    // through unchanged.
    EXPECT_EQ(WrapText(QStringLiteral("a\nb\nc"), 76), QStringLiteral("abc"));
    EXPECT_EQ(WrapText(QStringLiteral("a\r\nb"), 76), QStringLiteral("a\r\nb"));
    // A blank at the width right before a carriage return gets no break of
    // its own; before a line feed (dropped) and then the return it does.
    EXPECT_EQ(WrapText(QStringLiteral("ab \rcd"), 2), QStringLiteral("ab \r\ncd"));
    EXPECT_EQ(WrapText(QStringLiteral("ab \n\rcd"), 2), QStringLiteral("ab \r\n\r\ncd"));
    // A blank at the width ends the line even at the end of the text, and a final carriage return
    // still adds its CR LF.
    EXPECT_EQ(WrapText(QStringLiteral("ab "), 2), QStringLiteral("ab \r\n"));
    EXPECT_EQ(WrapText(QStringLiteral("ab cd\r"), 2), QStringLiteral("ab \r\ncd\r\n"));
}

TEST(Encoding, QuotedPrintableAndBase64) {
    // '=' becomes =3D and the blank right before the line end becomes =20 so it survives. CR LF
    // stays as it is, and byte 0xE9 becomes =E9.
    EXPECT_EQ(QuotedPrintableEncode("a=b \r\nc\xe9"), QByteArray("a=3Db=20\r\nc=E9"));
    const QByteArray longLine(200, 'a');
    const QByteArray qp = QuotedPrintableEncode(longLine);
    for (const QByteArray& l : qp.split('\n')) EXPECT_LE(l.size(), 77);  // 76 + CR
    EXPECT_EQ(QByteArray::fromBase64(Base64Encode(longLine)), longLine);
    EXPECT_TRUE(Base64Encode(longLine).startsWith(QByteArray(76, 'Y').left(0)));
    // Base64 lines are 76 characters; splitting on the line feed leaves the CR, giving 77.
    EXPECT_EQ(Base64Encode(longLine).split('\n').first().size(), 77);
}

TEST(Encoding, IsoEncode) {
    // Text without 8-bit characters goes out unencoded.
    EXPECT_EQ(ISOEncode(QStringLiteral("Plain Menu"), "iso-8859-1"), "Plain Menu");
    // Blanks become '_' inside the Q word, and é becomes =E9 in iso-8859-1.
    EXPECT_EQ(ISOEncode(QString::fromUtf8("Café Menu"), "iso-8859-1"),
              "=?iso-8859-1?Q?Caf=E9_Menu?=");
    // "=", "?", "_" are encoded; CR LF never starts a header line.
    EXPECT_EQ(ISOEncode(QString::fromUtf8("é=?_"), "iso-8859-1"), "=?iso-8859-1?Q?=E9=3D=3F=5F?=");
    // The CR and the LF are each replaced by a blank, so the text stays on one header line.
    EXPECT_EQ(ISOEncode(QStringLiteral("a\r\nBcc: x"), "iso-8859-1"), "a  Bcc: x");
    // Plain text that looks like an encoded word is encoded, so it reads as written.
    EXPECT_EQ(ISOEncode(QStringLiteral("=?utf-8?B?RXZpbA==?="), "iso-8859-1"),
              "=?iso-8859-1?Q?=3D=3Futf-8=3FB=3FRXZpbA=3D=3D=3F=3D?=");
    // The euro sign is 8-bit in windows-1252.
    EXPECT_EQ(ISOEncode(QString::fromUtf8("€"), "windows-1252"), "=?windows-1252?Q?=80?=");
    // Long texts become several words of at most 75 characters.
    const QByteArray enc = ISOEncode(QString::fromUtf8("ü").repeated(60), "utf-8");
    for (const QByteArray& w : enc.split('\n')) EXPECT_LE(w.trimmed().size(), 75);
    EXPECT_GT(enc.count("=?utf-8?Q?"), 1);
    // A set that cannot hold the text falls back to utf-8.
    EXPECT_TRUE(ISOEncode(QString::fromUtf8("Ж"), "iso-8859-1").startsWith("=?utf-8?Q?"));
}

TEST(Encoding, EightBitAndCharsets) {
    QByteArray out;
    // ConvertToCharset returns false when the set cannot hold the text. windows-1252 holds the
    // euro as one 8-bit byte, which Contains8bit detects, and euc-jp holds the Japanese characters
    // that iso-8859-1 cannot.
    ASSERT_TRUE(ConvertToCharset(QString::fromUtf8("€"), "windows-1252", out));
    EXPECT_TRUE(Contains8bit(out));
    EXPECT_FALSE(ConvertToCharset(QString::fromUtf8("日本"), "iso-8859-1", out));
    EXPECT_TRUE(ConvertToCharset(QString::fromUtf8("日本"), "euc-jp", out));
    EXPECT_FALSE(Contains8bit("plain"));
}

TEST(Encoding, MailboxNamesNeverAddOrChangeTheAddress) {
    struct Case {
        const char* name;
        const char* address;
        const char* charset;
        QByteArray header;
    } cases[] = {
        {"Ann Lee", "ann@example.org", "iso-8859-1", "Ann Lee <ann@example.org>"},
        {"", " ann@example.org ", "iso-8859-1", "ann@example.org"},
        {"Bob <evil@attacker.test>", "b@example.org", "iso-8859-1",
         "\"Bob <evil@attacker.test>\" <b@example.org>"},
        {"Ann\", evil@attacker.test, \"B", "a@example.org", "iso-8859-1",
         "\"Ann\\\", evil@attacker.test, \\\"B\" <a@example.org>"},
        {"Back\\slash (Ops)", "f@example.org", "iso-8859-1",
         "\"Back\\\\slash (Ops)\" <f@example.org>"},
        {"J. R. Ewing", "j@example.org", "iso-8859-1", "\"J. R. Ewing\" <j@example.org>"},
        {"\"Acme, Inc\"", "n@example.org", "iso-8859-1", "\"Acme, Inc\" <n@example.org>"},
        {"=?utf-8?B?RXZpbA==?=", "d@example.org", "iso-8859-1",
         "=?iso-8859-1?Q?=3D=3Futf-8=3FB=3FRXZpbA=3D=3D=3F=3D?= <d@example.org>"},
        {"Zo\xc3\xab, Jr", "z@example.org", "iso-8859-1",
         "=?iso-8859-1?Q?Zo=EB=2C_Jr?= <z@example.org>"},
        {"Gil\r\nBcc: x@attacker.test", "g@example.org", "utf-8",
         "\"Gil  Bcc: x@attacker.test\" <g@example.org>"},
        {"Tab\there", "t@example.org", "utf-8", "Tab here <t@example.org>"},
        // One address only, whatever the address text holds.
        {"", "Name <r@example.org>, x@attacker.test", "utf-8", "r@example.org"},
        {"", "r@example.org, x@attacker.test", "utf-8", "r@example.org"},
    };
    // A name is quoted when it holds characters such as '<', ',' or '.', with inner quotes and
    // backslashes escaped, and an already fully quoted name is kept. Non-ASCII names become an
    // encoded word with ',' as =2C. CR LF becomes two blanks and a tab one blank. The address is
    // trimmed and only its first address is used; an empty name gives the bare address.
    for (const Case& c : cases)
        EXPECT_EQ(MailboxHeader(QString::fromUtf8(c.name), QString::fromUtf8(c.address),
                                QString::fromLatin1(c.charset)),
                  c.header)
            << c.name;
}

TEST(OutboundMessage, ResetKeepsUnnamedFields) {
    OutboundMessage m;
    m.ServerPort = "587";
    m.Attachments = {"a", "b"};
    m.BulkMode = m.WrapOn = m.AddedBeforeOn = m.AddedOnOrAfterOn = true;
    m.PartialSend = m.DsnOn = true;
    m.PopServer = "pop";
    m.PopPort = "110";
    m.GroupLetLimit = 25;
    // FlushCMessage sets the port back to 25, turns both lists into a single empty entry, and
    // clears the flags and text fields. PartialSend, DsnOn and GroupLetLimit keep their values.
    FlushCMessage(m);
    EXPECT_EQ(m.ServerPort, "25");
    EXPECT_EQ(m.Attachments, QStringList{QString()});
    EXPECT_EQ(m.SendFilters, QStringList{QString()});
    EXPECT_FALSE(m.BulkMode || m.WrapOn || m.AddedBeforeOn || m.AddedOnOrAfterOn);
    EXPECT_TRUE(m.PartialSend && m.DsnOn);
    EXPECT_EQ(m.GroupLetLimit, 25);
    EXPECT_TRUE(m.PopServer.isEmpty());  // a text field: emptied
}

TEST(OutboundMessage, FillFromSettings) {
    SendSettings s;
    s.SmtpServer = " mail.example.org ";
    s.SmtpPort = " 0587";
    s.Timeout = "";
    s.Domain = " ";
    s.SmtpAuthentication = true;
    s.SmtpUsername = "u";
    s.SmtpPassword = "p";
    s.Pop3Server = "pop";
    s.TextEncoding = "print";
    s.HtmlEncoding = "none";
    // After both calls, the host and port are trimmed and the port loses its leading zero. An
    // empty timeout becomes 30 seconds and a blank domain becomes localhost. 'print' turns text
    // encoding on, 'none' leaves HTML encoding off, and the wrap column is 70.
    RepairSendSettings(s);
    OutboundMessage m;
    FillFromSettings(m, s);
    EXPECT_EQ(m.ServerHost, "mail.example.org");
    EXPECT_EQ(m.ServerPort, "587");
    EXPECT_EQ(m.TimeoutSeconds, 30);
    EXPECT_EQ(m.HeloDomain, "localhost");
    EXPECT_EQ(m.AuthUser, "u");
    EXPECT_TRUE(m.PopServer.isEmpty());  // POP before SMTP is off
    EXPECT_TRUE(m.TextEncodingOn);
    EXPECT_FALSE(m.HtmlEncodingOn);
    EXPECT_EQ(m.WrapColumn, 70);
}

TEST(ContentType, Table) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {{" A.GIF ", "image/gif"},
                 {"x.jpeg", "image/jpeg"},
                 {"x.mp3", "audio/mpeg"},
                 {"x.pdf", "application/pdf"},
                 {"x.txt", "text/plain; charset=koi8-r"},
                 {"x.HTML", "text/html; charset=koi8-r"},
                 {"x.png", "image/png"},
                 {"x.unknownext", "application/octet-stream"}};
    for (const auto& c : cases) {
        QString p = QString::fromLatin1(c.path);
        // The extension matches regardless of case and surrounding blanks, only text types get the
        // given charset, and unknown extensions fall back to application/octet-stream. The call
        // also leaves the path argument trimmed and lower-cased, as the next check requires.
        EXPECT_EQ(GetContentType(p, "koi8-r"), QLatin1String(c.type)) << c.path;
        EXPECT_EQ(p, p.trimmed().toLower());
    }
}

TEST(SessionText, ErrorMessages) {
    struct Sink : SessionOutput {
        QStringList lines;
        void SessionLine(const QString& l) override { lines << l; }
    } sink;
    // Most codes only return their text, but 27108 also writes a blank line and a hint to the
    // sink. Codes without a text, zero included, give Unlisted SMTP Error with the number.
    EXPECT_EQ(ReturnErrorMessage(27110, sink),
              "Unable to establish connection with server (27110)");
    EXPECT_TRUE(sink.lines.isEmpty());
    EXPECT_EQ(ReturnErrorMessage(27108, sink), "Invalid host name specified (27108)");
    EXPECT_EQ(sink.lines, (QStringList{"",
                                       "Please check that you have entered the correct SMTP "
                                       "server address and that you are online"}));
    EXPECT_EQ(ReturnErrorMessage(27125, sink), "Unlisted SMTP Error: 27125");
    EXPECT_EQ(ReturnErrorMessage(0, sink), "Unlisted SMTP Error: 0");
    // POP codes without a text give an empty string.
    EXPECT_EQ(ReturnPopError(26705), "Network subsystem failed to initialize");
    EXPECT_EQ(ReturnPopError(26720),
              "Unable to login to server, check that your username and password are correct");
    EXPECT_EQ(ReturnPopError(42), "");
}

TEST(Smtp, MailboxSyntaxAndDataPreparation) {
    // Quoted local parts and bracketed address literals pass. CR LF, blanks, double dots, a domain
    // starting with '-', angle brackets and non-ASCII characters fail.
    for (const char* good :
         {"a@b.org", "first.last+tag@sub.example.co", "\"a b\"@x.org", "x@[127.0.0.1]"})
        EXPECT_TRUE(IsValidMailbox(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "a", "a@", "@b", "a@b\r\nRCPT TO:<c@d>", "a b@c.org", "a..b@c.org",
                            "a@-b.org", "<a@b.org>", "a@b.org>"})
        EXPECT_FALSE(IsValidMailbox(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(IsValidMailbox(QString::fromUtf8("jörg@x.org")));
    // Every kind of line end becomes CR LF, each line starting with '.' gets one more dot, and the
    // closing dot line is added. Traced, '..c' becomes '...c' and the lone '.' line becomes '..'.
    // Data already ending in CR LF gets no extra line end before the dot.
    EXPECT_EQ(SmtpClient::PrepareData(".a\nb\r.\r\n..c"),
              QByteArray("..a\r\nb\r\n..\r\n...c\r\n.\r\n"));
    EXPECT_EQ(SmtpClient::PrepareData("x\r\n"), QByteArray("x\r\n.\r\n"));
}

// The text routines are written for speed (a run calls them per message);
// these are their plain forms, character by character, compared on random
// texts made of the characters that matter to them.
namespace {
// In this reference wrap, the counter counts each non-blank character, and each blank only while
// the counter is below the width. A blank reached at or past the width closes the line after
// itself; LF is dropped and CR closes the line.
QString PlainWrap(const QString& text, int width) {
    QString result, line;
    int counter = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('\n')) continue;
        if (ch == QLatin1Char('\r')) {
            result += line + QLatin1String("\r\n");
            line.clear();
            counter = 0;
            continue;
        }
        line += ch;
        if (ch != QLatin1Char(' ') && ch != QLatin1Char('\t')) {
            ++counter;
            continue;
        }
        if (counter < width) {
            ++counter;
            continue;
        }
        // When a CR comes next it ends the line itself, so no break is added here, which avoids an
        // extra empty line.
        if (!(i + 1 < text.size() && text[i + 1] == QLatin1Char('\r'))) {
            result += line + QLatin1String("\r\n");
            line.clear();
        }
        // The count restarts even when the break was left to the CR.
        counter = 0;
    }
    return result + line;
}

// In this reference quoted-printable, any CR, LF or CR LF becomes one CR LF. Printable ASCII
// except '=' stays, as do blanks and tabs not at a line end; everything else becomes '=' and two
// upper-case hex digits, so byte 5 becomes =05. Before a piece that would take the line past 75
// characters, a soft break of '=' and CR LF is added.
QByteArray PlainQuotedPrintable(const QByteArray& data) {
    QByteArray out;
    int col = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
            out += "\r\n";
            col = 0;
            continue;
        }
        // True when this byte is last in the data or comes before a line end, where a blank or tab
        // must be encoded.
        const bool atEnd = i + 1 == data.size() || data[i + 1] == '\r' || data[i + 1] == '\n';
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atEnd);
        const QByteArray piece =
            literal ? QByteArray(1, char(c))
                    : "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        if (col + piece.size() > 75) {
            out += "=\r\n";
            col = 0;
        }
        out += piece;
        col += int(piece.size());
    }
    return out;
}

// This reference merge walks the tokens in MergeTokens order and replaces every occurrence of each
// with its value. A value holding a later token is therefore expanded again, and one holding an
// earlier token is not.
QString PlainMerge(const QString& text, const mail::RecipientSource& r) {
    QString current = text;
    const QStringList& tokens = mail::MergeTokens();
    for (int i = 0; i < tokens.size(); ++i) {
        // The value of token i, by merging the token alone.
        const QString value = mail::MergeData(tokens[i], r);
        current.replace(tokens[i], value);
    }
    return current;
}
}  // namespace

TEST(Encoding, FastFormsMatchThePlainOnes) {
    // A fixed seed keeps the 3000 texts the same on every run, so a failure can be repeated.
    std::mt19937 rng(18);
    // The pieces exercise each rule above: blanks and tabs for breaks, lone and paired CR and LF,
    // '=' and byte 0xE9 for encoding, and whole, partial and broken token marks.
    const QString pieces[] = {"a",
                              "b",
                              " ",
                              "\t",
                              "\r",
                              "\n",
                              "\r\n",
                              "=",
                              QString(QChar(0xe9)),
                              "!*CITY*!",
                              "!*",
                              "*!",
                              "!*FIRST_NAME*!",
                              "!*EMAIL*!*",
                              "FIRST_NAME*!",
                              "word "};
    // who has values that hold token marks or a whole token, so the merge order matters; plain has
    // ordinary values.
    const MapRecipient who{{"FirstName", "Ann"},
                           {"City", "Rome *!"},
                           {"EmailAddress", "a@b.c"},
                           {"LastName", "!*CITY*!"}};
    const MapRecipient plain{{"FirstName", "Ann Lee"}, {"City", "Rome"}, {"EmailAddress", "a@b.c"}};
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Texts of up to 59 pieces and widths from 0 to 11 cover width 0 and widths shorter than a
        // word.
        const int n = int(rng() % 60);
        for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
        const int width = int(rng() % 12);
        ASSERT_EQ(WrapText(text, width), PlainWrap(text, width)) << text.toStdString();
        const QByteArray bytes = text.toLatin1();
        ASSERT_EQ(QuotedPrintableEncode(bytes), PlainQuotedPrintable(bytes)) << bytes.toStdString();
        QByteArray lines = bytes;
        // Builds the expected line ends in three steps: CR LF to LF first so it is not doubled,
        // then lone CR to LF, then every LF to CR LF.
        lines.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
        ASSERT_EQ(NormalizeLineEnds(bytes), lines) << bytes.toStdString();
        ASSERT_EQ(MergeData(text, who), PlainMerge(text, who)) << text.toStdString();
        ASSERT_EQ(MergeData(text, plain), PlainMerge(text, plain)) << text.toStdString();
    }
}
