// Reading import data: line ends, byte-order marks, encodings, chunk edges.
#include <gtest/gtest.h>

#include <QStringEncoder>

#include "TestFolder.h"
#include "transfer/importer/Parsing.h"
#include "transfer/importer/TextSource.h"

using namespace transfer::importer;

namespace {

std::vector<std::string> LinesOf(TextSource& s) {
    std::vector<std::string> out;
    std::string_view line;
    while (s.NextLine(line)) out.emplace_back(line);
    return out;
}

std::vector<std::string> FileLines(const QByteArray& bytes, const QString& encoding = {}) {
    transfer::importer::testing::TestFolder t;
    const QString p = t.Write(QStringLiteral("in.txt"), bytes);
    QString error;
    auto s = TextSource::OpenFile(p, encoding, &error);
    EXPECT_TRUE(s) << error.toStdString();
    return s ? LinesOf(*s) : std::vector<std::string>{};
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(ImportText, EveryLineEndAndTheLastLineWithoutOne) {
    struct Case {
        QByteArray bytes;
        Lines lines;
    } cases[] = {
        {"a,b\r\nc,d\r\n", {"a,b", "c,d"}},
        {"a,b\nc,d\n", {"a,b", "c,d"}},
        {"a,b\rc,d\r", {"a,b", "c,d"}},
        {"a,b\r\nc,d", {"a,b", "c,d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\xEF\xBB\xBFx@y.com,1\r\n", {"x@y.com,1"}},  // UTF-8 byte-order mark dropped
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FileLines(c.bytes), c.lines) << c.bytes.toStdString();
}

TEST(ImportText, Utf16WithByteOrderMarkAndOtherEncodings) {
    const QString text = QStringLiteral("zoë@example.com,Zoë\r\nb@c.de,Jürgen\r\n");
    QStringEncoder le(QStringConverter::Utf16LE);
    QByteArray bytes = QByteArray("\xFF\xFE", 2) + QByteArray(le(text));
    EXPECT_EQ(FileLines(bytes), (Lines{"zoë@example.com,Zoë", "b@c.de,Jürgen"}));
    QStringEncoder be(QStringConverter::Utf16BE);
    bytes = QByteArray("\xFE\xFF", 2) + QByteArray(be(text));
    EXPECT_EQ(FileLines(bytes), (Lines{"zoë@example.com,Zoë", "b@c.de,Jürgen"}));
    // Latin-1 bytes read as Latin-1 when picked, else as UTF-8 with replacements.
    const QByteArray latin1 = "b@c.de,J\xFCrgen\n";
    EXPECT_EQ(FileLines(latin1, QStringLiteral("ISO-8859-1")), (Lines{"b@c.de,Jürgen"}));
    EXPECT_EQ(FileLines(latin1), (Lines{"b@c.de,J\xEF\xBF\xBDrgen"}));
}

TEST(ImportText, LinesAcrossChunkEdges) {
    // A CR LF pair split by the reader's 1 MiB chunk stays one line end.
    QByteArray bytes(1 << 20, 'x');
    bytes[(1 << 20) - 1] = '\r';
    bytes += "\nnext\r\n";
    const Lines lines = FileLines(bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), size_t((1 << 20) - 1));
    EXPECT_EQ(lines[1], "next");
}

TEST(ImportText, ProbeLineOfAFile) {
    transfer::importer::testing::TestFolder t;
    EXPECT_EQ(ProbeFile(t.Write(QStringLiteral("a"), "a@b.com,x\nmore\n")).text, "a@b.com,x");
    EXPECT_TRUE(ProbeFile(t.Write(QStringLiteral("b"), "a@b.com,x")).present);  // short, one line
    EXPECT_FALSE(ProbeFile(t.Write(QStringLiteral("c"), QByteArray(3000, 'x'))).present);
    EXPECT_FALSE(ProbeFile(t.File(QStringLiteral("missing"))).present);
    EXPECT_TRUE(ProbeFile(t.Write(QStringLiteral("d"), "\xEF\xBB\xBFq@r.com,1\r\n")).fromFile);
    EXPECT_EQ(ProbeFile(t.File(QStringLiteral("d"))).text, "q@r.com,1");
}

TEST(ImportText, BlocksNeverSplitACharacter) {
    auto s = TextSource::FromText(QStringLiteral("ééééé"));  // two bytes each
    std::string_view b;
    std::vector<std::string> blocks;
    while (s->NextBlock(b, 3)) blocks.emplace_back(b);
    EXPECT_EQ(blocks, (Lines{"é", "é", "é", "é", "é"}));
}

TEST(ImportText, Utf8Validation) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain ascii text longer than eight", true},
        {"12345678\xC3\xA9tail", true},
        {"1234567\xC3\xA9", true},  // a character across the eight-byte step
        {"12345678\xC3", false},    // cut short
        {"abcdefghijklmno\xFF", false},
        {"\xC0\xAF", false},      // overlong
        {"\xED\xA0\x80", false},  // surrogate
        {"\xF0\x9F\x98\x80 ok", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

// UTF-16 without a byte-order mark is recognised by its NUL bytes, and a
// character outside the BMP (a surrogate pair) that straddles a read block
// arrives whole.
TEST(ImportText, Utf16WithoutMarkAndSurrogatesAcrossReadBlocks) {
    const QString text = QStringLiteral("zoë@example.com,Zoë\r\nb@c.de,Jürgen\r\n");
    QStringEncoder le(QStringConverter::Utf16LE);
    QStringEncoder be(QStringConverter::Utf16BE);
    EXPECT_EQ(FileLines(QByteArray(le(text))), (Lines{"zoë@example.com,Zoë", "b@c.de,Jürgen"}));
    EXPECT_EQ(FileLines(QByteArray(be(text))), (Lines{"zoë@example.com,Zoë", "b@c.de,Jürgen"}));
    // Read blocks are 1 MiB: put the two halves of U+1F600 on either side.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    for (auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        QStringEncoder enc(encoding);
        const qsizetype filler = (1 << 20) / 2 - 1 - 2;  // BOM, then up to the boundary - 1 unit
        const QString body = QString(filler, QLatin1Char('a')) + QStringLiteral("\n") + smile +
                             QStringLiteral("@x.org\n");
        QByteArray bytes = encoding == QStringConverter::Utf16LE ? QByteArray("\xFF\xFE", 2)
                                                                 : QByteArray("\xFE\xFF", 2);
        bytes += QByteArray(enc(body));
        ASSERT_EQ(bytes.mid((1 << 20) - 2, 4), QByteArray(enc(smile)));
        const Lines lines = FileLines(bytes);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], smile.toStdString() + "@x.org");
    }
}
