// The export run: what it writes (read back with Python's csv module), its
// filters, its sort, the exclusion list's file, and the paths it refuses.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

#include "ExportFixture.h"
#include "groups/Exclusion.h"
#include "transfer/exporter/ExportRun.h"

using namespace transfer::exporter;
using transfer::exporter::testing::Folder;
using transfer::exporter::testing::ReadCsv;

namespace {

// Collects only message texts. Status and Pump keep their do-nothing defaults.
struct Recorder : ExportObserver {
    QStringList messages;
    void Message(MessageIcon, const QString& text) override { messages << text; }
};

// The output is "out.txt" in the scratch folder. The defaults give a comma delimiter, no header,
// no sort and no filters.
ExportSettings Settings(const Folder& f, const QString& group, QStringList fields) {
    ExportSettings s;
    s.source = group;
    s.output = f.File(QStringLiteral("out.txt"));
    s.fields = std::move(fields);
    return s;
}

// Awkward values every delimiter must carry through unchanged.
std::vector<transfer::exporter::testing::Fields> AwkwardRecords() {
    // Together these three records cover a comma and a semicolon, double quotes, a CRLF and a tab
    // inside one value, non-ASCII letters, and each of the formula starts = + @ and -.
    return {
        {{"EmailAddress", "ann@example.com"},
         {"Title", "Dr"},
         {"FirstName", "Ann"},
         {"LastName", "Lee, Jr"},
         {"City", "Leeds"},
         {"Field1", "say \"hi\"; now"}},
        {{"EmailAddress", "zoe@example.org"},
         {"FirstName", "Zoë"},
         {"LastName", "Ørsted"},
         {"City", "São Paulo"},
         {"Field1", "line one\r\nline two\ttabbed"}},
        {{"EmailAddress", "calc@example.net"},
         {"LastName", "=HYPERLINK(\"x\")"},
         {"City", "+44 20 7946"},
         {"Field1", "@SUM(A1)"},
         {"Field2", "-1"}},
    };
}

}  // namespace

TEST(ExportRun, EveryDelimiterReadsBackWithPythonCsv) {
    const struct {
        transfer::Delimiter d;
        char c;
        const char* header;
    } cases[] = {
        {transfer::Delimiter::Comma, ',',
         "Email Address, Full Name, City, Additional Field 1, Additional Field 2"},
        {transfer::Delimiter::Semicolon, ';',
         "Email Address; Full Name; City; Additional Field 1; Additional Field 2"},
        {transfer::Delimiter::Tab, '\t',
         "Email Address\tFull Name\tCity\tAdditional Field 1\tAdditional Field 2"},
        {transfer::Delimiter::Spaces, ' ',
         "Email Address Full Name City Additional Field 1 Additional Field 2"},
    };
    for (const auto& c : cases) {
        // Tags any failure with the delimiter's enum value, so the failing case can be told apart.
        SCOPED_TRACE(int(c.d));
        Folder f;
        f.MakeGroup(QStringLiteral("Friends"), AwkwardRecords());
        ExportSettings s = Settings(
            f, QStringLiteral("Friends"),
            {"Email Address", "Full Name", "City", "Additional Field 1", "Additional Field 2"});
        s.delimiter = c.d;
        s.header = true;
        Recorder obs;
        ExportRun run(s, f.Path(), obs);
        // The joined observer messages are printed if the run does not complete.
        ASSERT_EQ(run.Run(), RunEnd::Completed) << obs.messages.join('\n').toStdString();
        EXPECT_EQ(run.Counters(), (ExportCounters{3, 0}));

        const QByteArray bytes = f.Read(s.output);
        // The header is the labels joined raw by the padded separator, with no quoting.
        EXPECT_TRUE(bytes.startsWith(QByteArray(c.header) + "\r\n"));
        const auto rows = ReadCsv(s.output, c.c);
        // Python reads the header as a row too, so the file gives one header row plus three
        // records. Only the records are compared below.
        ASSERT_EQ(rows.size(), 4u);
        // "Lee, Jr" and the CRLF value come back whole after quoting. Each formula-looking value
        // gains a leading apostrophe. Field2 is empty for the first two records.
        const std::vector<QStringList> want = {
            {"ann@example.com", "Dr Ann Lee, Jr", "Leeds", "say \"hi\"; now", ""},
            {"zoe@example.org", QString::fromUtf8("Zoë Ørsted"), QString::fromUtf8("São Paulo"),
             "line one\r\nline two\ttabbed", ""},
            {"calc@example.net", "'=HYPERLINK(\"x\")", "'+44 20 7946", "'@SUM(A1)", "'-1"},
        };
        // The full name of a record without a title starts with its first name.
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[i + 1], want[i]) << i;
        // The last row also ends in CRLF.
        EXPECT_TRUE(bytes.endsWith("\r\n"));
    }
}

// These are the exact bytes per value: a value is quoted only when it holds the active delimiter,
// a double quote or a line break. The delimiter character of another mode stays bare.
TEST(ExportRun, ValueEncodingTable) {
    const struct {
        const char* value;
        transfer::Delimiter d;
        const char* written;
    } cases[] = {
        {"plain", transfer::Delimiter::Comma, "plain"},
        {"a,b", transfer::Delimiter::Comma, "\"a,b\""},
        {"a;b", transfer::Delimiter::Comma, "a;b"},
        {"a;b", transfer::Delimiter::Semicolon, "\"a;b\""},
        {"a b", transfer::Delimiter::Spaces, "\"a b\""},
        {"a b", transfer::Delimiter::Comma, "a b"},
        {"a\tb", transfer::Delimiter::Tab, "\"a\tb\""},
        {"say \"x\"", transfer::Delimiter::Tab, "\"say \"\"x\"\"\""},
        {"one\ntwo", transfer::Delimiter::Comma, "\"one\ntwo\""},
        {"=1+2", transfer::Delimiter::Comma, "'=1+2"},
        {"-2,5", transfer::Delimiter::Comma, "\"'-2,5\""},
        {"a=b", transfer::Delimiter::Comma, "a=b"},
        {"", transfer::Delimiter::Comma, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeValue(QString::fromUtf8(c.value), c.d), QByteArray(c.written)) << c.value;
}

TEST(ExportRun, FieldOrderFiltersAndSortLeaveTheGroupSorted) {
    Folder f;
    f.MakeGroup(QStringLiteral("Club"),
                {{{"EmailAddress", "c@x.com"}, {"LastName", "Cole"}, {"City", "Leeds"}},
                 {{"EmailAddress", "a@x.com"}, {"LastName", "Abbot"}, {"City", "York"}},
                 {{"EmailAddress", "b@x.com"}, {"LastName", "bell"}, {"City", "Leeds"}},
                 {{"EmailAddress", "d@x.com"}, {"LastName", "Dunn"}, {"City", "leeds"}}});
    // Columns come out in this list's order, not the table's field order.
    ExportSettings s = Settings(f, QStringLiteral("Club"), {"City", "Date Added", "Email Address"});
    s.sortLabel = QStringLiteral("Last Name");
    // After sorting, the records are Abbot/York, bell/Leeds, Cole/Leeds and Dunn/leeds. Abbot
    // fails the city rule and Dunn is dropped, which leaves bell and Cole: 2 exported and 2
    // ignored.
    s.filters = {QStringLiteral("Export where 'City'  Equals 'Leeds'"),
                 QStringLiteral("IGNORE Export where 'Email Address'  Starts with 'd@'")};
    Recorder obs;
    ExportRun run(s, f.Path(), obs);
    ASSERT_EQ(run.Run(), RunEnd::Completed) << obs.messages.join('\n').toStdString();
    EXPECT_EQ(run.Counters(), (ExportCounters{2, 2}));
    const QString date = QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat);
    const auto rows = ReadCsv(s.output, ',');
    const std::vector<QStringList> want = {{"Leeds", date, "b@x.com"}, {"Leeds", date, "c@x.com"}};
    EXPECT_EQ(rows, want);
    // The sort is written back to the table, and "bell" sits between "Abbot" and "Cole", so letter
    // case does not split the order.
    EXPECT_EQ(f.Column(QStringLiteral("Club"), "LastName"),
              (std::vector<std::string>{"Abbot", "bell", "Cole", "Dunn"}));

    // With double-byte safety on nothing is sorted, and a filter dropping
    // every record leaves only the header.
    Folder g;
    g.MakeGroup(QStringLiteral("Club"), {{{"EmailAddress", "z@x.com"}, {"LastName", "Zed"}},
                                         {{"EmailAddress", "a@x.com"}, {"LastName", "Abe"}}});
    ExportSettings t = Settings(g, QStringLiteral("Club"), {"Email Address"});
    t.sortLabel = QStringLiteral("Last Name");
    t.doubleByteSafe = true;
    t.header = true;
    // No record has City "Nowhere", so both are ignored and the counters read 0 exported, 2
    // ignored.
    t.filters = {QStringLiteral("Export where 'City'  Equals 'Nowhere'")};
    ExportRun unsorted(t, g.Path(), obs);
    ASSERT_EQ(unsorted.Run(), RunEnd::Completed);
    EXPECT_EQ(unsorted.Counters(), (ExportCounters{0, 2}));
    // With every record dropped, the file holds only the header line.
    EXPECT_EQ(g.Read(t.output), QByteArray("Email Address\r\n"));
    // The table keeps its insertion order because doubleByteSafe skipped the sort.
    EXPECT_EQ(g.Column(QStringLiteral("Club"), "LastName"),
              (std::vector<std::string>{"Zed", "Abe"}));
}

TEST(ExportRun, ExclusionListFileByteForByte) {
    Folder f;
    groups::ExclusionList list;
    ASSERT_TRUE(list.Load(f.Path()).ok);
    // "Friends, Family" needs quoting with commas, and the "=cmd" address is removed by the filter
    // below, so its apostrophe never appears.
    list.Add({QStringLiteral("spam@example.com"), QStringLiteral("All Groups")});
    list.Add({QStringLiteral("bob@example.com"), QStringLiteral("Friends, Family")});
    list.Add({QStringLiteral("=cmd@example.com"), QStringLiteral("Club")});
    ASSERT_TRUE(list.Save(f.Path(), true).ok);

    ExportSettings s =
        Settings(f, QStringLiteral("Exclusion List"), {"Group Name", "Email Address"});
    s.header = true;
    // Sorting on Email Address puts bob before spam in the file.
    s.sortLabel = QStringLiteral("Email Address");
    s.filters = {QStringLiteral("IGNORE Export where 'Group Name'  Equals 'Club'")};
    Recorder obs;
    ExportRun run(s, f.Path(), obs);
    ASSERT_EQ(run.Run(), RunEnd::Completed) << obs.messages.join('\n').toStdString();
    // The exact bytes: a ", " header, a quoted group name that holds a comma, and data fields
    // joined by a bare comma.
    EXPECT_EQ(f.Read(s.output), QByteArray("Group Name, Email Address\r\n"
                                           "\"Friends, Family\",bob@example.com\r\n"
                                           "All Groups,spam@example.com\r\n"));
    EXPECT_EQ(run.Counters(), (ExportCounters{2, 1}));
}

TEST(ExportRun, ErrorsWriteNothingAndOwnFilesAreRefused) {
    Folder f;
    f.MakeGroup(QStringLiteral("Friends"), {{{"EmailAddress", "a@x.com"}}});
    f.MakeGroup(QStringLiteral("Empty"), {});
    const QByteArray table = f.Read(f.File(QStringLiteral("Friends.gdb")));
    // A symlink that points at the table, to check that refusal follows links.
    QFile::link(f.File(QStringLiteral("Friends.gdb")), f.File(QStringLiteral("link.csv")));
    // keep.txt must still hold "old" after every failed run, which shows the output is never
    // deleted before the source checks pass.
    QFile keep(f.File(QStringLiteral("keep.txt")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("old");
    keep.close();

    // The first six outputs hit the own-file refusal: directly, in upper case, through the link,
    // and under other program file names. The last three fail on the source: missing, empty, or an
    // exclusion list that was never created.
    const struct {
        const char* source;
        QString output;
        const char* message;
    } cases[] = {
        {"Friends", f.File(QStringLiteral("Friends.gdb")), "own data files"},
        {"Friends", f.File(QStringLiteral("FRIENDS.GDB")), "own data files"},
        {"Friends", f.File(QStringLiteral("link.csv")), "own data files"},
        {"Friends", f.File(QStringLiteral("Friends.fkp")), "own data files"},
        {"Friends", f.File(QStringLiteral("ew.dat")), "own data files"},
        {"Friends", f.File(QStringLiteral("exfiles.sdb")), "own data files"},
        {"Missing", f.File(QStringLiteral("keep.txt")), "The specifed Group doesn't exist."},
        {"Empty", f.File(QStringLiteral("keep.txt")), "doesn't contain any recipients"},
        {"Exclusion List", f.File(QStringLiteral("keep.txt")),
         "The Exclusion List doesn't contain any recipients to Export."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        ExportSettings s = Settings(f, QString::fromLatin1(c.source), {"Email Address"});
        s.output = c.output;
        Recorder obs;
        ExportRun run(s, f.Path(), obs);
        // Each failure ends in Errors with exactly one message.
        EXPECT_EQ(run.Run(), RunEnd::Errors);
        ASSERT_EQ(obs.messages.size(), 1);
        EXPECT_TRUE(obs.messages[0].contains(QLatin1String(c.message)))
            << obs.messages[0].toStdString();
    }
    // The group table is unchanged byte for byte after all these attempts.
    EXPECT_EQ(f.Read(f.File(QStringLiteral("Friends.gdb"))), table);
    EXPECT_EQ(f.Read(f.File(QStringLiteral("keep.txt"))), QByteArray("old"));
}

TEST(ExportRun, StopEndsTheRunKeepingWhatWasWritten) {
    Folder f;
    std::vector<transfer::exporter::testing::Fields> records;
    for (int i = 0; i < 5; ++i)
        records.push_back({{"EmailAddress", "r" + std::to_string(i) + "@x.com"}});
    f.MakeGroup(QStringLiteral("Big"), records);
    struct Stopper : ExportObserver {
        ExportRun* run = nullptr;
        // Pump follows each record, so the stop comes right after the second record is exported.
        void Pump(const ExportCounters& c, qint64, qint64) override {
            if (c.exported == 2) run->RequestStop();
        }
    } obs;
    ExportRun run(Settings(f, QStringLiteral("Big"), {"Email Address"}), f.Path(), obs);
    obs.run = &run;
    EXPECT_EQ(run.Run(), RunEnd::Stopped);
    // Even a stopped run flushes, so the two rows written before the stop are kept.
    EXPECT_EQ(f.Read(f.File(QStringLiteral("out.txt"))), QByteArray("r0@x.com\r\nr1@x.com\r\n"));
}

TEST(ExportMemory, RemembersThePathPerSourceAcrossCases) {
    Folder f;
    // Before the table exists, a lookup gives empty instead of failing.
    EXPECT_EQ(ExportFile(f.Path(), QStringLiteral("Friends")), QString());
    ASSERT_TRUE(OpenExportMemory(f.Path()));
    EXPECT_TRUE(QFile::exists(f.File(QStringLiteral("exfiles.sdb"))));
    ASSERT_TRUE(AddToExportList(f.Path(), QStringLiteral("Friends"), QStringLiteral("/tmp/a.txt")));
    ASSERT_TRUE(AddToExportList(f.Path(), QStringLiteral("Club"), QStringLiteral("/tmp/c.txt")));
    // "friends" matches the existing "Friends" record and overwrites its path, and "FRIENDS" finds
    // it too, so the name match ignores case.
    ASSERT_TRUE(AddToExportList(f.Path(), QStringLiteral("friends"), QStringLiteral("/tmp/b.txt")));
    EXPECT_EQ(ExportFile(f.Path(), QStringLiteral("FRIENDS")), QStringLiteral("/tmp/b.txt"));
    EXPECT_EQ(ExportFile(f.Path(), QStringLiteral("Club")), QStringLiteral("/tmp/c.txt"));
}

TEST(ExportRun, FieldLists) {
    const QStringList labels = GroupFieldLabels();
    // Twenty-two labels: the 21 table labels other than "Group Name", plus "Full Name".
    ASSERT_EQ(labels.size(), 22);
    EXPECT_EQ(labels.mid(0, 3), (QStringList{"Email Address", "Full Name", "Salutation / Title"}));
    EXPECT_EQ(labels.last(), QStringLiteral("Date Added"));
    // The sort list is the field list without "Full Name", so 21 labels.
    EXPECT_EQ(GroupSortLabels().size(), 21);
    EXPECT_FALSE(GroupSortLabels().contains(QStringLiteral("Full Name")));
}
