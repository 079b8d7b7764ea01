// Import layout files: bytes written and read back.
#include <gtest/gtest.h>

#include "TestFolder.h"
#include "transfer/importer/Layout.h"

using namespace transfer::importer;

// Each position is written on its own line with a trailing space and with a leading space where no
// minus sign stands, so 2 becomes " 2 " and -1 becomes "-1 ". The expected bytes hold 21 position
// lines, for indices 0 to 20.
TEST(ImportLayout, WritesTheExactBytes) {
    std::array<int, kLayoutLists> pos{};
    pos.fill(0);
    pos[0] = 2;
    pos[1] = -1;
    pos[20] = 12;
    QByteArray want = "3\r\nT2\r\n 2 \r\n-1 \r\n";
    for (int i = 2; i < 20; ++i) want += " 0 \r\n";
    want += " 12 \r\n";
    EXPECT_EQ(SerializeLayout(QStringLiteral("3"), pos), want);

    transfer::importer::testing::TestFolder t;
    QString error;
    ASSERT_TRUE(WriteLayoutFile(t.File(QStringLiteral("l.gil")), QStringLiteral("3"), pos, &error));
    EXPECT_EQ(t.Read(QStringLiteral("l.gil")), want);
    ParsedLayout back;
    ASSERT_TRUE(ReadLayoutFile(t.File(QStringLiteral("l.gil")), &back, &error));
    EXPECT_EQ(back.fieldCount, 3);
    EXPECT_TRUE(back.hasT2);
    EXPECT_EQ(back.positions, std::vector<int>(pos.begin(), pos.end()));
}

// Each line is read by its leading number, so "  5x" gives 5 and "abc" gives 0. "T1" leaves hasT2
// false, and positions hold only the lines present.
TEST(ImportLayout, ReadsLooselyAndStopsWhereTheFileEnds) {
    const ParsedLayout p = ParseLayout("  5x\nT1\n  3  \nabc\n-2\n");
    EXPECT_EQ(p.fieldCount, 5);
    EXPECT_FALSE(p.hasT2);
    EXPECT_EQ(p.positions, (std::vector<int>{3, 0, -2}));
    EXPECT_EQ(LeadingNumber(QStringLiteral(" +7 ")), 7);
    EXPECT_EQ(LeadingNumber(QStringLiteral("")), 0);
    EXPECT_EQ(ParseLayout("").fieldCount, 0);
}
