// The import run on real group tables in a temporary program folder: the
// counters, the records written and the review file's exact lines.
#include <gtest/gtest.h>

#include <QLocale>

#include "ForeignLock.h"
#include "TestFolder.h"
#include "transfer/importer/ImportRun.h"

using namespace transfer::importer;

namespace {

// Records statuses, messages with their icons and whether DuplicatesOff was called, and counts
// Pump calls, passing the count to onPump so a test can act mid-run.
struct Recorder : ImportObserver {
    QStringList statuses;
    std::vector<std::pair<MessageIcon, QString>> messages;
    bool dimmed = false;
    int pumps = 0;
    std::function<void(int)> onPump;
    void Status(const QString& t) override { statuses << t; }
    void Message(MessageIcon i, const QString& t) override { messages.emplace_back(i, t); }
    void DuplicatesOff() override { dimmed = true; }
    void Pump(const ImportCounters&, qint64, qint64) override {
        ++pumps;
        if (onPump) onPump(pumps);
    }
};

// A fixed clock makes DateAdded and the review's "# Date" line predictable; Stamp formats the date
// as the review is expected to.
const QDateTime kNow(QDate(2026, 3, 4), QTime(5, 6, 7));

QString Stamp() {
    return QLocale::system().toString(kNow, QLocale::ShortFormat);
}

// matchUp gives, for each target slot in order, the 1-based source field or 0 for none; the tests
// use slot 0 for the address, 1 for the full name, 2 for the title, 3 for the first name, 6 for
// Address1 and 8 for City.
ImportSettings Delimited(const QString& path, int fields, std::initializer_list<int> matchUp) {
    ImportSettings s;
    s.filePath = path;
    s.fieldCount = fields;
    s.group = QStringLiteral("Friends");
    int i = 0;
    for (int m : matchUp) s.matchUp[size_t(i++)] = m;
    return s;
}

struct Outcome {
    RunEnd end;
    ImportCounters counters;
    QStringList review;
    Recorder rec;
};

// Runs with the fixed clock after the optional setup hook, then reads the review file back.
Outcome RunImport(transfer::importer::testing::TestFolder& t, const ImportSettings& s,
                  std::function<void(ImportRun&, Recorder&)> setup = {}) {
    Outcome o;
    ImportRun run(s, t.Path(), o.rec);
    run.SetClock([] { return kNow; });
    if (setup) setup(run, o.rec);
    o.end = run.Run();
    o.counters = run.Counters();
    const QString text = QString::fromUtf8(t.Read(QString::fromLatin1(kReviewFileName)));
    o.review = text.split(QStringLiteral("\r\n"));
    // Splitting "a\r\nb\r\n" on CRLF leaves a trailing empty piece, which is dropped.
    if (!o.review.isEmpty() && o.review.last().isEmpty()) o.review.removeLast();
    return o;
}

ImportCounters Counts(qint64 a, qint64 d, qint64 ig, qint64 il) {
    return {a, d, ig, il};
}

}  // namespace

// The last record ends in a bare LF and is still read.
TEST(ImportRun, DelimitedFileWithEveryKindOfRejection) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"), {QStringLiteral("Old@Example.com")});
    const QString in = t.Write(
        QStringLiteral("in.csv"),
        "ann@example.com,Ann Smith,Leeds\r\n"
        "no delimiter line\r\n"
        "bob-at-example.com,Bob,York\r\n"
        "c@d,Cee,York\r\n"
        "ANN@example.com,Ann Again,Leeds\r\n"
        "old@example.com,Old,Leeds\r\n"
        "dan@example.com,Dan,Paris\r\n"
        "\"eve@example.com\",\"Eve, Q\",Leeds\r\n"
        "has space@example.com,Gap,Leeds\r\n"
        "x123456789x123456789x123456789x123456789x123456789x123456789x123456789@toolong.com,"
        "Long,Leeds\n");
    ImportSettings s = Delimited(in, 3, {1, 2, 0, 0, 0, 0, 0, 0, 3});
    s.filters = {QStringLiteral("IGNORE where 'City' Equals 'Paris'")};
    const Outcome o = RunImport(t, s);
    EXPECT_EQ(o.end, RunEnd::Completed);
    EXPECT_EQ(o.counters, Counts(2, 2, 1, 5));
    const QStringList want = {
        QStringLiteral("# Importing :") + in,
        QStringLiteral("# To :Friends"),
        QStringLiteral("# Type: Delimited"),
        QStringLiteral("# Delimiter: COMMA"),
        QStringLiteral("# Expected Field layout :Field 1, Field 2, Field 3"),
        QString(),
        QStringLiteral("# Date :") + Stamp(),
        QStringLiteral(" "),
        QStringLiteral("** Delimiter Missing **: no delimiter line"),
        QString(),
        QStringLiteral("** Illegal Email Address: bob-at-example.com"),
        QStringLiteral("** Complete Record: bob-at-example.com,Bob,York"),
        QString(),
        QStringLiteral("** Illegal Email Address: c@d"),
        QStringLiteral("** Complete Record: c@d,Cee,York"),
        QString(),
        QStringLiteral("** Duplicate Email Address: ANN@example.com"),
        QStringLiteral("** Complete Record: ANN@example.com,Ann Again,Leeds"),
        QString(),
        QStringLiteral("** Duplicate Email Address: old@example.com"),
        QStringLiteral("** Complete Record: old@example.com,Old,Leeds"),
        QString(),
        QStringLiteral("** Filtered Email Address: dan@example.com"),
        QStringLiteral("** Complete Record: dan@example.com,Dan,Paris"),
        QString(),
        QStringLiteral("** Illegal Email Address: has space@example.com"),
        QStringLiteral("** Complete Record: has space@example.com,Gap,Leeds"),
        QString(),
        QStringLiteral("** Illegal Email Address: x123456789x123456789x123456789x123456789"
                       "x123456789x123456789x123456789@toolong.com"),
        QStringLiteral("** Complete Record: x123456789x123456789x123456789x123456789x123456789"
                       "x123456789x123456789@toolong.com,Long,Leeds"),
        QString(),
    };
    EXPECT_EQ(o.review, want);
    const auto rows = t.Records(QStringLiteral("Friends"),
                                {"EmailAddress", "FirstName", "LastName", "City", "DateAdded"});
    ASSERT_EQ(rows.size(), 3u);
    // The group's existing row comes first; the full name "Ann Smith" is split into first and last
    // names.
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{"ann@example.com", "Ann", "Smith", "Leeds", "2026-03-04"}));
    // A quoted name holding the delimiter stays whole and is split by SplitName.
    EXPECT_EQ(rows[2],
              (std::vector<std::string>{"eve@example.com", "Eve,", "Q", "Leeds", "2026-03-04"}));
}

// With the check off, both copies go in, even though one matches the group's existing row; the
// observer is told, and an extra header line pushes the delimiter line, shown as ";", down one.
TEST(ImportRun, WithoutTheDuplicateCheckEveryCopyIsAdded) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"), {QStringLiteral("a@example.com")});
    const QString in = t.Write(QStringLiteral("in.txt"), "a@example.com;x\r\nA@EXAMPLE.COM;y\r\n");
    ImportSettings s = Delimited(in, 2, {1});
    s.delimiter = transfer::Delimiter::Semicolon;
    s.checkDuplicates = false;
    const Outcome o = RunImport(t, s);
    EXPECT_EQ(o.counters, Counts(2, 0, 0, 0));
    EXPECT_TRUE(o.rec.dimmed);
    ASSERT_GE(o.review.size(), 5);
    EXPECT_EQ(o.review[3], QStringLiteral("# Import Data not checked for Duplicates"));
    EXPECT_EQ(o.review[4], QStringLiteral("# Delimiter: ;"));
    EXPECT_EQ(o.review[5], QStringLiteral("# Expected Field layout :Field 1"));
    EXPECT_EQ(t.Records(QStringLiteral("Friends"), {"EmailAddress"}).size(), 3u);
}

TEST(ImportRun, FullNameReplacesTheSeparateNameFields) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"));
    const QString in =
        t.Write(QStringLiteral("in.tsv"),
                "Mr John A Smith\tz@example.com\tSir\tJ\n\tw@example.com\tMs\tKay\n");
    // Email 2, full name 1, title 3, first name 4.
    ImportSettings s = Delimited(in, 4, {2, 1, 3, 4});
    s.delimiter = transfer::Delimiter::Tab;
    const Outcome o = RunImport(t, s);
    EXPECT_EQ(o.counters, Counts(2, 0, 0, 0));
    const auto rows =
        t.Records(QStringLiteral("Friends"), {"Title", "FirstName", "Initial", "LastName"});
    // "Mr John A Smith" supplies all four parts, overriding "Sir" and "J"; an empty full name
    // leaves Ms and Kay from their own fields.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Mr", "John", "A", "Smith"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Ms", "Kay", "", ""}));
}

TEST(ImportRun, AddressExtractionAcrossBlocksAndItsReviewEntries) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"));
    // The first address straddles the 64,000-byte block boundary.
    QByteArray text(63990, ' ');
    text +=
        "carol.jones@example.org then j@x.com, CAROL.JONES@example.org and "
        "drop@spam.example.com also ok+1@mail.example.net.";
    const QString in = t.Write(QStringLiteral("log.txt"), text);
    ImportSettings s;
    s.filePath = in;
    s.delimited = false;
    s.group = QStringLiteral("Friends");
    s.filters = {QStringLiteral("IGNORE where 'Email Address' Contains 'spam'")};
    const Outcome o = RunImport(t, s);
    EXPECT_EQ(o.end, RunEnd::Completed);
    EXPECT_EQ(o.counters, Counts(2, 1, 1, 1));
    // In address-only mode an illegal address has no record line, while duplicates and filtered
    // addresses get an empty one; the header has an empty Type and no delimiter or layout lines.
    const QStringList want = {
        QStringLiteral("# Importing :") + in,
        QStringLiteral("# To :Friends"),
        QStringLiteral("# Type:"),
        QStringLiteral("# Importing Email Address Only"),
        QString(),
        QStringLiteral("# Date :") + Stamp(),
        QStringLiteral(" "),
        QStringLiteral("** Illegal Email Address: j@x.com"),
        QStringLiteral("** Duplicate Email Address: CAROL.JONES@example.org"),
        QStringLiteral("** Complete Record: "),
        QString(),
        QStringLiteral("** Filtered Email Address: drop@spam.example.com"),
        QStringLiteral("** Complete Record: "),
        QString(),
    };
    EXPECT_EQ(o.review, want);
    const auto rows = t.Records(QStringLiteral("Friends"), {"EmailAddress"});
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"carol.jones@example.org"},
                                                           {"ok+1@mail.example.net"}}));
}

// Lines end with a lone CR, then CRLF, then nothing at all; each of the three is imported.
TEST(ImportRun, ClipboardLastLineWithoutALineBreakIsImported) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"));
    ImportSettings s = Delimited({}, 2, {1, 2});
    s.source = ImportSettings::Source::Clipboard;
    s.clipboardText = QStringLiteral("a@example.com,Al\rb@example.com,Bo\r\nc@example.com,Cy");
    const Outcome o = RunImport(t, s);
    EXPECT_EQ(o.counters, Counts(3, 0, 0, 0));
    EXPECT_EQ(o.review[0], QStringLiteral("# Importing :From Clipboard"));
}

// A zero-byte file, a missing file and a clipboard holding only blanks each end in Errors with a
// single message; the clipboard case also asks to close the window.
TEST(ImportRun, EmptySourcesAreReportedNotCompleted) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"));
    {
        ImportSettings s = Delimited(t.Write(QStringLiteral("empty.csv"), ""), 2, {1});
        const Outcome o = RunImport(t, s);
        EXPECT_EQ(o.end, RunEnd::Errors);
        ASSERT_EQ(o.rec.messages.size(), 1u);
        EXPECT_TRUE(o.rec.messages[0].second.startsWith(
            QStringLiteral("The import data holds nothing to import: ")));
    }
    {
        ImportSettings s = Delimited(t.File(QStringLiteral("missing.csv")), 2, {1});
        const Outcome o = RunImport(t, s);
        EXPECT_EQ(o.end, RunEnd::Errors);
        ASSERT_EQ(o.rec.messages.size(), 1u);
        EXPECT_TRUE(o.rec.messages[0].second.startsWith(
            QStringLiteral("Unable to read the import file: ")));
    }
    {
        ImportSettings s = Delimited({}, 2, {1});
        s.source = ImportSettings::Source::Clipboard;
        s.clipboardText = QStringLiteral("  \r\n");
        Recorder rec;
        ImportRun run(s, t.Path(), rec);
        EXPECT_EQ(run.Run(), RunEnd::Errors);
        EXPECT_TRUE(run.CloseWindow());
        EXPECT_EQ(rec.messages.at(0).second,
                  QStringLiteral("Please copy the data you intend to import to the clip board and "
                                 "try again.\r\n\r\nNo data was found on the clipboard!"));
    }
}

// The expected message is spelled exactly as the run produces it.
TEST(ImportRun, MissingGroupIsAnError) {
    transfer::importer::testing::TestFolder t;
    const QString in = t.Write(QStringLiteral("in.csv"), "a@example.com,x\r\n");
    ImportSettings s = Delimited(in, 2, {1});
    s.group = QStringLiteral("Nobody");
    const Outcome o = RunImport(t, s);
    EXPECT_EQ(o.end, RunEnd::Errors);
    EXPECT_EQ(o.rec.messages.at(0).second,
              QStringLiteral("Unable to open the desitination Group: Nobody"));
    EXPECT_EQ(o.review.size(), 3);  // header lines 1 to 3 only
}

// Of 10,000 rows, a stop asked for during the 5,000th Pump must leave exactly 5,000 rows added and
// stored.
TEST(ImportRun, StopKeepsWhatWasAddedAndABadFilterEndsTheRun) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"));
    QByteArray data;
    for (int i = 0; i < 10000; ++i) data += "user" + QByteArray::number(i) + "@example.com,x\n";
    const QString in = t.Write(QStringLiteral("in.csv"), data);
    {
        ImportSettings s = Delimited(in, 2, {1});
        const Outcome o = RunImport(t, s, [](ImportRun& run, Recorder& rec) {
            rec.onPump = [&run](int n) {
                if (n == 5000) run.RequestStop();
            };
        });
        EXPECT_EQ(o.end, RunEnd::Stopped);
        EXPECT_EQ(o.counters.added, 5000);
        EXPECT_EQ(t.Records(QStringLiteral("Friends"), {"EmailAddress"}).size(), 5000u);
    }
    {
        ImportSettings s = Delimited(in, 2, {1});
        // A filter that can't be parsed ends the run before anything is added.
        s.filters = {QStringLiteral("not a rule")};
        const Outcome o = RunImport(t, s);
        EXPECT_EQ(o.end, RunEnd::Errors);
        EXPECT_TRUE(o.rec.messages.at(0).second.startsWith(QStringLiteral("RunFilters Error: ")));
        EXPECT_EQ(o.counters.added, 0);
    }
}

// A review file that can't be reset is fatal before any record is written, so the group stays
// empty.
TEST(ImportRun, ReviewFileThatCannotBeReplaced) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"));
    // A folder in the review file's place can't be deleted as a file.
    QDir(t.Path()).mkdir(QString::fromLatin1(kReviewFileName));
    const QString in = t.Write(QStringLiteral("in.csv"), "a@example.com,x\r\n");
    const Outcome o = RunImport(t, Delimited(in, 2, {1}));
    EXPECT_EQ(o.end, RunEnd::Errors);
    EXPECT_EQ(o.rec.messages.at(0).second,
              QStringLiteral("Unable to reset the Illegal Import Data file. If you have this file "
                             "open please close it and then try again."));
    EXPECT_EQ(t.Records(QStringLiteral("Friends"), {"EmailAddress"}).size(), 0u);
}

// The group already has 1,000 addresses, every third from 0 to 2,997, in mixed case; 1,000
// existing rows plus 5,000 new ones make 6,000.
TEST(ImportRun, DuplicatesAmongThousandsOfRowsAndTheExistingGroup) {
    transfer::importer::testing::TestFolder t;
    QStringList existing;
    for (int i = 0; i < 3000; i += 3) existing << QStringLiteral("Person%1@Example.com").arg(i);
    t.MakeGroup(QStringLiteral("Friends"), existing);
    QByteArray data;
    for (int i = 0; i < 6000; ++i) data += "person" + QByteArray::number(i) + "@example.com,a\n";
    for (int i = 0; i < 6000; i += 2) data += "PERSON" + QByteArray::number(i) + "@EXAMPLE.COM,b\n";
    const QString in = t.Write(QStringLiteral("in.csv"), data);
    const Outcome o = RunImport(t, Delimited(in, 2, {1}));
    // 1,000 of the first 6,000 are in the group already; the 3,000 repeats are
    // all duplicates by then.
    EXPECT_EQ(o.counters, Counts(5000, 4000, 0, 0));
    EXPECT_EQ(t.Records(QStringLiteral("Friends"), {"EmailAddress"}).size(), 6000u);
}

// A quoted value keeps its CRLF, LF or CR break, and "" inside quotes becomes one quote; the cat
// line's quote never closes, so it is rejected, and eve, read ahead, is read again and added.
TEST(ImportRun, HeaderSkippedQuotedLineBreaksKeptAndAnUnclosedQuoteCostsOneLine) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"));
    const QString in = t.Write(QStringLiteral("in.csv"),
                               "Email,Name,Address\r\n"
                               "ann@example.com,Ann Lee,\"1 High St\r\nLeeds\"\r\n"
                               "bob@example.com,Bob Ray,\"Flat \"\"2\"\"\nYork\"\n"
                               "dan@example.com,Dan Oak,\"Mill Lane\rHull\"\r\n"
                               "cat@example.com,Cat Fox,\"Nowhere\r\n"
                               "eve@example.com,Eve Ash,Leeds\r\n");
    ImportSettings s = Delimited(in, 3, {1, 2, 0, 0, 0, 0, 3});
    s.firstLineIsHeader = true;
    const Outcome o = RunImport(t, s);
    EXPECT_EQ(o.counters, Counts(4, 0, 0, 1));
    EXPECT_EQ(o.review.mid(8),
              (QStringList{QStringLiteral(
                               "** Unclosed Quote on Line 8 **: cat@example.com,Cat Fox,\"Nowhere"),
                           QString()}));
    using Row = std::vector<std::string>;
    EXPECT_EQ(
        t.Records(QStringLiteral("Friends"), {"EmailAddress", "FirstName", "LastName", "Address1"}),
        (std::vector<Row>{{"ann@example.com", "Ann", "Lee", "1 High St\r\nLeeds"},
                          {"bob@example.com", "Bob", "Ray", "Flat \"2\"\nYork"},
                          {"dan@example.com", "Dan", "Oak", "Mill Lane\rHull"},
                          {"eve@example.com", "Eve", "Ash", "Leeds"}}));
}

// An address with a NUL, another control character or U+FFFD (standing for
// a byte that was not UTF-8) goes to the review file, never into the group.
TEST(ImportRun, AddressesWithControlCharactersOrRepairedBytesAreIllegal) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"));
    // The NUL address is built with its length, 17, so the NUL stays inside; \xFF is not UTF-8 and
    // is repaired to U+FFFD.
    const QByteArray bad[] = {QByteArray("nul\0x@example.com", 17), "bel\x07@example.com",
                              "del\x7F@example.com", "bad\xFF@example.com",
                              "esc\x1B[0m@example.com"};
    QByteArray bytes = "ok@example.com,Ok\n";
    for (const QByteArray& b : bad) bytes += b + ",X\n";
    const QString in = t.Write(QStringLiteral("in.csv"), bytes);
    const Outcome o = RunImport(t, Delimited(in, 2, {1, 2}));
    EXPECT_EQ(o.end, RunEnd::Completed);
    EXPECT_EQ(o.counters, Counts(1, 0, 0, 5));
    EXPECT_EQ(o.review.filter(QStringLiteral("** Illegal Email Address: ")).size(), 5);
    EXPECT_EQ(t.Records(QStringLiteral("Friends"), {"EmailAddress"}),
              (std::vector<std::vector<std::string>>{{"ok@example.com"}}));
}

// A group another program is changing (it holds the table's lock) is refused
// with error 55 and nothing is added; once it is free the import goes ahead.
TEST(ImportRun, AGroupLockedByAnotherProgramIsRefusedWithError55) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("Friends"));
    const QString in = t.Write(QStringLiteral("in.csv"), "ok@example.com,Ok\n");
    // The lock is held through a descriptor of the test's own, as another program would hold it;
    // after Unlock the same import adds its one row.
    const int fd = transfer::importer::testing::LockLikeAnotherProgram(
        QFile::encodeName(t.File(QStringLiteral("Friends.gdb"))).constData());
    ASSERT_GE(fd, 0);
    const Outcome o = RunImport(t, Delimited(in, 2, {1, 2}));
    EXPECT_EQ(o.counters, Counts(0, 0, 0, 0));
    ASSERT_FALSE(o.rec.messages.empty());
    EXPECT_EQ(o.rec.messages.back().first, MessageIcon::Error);
    EXPECT_TRUE(o.rec.messages.back().second.startsWith(
        QStringLiteral("Unable to open the desitination Group: Friends\r\n")));
    EXPECT_TRUE(o.rec.messages.back().second.endsWith(QStringLiteral(" - 55")))
        << o.rec.messages.back().second.toStdString();
    transfer::importer::testing::Unlock(fd);
    const Outcome again = RunImport(t, Delimited(in, 2, {1, 2}));
    EXPECT_EQ(again.counters, Counts(1, 0, 0, 0));
}
