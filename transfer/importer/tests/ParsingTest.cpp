// The reading rules as tables of lines and expected results.
#include <gtest/gtest.h>

#include "transfer/importer/Parsing.h"

using namespace transfer::importer;

namespace {

// A present probe line marked as read from a file. ClipLine differs only in that flag, which
// decides whether a trailing delimiter adds a field.
ProbeLine FileLine(const std::string& s) {
    return {true, true, s};
}
ProbeLine ClipLine(const std::string& s) {
    return {true, false, s};
}

// A failed split returns one "<no delimiter>" entry, so the tables can expect that case beside
// real field lists.
std::vector<std::string> Split(const std::string& line, char d, int n) {
    std::vector<std::string_view> f;
    if (!LoadFields(line, d, n, f)) return {"<no delimiter>"};
    return {f.begin(), f.end()};
}

}  // namespace

TEST(ImportProbe, CountsFieldsOfFileAndClipboardLines) {
    struct Case {
        std::string line;
        char d;
        int file, clip;
    } cases[] = {
        {"a@b.com,Smith,,", ',', 4, 3},  // trailing delimiter counts from a file only
        {"a@b.com,Smith,John", ',', 3, 3},
        {"\"Smith, John\",x", ',', 2, 2},  // a quoted value counts once
        {"\"Smith, John, Jr\",x,y", ',', 3, 3},
        {"\"only, quoted\"", ',', 0, 0},  // no delimiter outside quotes
        {"no delimiter here", ',', 0, 0},
        {"a  b", ' ', 3, 3},  // probes count the empty piece between two spaces
        {"a\tb\tc", '\t', 3, 3},
        {"a;b", ';', 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountFields(FileLine(c.line), c.d), c.file) << c.line;
        EXPECT_EQ(CountFields(ClipLine(c.line), c.d), c.clip) << c.line;
    }
    EXPECT_EQ(CountFields(ProbeLine{}, ','), 0);
}

// Fields are numbered from 1 and trimmed, and a number past the last field gives an empty string.
// FindAddress returns the first column holding an address, or 0, as for "at@nodot" or a line
// without the delimiter.
TEST(ImportProbe, SampleValuesAndAddressColumn) {
    const ProbeLine p = FileLine("Mr , John Smith ,john@example.com");
    EXPECT_EQ(ReturnField(p, ',', 1), "Mr");
    EXPECT_EQ(ReturnField(p, ',', 2), "John Smith");
    EXPECT_EQ(ReturnField(p, ',', 3), "john@example.com");
    EXPECT_EQ(ReturnField(p, ',', 4), "");
    EXPECT_EQ(FindAddress(p, ','), 3);
    EXPECT_EQ(FindAddress(FileLine("x@y.org,b"), ','), 1);
    EXPECT_EQ(FindAddress(FileLine("name,at@nodot"), ','), 0);
    EXPECT_EQ(FindAddress(FileLine("x@y.org"), ','), 0);  // no delimiter
}

// Counts decide the delimiter. When another delimiter outnumbers the commas, as three tabs against
// one comma, nothing is chosen. "a,b,c;d" has two commas to one semicolon, so it takes the comma
// with 3 fields.
TEST(ImportProbe, AutomaticFormatAndDelimiter) {
    struct Case {
        std::string line;
        bool delimited, changed;
        int count;
        transfer::Delimiter d;
    } cases[] = {
        {"a@b.com,John,Smith", true, true, 3, transfer::Delimiter::Comma},
        {"a@b.com\tJohn\tSmith\tx", true, true, 4, transfer::Delimiter::Tab},
        {"a@b.com;John", true, true, 2, transfer::Delimiter::Semicolon},
        {"a@b.com John Smith", true, true, 3, transfer::Delimiter::Spaces},
        {"a,b\tc\td\te", true, false, 0,
         transfer::Delimiter::Comma},  // tabs outnumber: nothing chosen
        {"a,b;c;d", true, false, 0, transfer::Delimiter::Comma},
        {"a,b,c;d", true, true, 3, transfer::Delimiter::Comma},  // commas win
    };
    for (const Case& c : cases) {
        const FormatChoice f = ChooseFormat(FileLine(c.line));
        EXPECT_EQ(f.delimited, c.delimited) << c.line;
        EXPECT_EQ(f.changed, c.changed) << c.line;
        if (c.changed) {
            EXPECT_EQ(f.fieldCount, c.count) << c.line;
            EXPECT_EQ(f.delimiter, c.d) << c.line;
        }
    }
    const FormatChoice none = ChooseFormat(ProbeLine{});
    EXPECT_FALSE(none.delimited);
    EXPECT_FALSE(none.changed);
}

// Only the first line is probed, ending at CR LF, LF or a lone CR. Text of nothing but spaces and
// line ends gives no probe, and clipboard text is not marked as from a file.
TEST(ImportProbe, ProbeOfClipboardText) {
    EXPECT_FALSE(ProbeText(QStringLiteral("   \r\n ")).present);
    EXPECT_EQ(ProbeText(QStringLiteral("a,b\r\nc,d")).text, "a,b");
    EXPECT_EQ(ProbeText(QStringLiteral("a,b\nc,d")).text, "a,b");
    EXPECT_EQ(ProbeText(QStringLiteral("a,b\rc,d")).text, "a,b");
    EXPECT_EQ(ProbeText(QStringLiteral("a,b")).text, "a,b");  // one line without a line end
    EXPECT_FALSE(ProbeText(QStringLiteral("a,b")).fromFile);
}

// After a delimiter, leading spaces are skipped but trailing ones stay ("John "). Missing fields
// are padded empty up to n, quoted values keep their quotes, an unterminated quote takes the rest
// of the line, and a space delimiter treats a run of spaces as one.
TEST(ImportSplit, LoadFieldsKeepsTheRulesAndReadsRfc4180Quotes) {
    using V = std::vector<std::string>;
    struct Case {
        std::string line;
        char d;
        int n;
        V expected;
    } cases[] = {
        {"a@b.com,John,Smith", ',', 3, {"a@b.com", "John", "Smith"}},
        {"a@b.com, John , Smith", ',', 3, {"a@b.com", "John ", "Smith"}},  // rest trimmed
        {"a@b.com,John", ',', 4, {"a@b.com", "John", "", ""}},             // fewer fields
        {"a,b,c,d,e", ',', 2, {"a", "b"}},                                 // beyond n ignored
        {"a@b.com   John  Smith", ' ', 3, {"a@b.com", "John", "Smith"}},   // runs of spaces
        {"\"Smith, John\",x", ',', 2, {"\"Smith, John\"", "x"}},
        {"\"a,b,c\",\"d\"\"e\",f", ',', 3, {"\"a,b,c\"", "\"d\"\"e\"", "f"}},
        {"\"unterminated, value", ',', 2, {"\"unterminated, value", ""}},
        {"x,\"q;r\";s", ';', 2, {"x,\"q", "r\""}},  // quotes count only at a value's start
        {"a;;c", ';', 3, {"a", "", "c"}},
        {"a\tb", '\t', 2, {"a", "b"}},
        {"no delimiter", ',', 2, {"<no delimiter>"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Split(c.line, c.d, c.n), c.expected) << c.line;
    }
}

// Outer spaces go first, then one pair of enclosing quotes or a lone opening one, then the spaces
// inside them, and doubled quotes inside become single. A quote not at the start, or a lone quote,
// is left as it is.
TEST(ImportSplit, FieldCleaner) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  plain  ", "plain"},
        {"\"quoted\"", "quoted"},
        {"\" spaced \"", "spaced"},
        {"\"open only", "open only"},
        {"\"He said \"\"hi\"\"\"", "He said \"hi\""},
        {"in\"side", "in\"side"},
        {"\"", "\""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FieldCleaner(c.in), c.out) << c.in;
}

// Entry 0 is "(blank)". The others read "Input Field n", then four spaces and the sample in
// parentheses unless the sample is only spaces. fData reads the number back and gives the nth
// field, or an empty string when the entry is blank or past the list.
TEST(ImportSplit, MatchUpEntries) {
    EXPECT_EQ(MatchUpEntry(0, "x"), QStringLiteral("(blank)"));
    EXPECT_EQ(MatchUpEntry(2, "Smith"), QStringLiteral("Input Field 2    (Smith)"));
    EXPECT_EQ(MatchUpEntry(3, "  "), QStringLiteral("Input Field 3"));
    EXPECT_EQ(MatchUpFieldNumber(QStringLiteral("Input Field 12    (a (b))")), 12);
    EXPECT_EQ(MatchUpFieldNumber(QStringLiteral("(blank)")), 0);
    std::vector<std::string_view> fields = {"one", "two"};
    EXPECT_EQ(fData(QStringLiteral("Input Field 2    (two)"), fields), "two");
    EXPECT_EQ(fData(QStringLiteral("(blank)"), fields), "");
    EXPECT_EQ(fData(QStringLiteral("Input Field 7"), fields), "");
}

// A candidate with no '.' after '@' passes only as "jo.hn@abcde" does, with a '.' in the local
// part and enough characters after '@'. A local part ending in '_' or '.', or a part after '@'
// starting with '-' or '.', is rejected.
TEST(ImportExtract, JudgesCandidates) {
    struct Case {
        const char* candidate;
        bool legal;
    } cases[] = {
        {"john@example.com", true},
        {"john@example.c", false},     // one-letter top level
        {"john@example.co", true},     // two letters are fine
        {"j@example.com", false},      // one character before "@"
        {"john_@example.com", false},  // "_@"
        {"john@-example.com", false},
        {"-john@example.com", false},
        {"john@example.com_", false},
        {"john.@example.com", false},
        {"john@.example.com", false},
        {"jo.hn@x", false},     // passes the first rule, too short after "@"
        {"jo.hn@abcde", true},  // a "." in the local part passes the first rule
        {"john@abcd", false},
    };
    for (const Case& c : cases) EXPECT_EQ(JudgeCandidate(c.candidate), c.legal) << c.candidate;
}

namespace {
// The callback keeps every candidate with its verdict and returns true each time. All blocks go to
// one scanner, so a candidate split across blocks has to be joined by the scanner itself.
std::vector<std::pair<std::string, bool>> ScanBlocks(const std::vector<std::string>& blocks) {
    std::vector<std::pair<std::string, bool>> out;
    AddressScanner s([&out](std::string_view c, bool legal) {
        out.emplace_back(std::string(c), legal);
        return true;
    });
    for (const std::string& b : blocks) s.Feed(b);
    s.Finish();
    return out;
}
using Found = std::vector<std::pair<std::string, bool>>;
}  // namespace

TEST(ImportExtract, FindsAddressesInFreeText) {
    struct Case {
        const char* text;
        Found found;
    } cases[] = {
        {"key=dave@example.com", {{"dave@example.com", true}}},
        {"//site/unsub?email=carl@example.com&x=1", {{"carl@example.com", true}}},
        {"'eve@example.com'", {{"eve@example.com", true}}},
        {"mailto:ann%team+list@example.com;", {{"ann%team+list@example.com", true}}},
        {"--bob@example.com-- and ...fay@example.org...",
         {{"bob@example.com", true}, {"fay@example.org", true}}},
        {"(gil_2@example.co.uk), \"hal@example.net\"",
         {{"gil_2@example.co.uk", true}, {"hal@example.net", true}}},
        // Only the letters before an apostrophe: it is taken as the text's quote.
        {"mary.o'neil@mail.example.org", {{"neil@mail.example.org", true}}},
        {"x=_@example.com", {{"@example.com", false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ScanBlocks({c.text}), c.found) << c.text;
    EXPECT_EQ(ScanBlocks({"Write to <john+news@example.com> or mary.oneil@mail.example.org."}),
              (Found{{"john+news@example.com", true}, {"mary.oneil@mail.example.org", true}}));
    EXPECT_EQ(ScanBlocks({"x@y.zz and a@b"}), (Found{{"x@y.zz", false}, {"a@b", false}}));
    EXPECT_EQ(ScanBlocks({"no addresses at all"}), Found{});
    EXPECT_EQ(ScanBlocks({"trailing @"}), (Found{{"@", false}}));
}

TEST(ImportExtract, AnAddressAcrossABlockBoundaryStaysWhole) {
    const std::string text = "first alice@example.com, then bob.smith+tag@mail.example.net end";
    // Every cut from 0 to the full length is tried, including an empty first or last block.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(ScanBlocks({text.substr(0, cut), text.substr(cut)}),
                  (Found{{"alice@example.com", true}, {"bob.smith+tag@mail.example.net", true}}))
            << "cut at " << cut;
    }
    // Three blocks, the address spread over all of them.
    EXPECT_EQ(ScanBlocks({"go to carol.j", "ones@exam", "ple.org now"}),
              (Found{{"carol.jones@example.org", true}}));
}

TEST(ImportExtract, OverlongRunsAreCarriedOnlyInPart) {
    const std::string local(2000, 'a');
    const Found found =
        ScanBlocks({local.substr(0, 700), local.substr(700) + "@example.com x@y.org"});
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().first, "x@y.org");
    EXPECT_GE(found.front().first.size(), kMaxCandidateCarry);
}
