// The CSV writer and reader: values written under each option, texts read
// (line ends, quotes, blank lines, a byte-order mark, the faults), a file
// read a block at a time, and every value read back as it was written.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "csv/Csv.h"

namespace csv {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows ReadAll(Reader& reader) {
    Rows rows;
    std::vector<std::string> cells;
    while (reader.Next(cells)) rows.push_back(cells);
    return rows;
}

TEST(Csv, ValuesAreWrittenAsTheOptionsSay) {
    const WriteOptions plain;
    const WriteOptions guarded{.guardFormulas = true};
    const WriteOptions spaces{.quoteOuterSpaces = true};
    const struct {
        const char* value;
        WriteOptions options;
        const char* written;
    } cases[] = {
        {"plain", plain, "plain"},
        {"", plain, ""},
        {"a,b", plain, "\"a,b\""},
        {"say \"hi\"", plain, "\"say \"\"hi\"\"\""},
        {"\"", plain, "\"\"\"\""},
        {"one\r\ntwo", plain, "\"one\r\ntwo\""},
        {"cr\ronly", plain, "\"cr\ronly\""},
        {"a;b", plain, "a;b"},
        {"a;b", {.separator = ';'}, "\"a;b\""},
        {"a,b", {.separator = ';'}, "a,b"},
        {"a\tb", {.separator = '\t'}, "\"a\tb\""},
        {"a b", {.separator = ' '}, "\"a b\""},
        {" both ", plain, " both "},
        {" lead", spaces, "\" lead\""},
        {"trail ", spaces, "\"trail \""},
        {"in side", spaces, "in side"},
        {"=1+2", plain, "=1+2"},
        {"=1+2", guarded, "'=1+2"},
        {"+44 20", guarded, "'+44 20"},
        {"@SUM(A1)", guarded, "'@SUM(A1)"},
        {"-2,5", guarded, "\"'-2,5\""},
        {"=\"x\"", guarded, "\"'=\"\"x\"\"\""},
        {"a=b", guarded, "a=b"},
        {"'quoted", guarded, "'quoted"},
        {"=x ", {.guardFormulas = true, .quoteOuterSpaces = true}, "\"'=x \""},
    };
    for (const auto& c : cases) {
        std::string out = "[";
        AppendValue(out, c.value, c.options);
        EXPECT_EQ(out, std::string("[") + c.written) << c.value;
    }
    Writer w({.separator = '\t'});
    w.Value("a");
    w.Value("");
    w.Value("b\tc");
    w.EndRow();
    w.EndRow();
    w.Value("d");
    EXPECT_EQ(w.Text(), "a\t\t\"b\tc\"\r\n\r\nd");
}

TEST(Csv, TextsAreReadIntoRows) {
    const struct {
        const char* name;
        std::string text;
        ReadOptions options;
        Rows rows;                              // when no fault
        std::optional<ParseError::Kind> fault;  // else
        long faultLine;
    } cases[] = {
        {"CR LF", "a,b\r\nc,d\r\n", {}, {{"a", "b"}, {"c", "d"}}, {}, 0},
        {"LF, no last line end", "a,b\nc", {}, {{"a", "b"}, {"c"}}, {}, 0},
        {"a lone CR", "a\rb", {}, {{"a"}, {"b"}}, {}, 0},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "a,b\r\n",
         {},
         {{"a", "b"}},
         {},
         0},
        {"a byte-order mark later is text",
         "a\n\xEF\xBB\xBF"
         "b",
         {},
         {{"a"},
          {"\xEF\xBB\xBF"
           "b"}},
         {},
         0},
        {"a first character that begins like a byte-order mark",
         "\xEF\xBC\x81,x",
         {},
         {{"\xEF\xBC\x81", "x"}},
         {},
         0},
        {"quotes", "\"a,b\",\"say \"\"hi\"\"\",\"\"", {}, {{"a,b", "say \"hi\"", ""}}, {}, 0},
        {"line breaks in a cell", "\"one\r\ntwo\",\"x\ry\"\n", {}, {{"one\r\ntwo", "x\ry"}}, {}, 0},
        {"blank lines have no cells, a quoted empty line one",
         "a\r\n\r\n\"\"\n\nb",
         {},
         {{"a"}, {}, {""}, {}, {"b"}},
         {},
         0},
        {"empty cells", ",a,\r\n,", {}, {{"", "a", ""}, {"", ""}}, {}, 0},
        {"a quote inside a plain cell is text", "a\"b,c\"", {}, {{"a\"b", "c\""}}, {}, 0},
        {"another separator", "a;\"b;c\";d,e", {.separator = ';'}, {{"a", "b;c", "d,e"}}, {}, 0},
        {"nothing", "", {}, {}, {}, 0},
        {"an open quote", "a\r\n\"b\r\nc,d\r\n", {}, {}, ParseError::Kind::OpenQuote, 4},
        {"text after a closing quote",
         "x\r\n\"a\nb\"c,d",
         {},
         {},
         ParseError::Kind::TextAfterQuote,
         3},
        {"text after a closing quote kept",
         "x\r\n\"a\nb\"c\"d,e",
         {.keepTextAfterQuote = true},
         {{"x"}, {"a\nbc\"d", "e"}},
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader(c.text, c.options);
        if (!c.fault) {
            EXPECT_EQ(ReadAll(reader), c.rows);
            continue;
        }
        try {
            ReadAll(reader);
            ADD_FAILURE() << "no fault";
        } catch (const ParseError& e) {
            EXPECT_EQ(e.What(), *c.fault);
            EXPECT_EQ(e.Line(), c.faultLine);
        }
    }
}

TEST(Csv, RowsKnowTheLineTheyBeginOn) {
    Reader reader(std::string_view("a\r\n\"b\nc\",d\r\n\r\ne\rf"));
    std::vector<std::string> cells;
    std::vector<long> lines;
    while (reader.Next(cells)) lines.push_back(reader.Line());
    EXPECT_EQ(lines, (std::vector<long>{1, 2, 4, 5, 6}));
}

TEST(Csv, AFileIsReadAsTheSameTextInMemory) {
    // Over 1 MiB, so that rows, quoted cells and CR LF pairs straddle the
    // blocks the reader takes from the file.
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; text.size() < (size_t{5} << 19); ++i)
        text += "row" + std::to_string(i) + ",\"quoted, \"\"" + std::string(size_t(i % 7), 'x') +
                "\"\"\r\nnext\",plain" + std::string(size_t(i % 13), 'y') + "\r\n";
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    std::rewind(f);
    Reader fromFile(f);
    Reader inMemory(text);
    const Rows rows = ReadAll(fromFile);
    EXPECT_EQ(rows, ReadAll(inMemory));
    ASSERT_GT(rows.size(), 1000u);
    EXPECT_EQ(rows[1000], (std::vector<std::string>{"row1000", "quoted, \"xxxxxx\"\r\nnext",
                                                    "plain" + std::string(12, 'y')}));
    std::fclose(f);
}

TEST(Csv, WhatIsWrittenIsReadBack) {
    const std::vector<std::string> values = {"plain", "",           "a,b",      "a;b",
                                             "a\tb",  "a b",        " outer ",  "say \"hi\"",
                                             "\"",    "one\r\ntwo", "lone\rcr", "=SUM(A1)",
                                             "-1",    "Zoë Ørsted", "\"\"\r\n"};
    for (const char separator : {',', ';', '\t', ' '}) {
        for (const bool guard : {false, true}) {
            SCOPED_TRACE(std::string(1, separator) + (guard ? " guarded" : ""));
            Writer w({.separator = separator, .guardFormulas = guard, .quoteOuterSpaces = true});
            for (const std::string& v : values) w.Value(v);
            w.EndRow();
            w.Value("last");
            w.EndRow();
            Reader reader(w.Text(), {.separator = separator});
            std::vector<std::string> expected = values;
            if (guard) expected[11] = "'=SUM(A1)", expected[12] = "'-1";
            EXPECT_EQ(ReadAll(reader), (Rows{expected, {"last"}}));
        }
    }
}

}  // namespace
}  // namespace csv
