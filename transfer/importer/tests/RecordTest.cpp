// Records of delimited data across line ends, and first lines that name the
// fields.
#include <gtest/gtest.h>

#include "TestFolder.h"
#include "transfer/importer/HeaderRow.h"
#include "transfer/importer/RecordReader.h"

using namespace transfer::importer;

namespace {

// One record as compared in the tests: its text, the line it starts on counting from 1, and
// whether its quote never closed. operator<< lets a failed comparison print the record.
struct Rec {
    std::string text;
    qint64 line;
    bool unclosed;
    friend bool operator==(const Rec&, const Rec&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Rec& r) {
        return o << "{" << ::testing::PrintToString(r.text) << ", " << r.line << ", " << r.unclosed
                 << "}";
    }
};

// Writes the bytes to a scratch file, opens it with no encoding given and collects every record. A
// file that fails to open yields an empty list.
std::vector<Rec> Records(const QByteArray& bytes, char delimiter = ',') {
    transfer::importer::testing::TestFolder t;
    QString error;
    auto source = TextSource::OpenFile(t.Write(QStringLiteral("in.csv"), bytes), {}, &error);
    std::vector<Rec> out;
    if (!source) return out;
    RecordReader reader(*source, delimiter);
    RecordReader::Record r;
    while (reader.Next(r)) out.push_back({std::string(r.text), r.line, r.unclosedQuote});
    return out;
}

}  // namespace

TEST(ImportRecords, QuotedValuesRunOnAcrossEveryLineEnd) {
    using R = std::vector<Rec>;
    struct Case {
        QByteArray bytes;
        R expected;
    } cases[] = {
        {"a@x.com,\"12 Main St\r\nLeeds\",UK\r\nb@x.com,B,UK\r\n",
         {{"a@x.com,\"12 Main St\r\nLeeds\",UK", 1, false}, {"b@x.com,B,UK", 3, false}}},
        {"a@x.com,\"one\ntwo\nthree\"\nb@x.com,B\n",
         {{"a@x.com,\"one\ntwo\nthree\"", 1, false}, {"b@x.com,B", 4, false}}},
        {"a@x.com,\"up\rdown\"\rb@x.com,B",
         {{"a@x.com,\"up\rdown\"", 1, false}, {"b@x.com,B", 3, false}}},
        // A doubled quote inside a value does not close it.
        {"a@x.com,\"say \"\"hi\r\nthere\"\"\"\r\nb@x.com,B\r\n",
         {{"a@x.com,\"say \"\"hi\r\nthere\"\"\"", 1, false}, {"b@x.com,B", 3, false}}},
        // A quote inside an unquoted value is only a character.
        {"a@x.com,5\" disk\r\nb@x.com,B\r\n",
         {{"a@x.com,5\" disk", 1, false}, {"b@x.com,B", 2, false}}},
        // A quote that never closes costs its own line only.
        {"a@x.com,A\r\nb@x.com,\"never closed\r\nc@x.com,C\r\nd@x.com,D\r\n",
         {{"a@x.com,A", 1, false},
          {"b@x.com,\"never closed", 2, true},
          {"c@x.com,C", 3, false},
          {"d@x.com,D", 4, false}}},
        // With ";" a comma inside quotes is nothing special; the quote still runs on.
        {"a@x.com;\"x,\r\ny\";z\r\n", {{"a@x.com;\"x,\r\ny\";z", 1, false}}},
    };
    // Rows whose bytes hold a ';' are read with ';' as the delimiter, and the rest with ','.
    for (const Case& c : cases)
        EXPECT_EQ(Records(c.bytes, c.bytes.contains(';') ? ';' : ','), c.expected)
            << c.bytes.toStdString();
}

TEST(ImportRecords, AnOverlongOpenQuoteIsUnclosedAndTheRestIsRead) {
    QByteArray bytes = "a@x.com,\"opens here\n";
    for (size_t i = 0; i < kMaxRecordLines + 5; ++i)
        bytes += "z" + QByteArray::number(qint64(i)) + "@x.com,Z\n";
    const std::vector<Rec> r = Records(bytes);
    ASSERT_EQ(r.size(), kMaxRecordLines + 6);
    EXPECT_EQ(r[0], (Rec{"a@x.com,\"opens here", 1, true}));
    EXPECT_EQ(r[1], (Rec{"z0@x.com,Z", 2, false}));
    EXPECT_EQ(r.back().line, qint64(kMaxRecordLines + 6));
}

// The probe takes the whole first record, embedded line end included, from text or from a file.
// Shown as a sample, that line end becomes a space and the quotes stay.
TEST(ImportProbe, TheProbeLineIsTheFirstRecord) {
    EXPECT_EQ(ProbeText(QStringLiteral("a@x.com,\"12 Main\r\nLeeds\",UK\r\nb,c")).text,
              "a@x.com,\"12 Main\r\nLeeds\",UK");
    transfer::importer::testing::TestFolder t;
    const ProbeLine p =
        ProbeFile(t.Write(QStringLiteral("p.csv"), "\"Street\nTown\",a@x.com\nb\n"));
    EXPECT_EQ(p.text, "\"Street\nTown\",a@x.com");
    EXPECT_EQ(CountFields(p, ','), 2);
    EXPECT_EQ(FindAddress(p, ','), 2);
    EXPECT_EQ(MatchUpEntry(1, ReturnField(p, ',', 1)),
              QStringLiteral("Input Field 1    (\"Street Town\")"));
}

// A first line counts as names when no field looks like an address and it has more than one known
// name, or when it is a single known name; one known name among several is not enough. matchUp
// maps each list to its 1-based input field, so "Email,First,Last" gives list 0 field 1, list 3
// field 2 and list 5 field 3. A repeated name keeps its first field.
TEST(ImportHeader, NamesGiveTheMatchUp) {
    struct Case {
        std::string line;
        char d;
        bool present;
        bool oneColumn;
        std::vector<std::pair<int, int>> lists;  // match-up list -> input field
    } cases[] = {
        {"Email,First,Last", ',', true, false, {{0, 1}, {3, 2}, {5, 3}}},
        {"E-mail Address", ' ', true, true, {{0, 1}}},
        {"Vorname;Nachname;E-Mail;PLZ", ';', true, false, {{3, 1}, {5, 2}, {0, 3}, {10, 4}}},
        {"\"Full Name\",\"EMAIL_ADDRESS\",Phone,Post Code,Company",
         ',',
         true,
         false,
         {{1, 1}, {0, 2}, {15, 3}, {10, 4}, {12, 5}}},
        {"Surname\tGiven Name\tTown\tWeb Site\tNotes",
         '\t',
         true,
         false,
         {{5, 1}, {3, 2}, {8, 3}, {14, 4}}},
        {"email,email,name", ',', true, false, {{0, 1}, {1, 3}}},  // the first one counts
        {"Name,City", ',', true, false, {{1, 1}, {8, 2}}},         // two known names
        // Data, not names.
        {"ann@example.com,Ann,Lee", ',', false, false, {}},
        {"Email,ann@example.com", ',', false, false, {}},
        {"Smith,John,Leeds", ',', false, false, {}},
        {"John,Smith,City", ',', false, false, {}},  // one known name is not enough
        {"Email Address", ',', true, true, {{0, 1}}},
    };
    for (const Case& c : cases) {
        const HeaderRow h = DetectHeader({true, true, c.line}, c.d);
        EXPECT_EQ(h.present, c.present) << c.line;
        EXPECT_EQ(h.oneColumn, c.oneColumn) << c.line;
        // A zero entry means the list takes no input field.
        std::array<int, kMatchUpLists> expected{};
        for (auto [list, field] : c.lists) expected[size_t(list)] = field;
        EXPECT_EQ(h.matchUp, expected) << c.line;
    }
    // Surrounding spaces do not stop a match, and a name known to no list gives -1.
    EXPECT_EQ(MatchUpListForName("  ZIP / post-code "), 10);
    EXPECT_EQ(MatchUpListForName("Additional Field 3:"), 19);
    EXPECT_EQ(MatchUpListForName("Straße"), 6);
    EXPECT_EQ(MatchUpListForName("shoe size"), -1);
}
