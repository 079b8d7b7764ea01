// The delimiters as the import wizard, the export view and the command line
// name them.
#include <gtest/gtest.h>

#include "transfer/Delimiter.h"

using transfer::Delimiter;

TEST(Delimiter, ListPositionsNamesCharactersAndWords) {
    // Each row ties one delimiter to its list position, list name, character and typed word; the
    // loop checks every conversion against that row.
    const struct {
        Delimiter d;
        int position;
        const char* name;
        char c;
        const char* word;
    } cases[] = {
        {Delimiter::Comma, 0, "COMMA", ',', "comma"},
        {Delimiter::Tab, 1, "TAB", '\t', "tab"},
        {Delimiter::Spaces, 2, "SPACES", ' ', "spaces"},
        {Delimiter::Semicolon, 3, ";", ';', "semicolon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transfer::DelimiterAt(c.position), c.d);
        EXPECT_EQ(transfer::DelimiterNames().at(c.position), QLatin1String(c.name));
        EXPECT_EQ(transfer::DelimiterName(c.d), QLatin1String(c.name));
        EXPECT_EQ(transfer::DelimiterFromName(QLatin1String(c.name)), c.d);
        EXPECT_EQ(transfer::DelimiterChar(c.d), c.c);
        EXPECT_EQ(transfer::DelimiterFromText(QLatin1String(c.word)), c.d);
        EXPECT_EQ(transfer::DelimiterFromText(QLatin1String(c.name)), c.d);
        // Upper case and a trailing space are accepted, because DelimiterFromText trims and
        // lower-cases its input.
        EXPECT_EQ(
            transfer::DelimiterFromText(QString::fromLatin1(c.word).toUpper() + QLatin1Char(' ')),
            c.d);
    }
    // Any position past 3 falls back to the semicolon.
    EXPECT_EQ(transfer::DelimiterAt(7), Delimiter::Semicolon);
    // Besides the words, the characters "," and ";" and the word "space" are recognised; anything
    // else gives nothing.
    EXPECT_EQ(transfer::DelimiterFromText(QStringLiteral(",")), Delimiter::Comma);
    EXPECT_EQ(transfer::DelimiterFromText(QStringLiteral("space")), Delimiter::Spaces);
    EXPECT_EQ(transfer::DelimiterFromText(QStringLiteral("pipe")), std::nullopt);
    // The list entries are matched as they are spelled.
    EXPECT_EQ(transfer::DelimiterFromName(QStringLiteral("comma")), std::nullopt);
}
