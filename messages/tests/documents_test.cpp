// Message documents, the archive and the printout's layout, as tables of cases.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include "testkit/ScratchFolder.h"

#include "messages/Archive.h"
#include "messages/Attachments.h"
#include "messages/Document.h"
#include "messages/PrintLayout.h"

using namespace messages;

// Lets GoogleTest print a failing QString comparison as quoted UTF-8 text. The draft test declares
// this same function rather than defining its own.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QDateTime kWhen(QDate(2026, 3, 14), QTime(9, 26, 53));

// Builds a message from only the parts a case varies. Priority and group default to 1 and
// "Friends", so most cases stay one line long.
MessageContent Content(const QString& subject, const QString& body,
                       const QStringList& attachments = {}, const QString& html = {},
                       int priority = 1, const QString& group = QStringLiteral("Friends")) {
    MessageContent c;
    c.subject = subject;
    c.body = body;
    c.attachments = attachments;
    c.htmlFile = html;
    c.priority = priority;
    c.group = group;
    return c;
}

MessageContent RoundTrip(const MessageContent& c) {
    const ParsedMessage p = ParseDocument(DocumentBytes(FormatDocument(c, kWhen, false)));
    MessageContent back;
    back.subject = p.subject.value_or(QStringLiteral("<none>"));
    back.group = p.group.value_or(QStringLiteral("<none>"));
    back.priority = p.priority.value_or(-1);
    back.htmlFile = p.htmlFile.value_or(QStringLiteral("<none>"));
    back.attachments = p.attachments.value_or(QStringList{QStringLiteral("<none>")});
    back.body = p.body.value_or(QStringLiteral("<none>"));
    return back;
}

}  // namespace

// Each case must come back unchanged. Most aim at the parser's key search: key words inside the
// subject, body lines that begin like keys, and commas inside attachment paths. The list of paths
// therefore cannot be split on every comma.
TEST(MessagesDocument, SavedAndReadBackGivesTheSameContent) {
    const struct {
        const char* what;
        MessageContent content;
    } cases[] = {
        {"empty items", Content({}, QStringLiteral("Just a body"), {}, {}, 1, {})},
        {"everything", Content(QStringLiteral("Spring news"),
                               QStringLiteral("Dear !*FIRST_NAME*!,\nline two\n\nbye"),
                               {QStringLiteral("/home/u/a.pdf"), QStringLiteral("/home/u/b c.txt")},
                               QStringLiteral("/home/u/news.html"), 0)},
        {"commas in attachment paths",
         Content(QStringLiteral("s"), QStringLiteral("b"),
                 {QStringLiteral("/home/u/Smith, John.pdf"), QStringLiteral("/tmp/a,b,c.txt"),
                  QStringLiteral("/tmp/plain.txt")})},
        {"subject holding key words",
         Content(QStringLiteral("HTML: x ALTMESSAGE: y MESSAGE: z"), QStringLiteral("body"))},
        {"body starting with SUBJECT",
         Content(QStringLiteral("Real subject"),
                 QStringLiteral("SUBJECT: fake\nGROUP: fake\nHTML: /x"))},
        {"body holding ALTMESSAGE at a line start",
         Content(QStringLiteral("s"), QStringLiteral("one\nALTMESSAGE: two\nMESSAGE: three"))},
        {"body ending in line breaks", Content(QStringLiteral("s"), QStringLiteral("text\n\n"))},
        {"empty body", Content(QStringLiteral("s"), QString())},
        {"low priority, unicode",
         Content(QStringLiteral("Grüße – ☃"), QStringLiteral("Ünïcödé ✓"), {}, {}, 2)},
        {"no groups", Content(QStringLiteral("s"), QStringLiteral("b"), {}, {}, 1,
                              QString::fromLatin1(kNoGroups))},
    };
    // The case's description goes to the failure message, so a failing entry in the table names
    // itself.
    for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.content), c.content) << c.what;
}

// With true as the third argument, the document begins with four ';' comment lines. Every line
// ends in CR LF, and the body's "a\nb" is written as "a\r\nb". The body appears twice, after
// MESSAGE: and after ALTMESSAGE:, with no line break before ALTMESSAGE. The file ends in an empty
// line.
TEST(MessagesDocument, BytesFollowTheLayout) {
    const QByteArray b = DocumentBytes(FormatDocument(
        Content(QStringLiteral("Hi"), QStringLiteral("a\nb"),
                {QStringLiteral("/x"), QStringLiteral("/y")}, QStringLiteral("/h.html"), 2),
        kWhen, true));
    // The date text comes from the same function the writer uses, so only its placement is checked
    // here, not its format.
    const QString date = DocumentDateText(kWhen);
    const QByteArray expected =
        "; \r\n; Corvane Flockpost Message\r\n; Date Sent: " + date.toUtf8() +
        "\r\n;\r\nATTACHMENTS: /x,/y\r\nGROUP: Friends\r\nDATE: " + date.toUtf8() +
        "\r\nSUBJECT: Hi\r\nPRIORITY: 2\r\nHTML: /h.html\r\n"
        "MESSAGE: a\r\nbALTMESSAGE: a\r\nb\r\n\r\n";
    EXPECT_EQ(b, expected);
    // The written date text must parse back to the very same moment.
    EXPECT_EQ(ParseDocumentDate(date), kWhen);
}

// Bytes that FormatDocument would not write, such as older or damaged files. A nullopt expectation
// means the item must be reported missing, not empty.
TEST(MessagesDocument, ReadingDocumentsOfOtherShapes) {
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<QString> subject, body;
        std::optional<int> priority;
        // An empty ATTACHMENTS value gives an empty list, not a missing item. In the Windows case
        // the comma inside "x,y.txt" stays part of the name, so the line yields two paths and not
        // three. The garbage case passes its length because its first byte is NUL; without the
        // length the array would be empty.
        std::optional<QStringList> attachments;
    } cases[] = {
        {"earlier release: MESSAGE without ALTMESSAGE",
         "SUBJECT: Old\r\nPRIORITY: 0\r\nMESSAGE: old body\r\n", QStringLiteral("Old"),
         QStringLiteral("old body"), 0, std::nullopt},
        {"empty priority leaves it unset", "SUBJECT: s\r\nPRIORITY: \r\nMESSAGE: b",
         QStringLiteral("s"), QStringLiteral("b"), std::nullopt, std::nullopt},
        {"priority rounded", "PRIORITY: 1.6\r\n", std::nullopt, std::nullopt, 2, std::nullopt},
        {"key without a line end is missing", "SUBJECT: no end", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"keys only at line starts", "X-SUBJECT: no\r\nSUBJECT: yes\r\n", QStringLiteral("yes"),
         std::nullopt, std::nullopt, std::nullopt},
        {"no attachments", "ATTACHMENTS: \r\n", std::nullopt, std::nullopt, std::nullopt,
         QStringList()},
        {"Windows paths of an earlier release", "ATTACHMENTS: C:\\a\\x,y.txt,C:\\b.doc\r\n",
         std::nullopt, std::nullopt, std::nullopt,
         QStringList{QStringLiteral("C:\\a\\x,y.txt"), QStringLiteral("C:\\b.doc")}},
        {"damaged: binary garbage", QByteArray("\x00\xff\xfe MESSAGE\x01SUBJECT:", 20),
         std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"empty file", QByteArray(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Only subject, body, priority and attachments are compared; the other items of
        // ParsedMessage are not checked by these cases.
        const ParsedMessage p = ParseDocument(c.bytes);
        EXPECT_EQ(p.subject, c.subject) << c.what;
        EXPECT_EQ(p.body, c.body) << c.what;
        EXPECT_EQ(p.priority, c.priority) << c.what;
        EXPECT_EQ(p.attachments, c.attachments) << c.what;
    }
}

TEST(MessagesDocument, WritesReplaceTheFileWholeAndFailuresKeepTheOldOne) {
    testkit::ScratchFolder dir;
    const QString path = dir.Path(QStringLiteral("m.fkx"));
    QString error;
    ASSERT_TRUE(WriteDocument(path, QStringLiteral("first"), &error)) << error.toStdString();
    ASSERT_TRUE(WriteDocument(path, QStringLiteral("second"), &error));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Only the second text, plus the CR LF the writer appends, is left. The second write replaced
    // the file rather than adding to it.
    EXPECT_EQ(f.readAll(), QByteArray("second\r\n"));
    f.close();
    // A folder that refuses new files: the write fails, the document stays.
    QFile::setPermissions(dir.Dir(), QFile::ReadOwner | QFile::ExeOwner);
    const bool refused = !WriteDocument(path, QStringLiteral("third"), &error);
    // Write access comes back before any ASSERT can end the test, so the scratch folder can still
    // be removed.
    QFile::setPermissions(dir.Dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The root user passes directory permission checks, so the refusal is only required of other
    // users.
    if (::geteuid() != 0) {
        EXPECT_TRUE(refused);
        EXPECT_FALSE(error.isEmpty());
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // When the write was refused, the earlier content must be intact. As root the write may have
    // succeeded, and then nothing is claimed.
    if (refused) {
        EXPECT_EQ(f.readAll(), QByteArray("second\r\n"));
    }
    // Exactly one file is left whatever happened, so a write leaves no second file behind in the
    // folder.
    EXPECT_EQ(QDir(dir.Dir()).entryList(QDir::Files), QStringList{QStringLiteral("m.fkx")});
}

// Despite its name, the function returns the lowest unused number in the sent folder, zero-padded
// to nine digits with the .fkm ending.
TEST(MessagesArchive, NewNamesFillGapsFirst) {
    testkit::ScratchFolder dir;
    const QString folder = dir.Dir() + QLatin1Char('/');
    const QString sent = SentMessagesFolder(folder, true);
    EXPECT_EQ(GetRandomFileName(folder), sent + QStringLiteral("i000000000.fkm"));
    for (const char* n : {"i000000000.fkm", "i000000002.fkm"}) {
        QFile f(sent + QLatin1String(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(GetRandomFileName(folder), sent + QStringLiteral("i000000001.fkm"));
    QFile f(sent + QStringLiteral("i000000001.fkm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(GetRandomFileName(folder), sent + QStringLiteral("i000000003.fkm"));
}

TEST(MessagesArchive, ListEntriesAndTheirOrder) {
    testkit::ScratchFolder dir;
    const QString folder = dir.Dir() + QLatin1Char('/');
    const QString sent = SentMessagesFolder(folder, true);
    // The listing measures ages from `now`, three days after kWhen. The old message's sortKey of
    // 72 is those 3 × 24 hours, and the new one, written 7200 s before now, gets 2.
    const QDateTime now = kWhen.addDays(3);
    auto write = [&](const char* name, const MessageContent& c, const QDateTime& when) {
        ASSERT_TRUE(
            WriteDocument(sent + QLatin1String(name), FormatDocument(c, when, true), nullptr));
    };
    write("i000000000.fkm", Content(QStringLiteral("Old one"), QString(120, QLatin1Char('x'))),
          kWhen);
    write("i000000001.fkm",
          Content(QStringLiteral("New one"), QStringLiteral("short"), {QStringLiteral("/a.pdf")},
                  {}, 1, QStringLiteral("Clients")),
          now.addSecs(-7200));
    // A file with the archive's name but unreadable content. notes.txt has another ending;
    // ArchiveFiles skips it, which is why three entries are expected.
    QFile junk(sent + QStringLiteral("i000000002.fkm"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("\x01\x02 not a document");
    junk.close();
    QFile other(sent + QStringLiteral("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));

    QList<SentEntry> entries;
    for (const QString& p : ArchiveFiles(folder)) entries << ParseMessageHeader(p, now);
    ASSERT_EQ(entries.size(), 3);
    // Entries end up with the smaller sortKey first (2 before 72), and the entry without a key
    // comes last.
    SortSentEntries(entries);
    EXPECT_EQ(entries[0].subject, QStringLiteral("New one"));
    EXPECT_EQ(entries[0].group, QStringLiteral("Clients"));
    EXPECT_EQ(entries[0].sortKey, 2);
    EXPECT_TRUE(entries[0].hasAttachments);
    EXPECT_FALSE(entries[0].sent.isEmpty());
    EXPECT_EQ(entries[1].subject, QStringLiteral("Old one"));
    EXPECT_EQ(entries[1].sortKey, 72);
    EXPECT_FALSE(entries[1].hasAttachments);
    EXPECT_EQ(entries[1].preview, QString(100, QLatin1Char('x')));
    // The damaged file still has an entry, so it can be deleted from the list.
    EXPECT_EQ(entries[2].path, sent + QStringLiteral("i000000002.fkm"));
    // The unreadable file has no sortKey at all, which is what puts it after the dated entries.
    EXPECT_FALSE(entries[2].sortKey.has_value());
}

// Below 1024 the size is shown in bytes; above, in KB or MB with at most two decimals. For example
// 1100 / 1024 = 1.074… gives "1.07", and a whole number keeps its dot, as in "2. KB".
TEST(MessagesAttachments, SizesAsTheChooserShowsThem) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {{0, "0 bytes"},         {500, "500 bytes"},
                 {1023, "1023 bytes"},   {1536, "1.5 KB"},
                 {2048, "2. KB"},        {1100, "1.07 KB"},
                 {1024 * 1024, "1. MB"}, {1024 * 1024 * 5 / 2, "2.5 MB"}};
    for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), QLatin1String(c.text)) << c.bytes;
    // Only the file name is shown, two spaces, then the size in parentheses.
    EXPECT_EQ(AttachmentEntryText(QStringLiteral("/a/b/report.pdf"), 1536),
              QStringLiteral("report.pdf  (1.5 KB)"));
}

TEST(MessagesPrintLayout, LinesHeaderAndPages) {
    const QStringList lines = PrintLines(QStringLiteral("Friends"), QStringLiteral("Hello"),
                                         QStringLiteral("one\ntwo"), {QStringLiteral("/a.pdf")});
    // The fixed frame of a printout: two blank lines, group, subject and two blank lines. Then the
    // body one line per text line, a blank line, and the attachments heading followed by each
    // path.
    EXPECT_EQ(lines, (QStringList{"", "", "To Group: Friends", "Subject: Hello", "", "", "one",
                                  "two", "", "Attachments: ", "/a.pdf"}));
    // A 95-character subject is cut to 85 characters and followed by four dots. An empty subject
    // drops the separator, so the header begins with the name.
    EXPECT_EQ(PageHeaderText(QString(95, QLatin1Char('s')), QStringLiteral("0.1.0"), 3),
              QString(85, QLatin1Char('s')) +
                  QStringLiteral(".... -:- Corvane Flockpost 0.1.0 -:- Page 3"));
    EXPECT_EQ(PageHeaderText(QString(), QStringLiteral("0.1.0"), 1),
              QStringLiteral("Corvane Flockpost 0.1.0 -:- Page 1"));
    QStringList many;
    for (int i = 0; i < 200; ++i) many << QString::number(i);
    // 200 lines fill a first page of 57 lines, two pages of 58 each, and leave 27 for the last
    // page.
    const QList<QStringList> pages = Paginate(many);
    ASSERT_EQ(pages.size(), 4);
    EXPECT_EQ(pages[0].size(), 57);
    EXPECT_EQ(pages[1].size(), 58);
    EXPECT_EQ(pages[2].size(), 58);
    EXPECT_EQ(pages[3].size(), 200 - 57 - 58 - 58);
    // A body line longer than 105 characters is wrapped at a blank.
    const QStringList wrapped = PrintLines({}, {}, QStringLiteral("word ").repeated(30), {});
    // 30 × "word " is 150 characters, which wraps into 2 body lines. Add the 6 fixed lines before
    // the body and the blank after it, with no attachment lines since the list is empty.
    EXPECT_EQ(wrapped.size(), 6 + 2 + 1);
}
