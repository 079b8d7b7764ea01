// The group details file: written byte for byte and read back.
#include "Fixture.h"
#include "groups/GroupDetails.h"

namespace groups::testing {
namespace {

class GroupsDetails : public DataFolder {};

const GroupDetails kOwn{false,      "Ann Lee",         "ann@lee.org",
                        "Lee & Co", "replies@lee.org", "Kind regards,\nAnn Lee\n  Lee & Co"};

TEST(GroupsDetailsFormat, WritesTheLayoutByteForByte) {
    const QByteArray expected =
        "; \r\n"
        "; Group Details\r\n"
        "; Date created: 13/12/2026\r\n"
        ";\r\n"
        "DEFAULT: N\r\n"
        "NAME: Ann Lee\r\n"
        "EMAIL: ann@lee.org\r\n"
        "ORGANISATION: Lee & Co\r\n"
        "REPLYTO: replies@lee.org\r\n"
        "SIGNATURE: Kind regards,\r\n"
        "Ann Lee\r\n"
        "  Lee & Co\r\n"
        "ENDSIG\r\n";
    EXPECT_EQ(FormatGroupDetails(kOwn, "13/12/2026"), expected);
}

TEST(GroupsDetailsFormat, DefaultIdentityStillWritesEveryLine) {
    const QByteArray expected =
        "; \r\n; Group Details\r\n; Date created: x\r\n;\r\nDEFAULT: Y\r\nNAME: \r\nEMAIL: "
        "\r\nORGANISATION: \r\nREPLYTO: \r\nSIGNATURE: \r\nENDSIG\r\n";
    EXPECT_EQ(FormatGroupDetails({}, "x"), expected);
}

TEST_F(GroupsDetails, SavedFileReadsBackTheSameIdentity) {
    ASSERT_TRUE(SaveGroupDetails(dir(), "Friends", kOwn, kToday).ok);
    EXPECT_EQ(Read("Friends.fkp"), FormatGroupDetails(kOwn, ShortDateText(kToday)));
    std::optional<GroupDetails> back = ReadGroupDetails(dir(), "Friends");
    ASSERT_TRUE(back.has_value());
    GroupDetails expected = kOwn;
    expected.signature = "Kind regards,\nAnn Lee\n  Lee & Co";
    EXPECT_EQ(*back, expected);
    EXPECT_FALSE(ReadGroupDetails(dir(), "Nobody").has_value());
}

TEST(GroupsDetailsParse, KeywordRules) {
    struct Case {
        const char* what;
        QByteArray file;
        GroupDetails expected;
    };
    const Case cases[] = {
        {"DEFAULT other than Y gives an own identity",
         "DEFAULT: yes\r\nNAME: A\r\nENDSIG\r\n",
         {false, "A", {}, {}, {}, {}}},
        {"DEFAULT: Y with spaces", "DEFAULT:   Y  \r\n", {true, {}, {}, {}, {}, {}}},
        {"no DEFAULT means the program-wide identity",
         "NAME: A\r\nENDSIG\r\n",
         {true, "A", {}, {}, {}, {}}},
        {"values are trimmed of spaces",
         "DEFAULT: N\r\nEMAIL:   a@b.c  \r\nENDSIG\r\n",
         {false, {}, "a@b.c", {}, {}, {}}},
        {"a keyword with no line break after it yields nothing",
         "DEFAULT: N\r\nREPLYTO: r@x.y",
         {false, {}, {}, {}, {}, {}}},
        {"the last line has no line break after it", "NAME: A\r\n", {true, {}, {}, {}, {}, {}}},
        {"first occurrence counts",
         "NAME: First\r\nNAME: Second\r\n",
         {true, "First", {}, {}, {}, {}}},
        {"signature without ENDSIG yields nothing",
         "SIGNATURE: a\r\nb\r\n",
         {true, {}, {}, {}, {}, {}}},
        {"LF-only files read the same",
         "DEFAULT: N\nNAME: A\nSIGNATURE: x\ny\nENDSIG\n",
         {false, "A", {}, {}, {}, "x\ny"}},
        {"a name holding a keyword doesn't shadow it",
         "NAME: EMAIL: fake\r\nEMAIL: real@x.org\r\nENDSIG\r\n",
         {true, "EMAIL: fake", "real@x.org", {}, {}, {}}},
        {"unsubscribe lines count after ENDSIG only, the last one too",
         "SIGNATURE: UNSUBSCRIBE: fake\r\nENDSIG\r\nUNSUBSCRIBE: off@x.org\r\n"
         "UNSUBSCRIBE URL: https://x.org/off?e=!*EMAIL*!",
         {true, {}, {}, {}, {}, "UNSUBSCRIBE: fake", "off@x.org", "https://x.org/off?e=!*EMAIL*!"}},
        {"without ENDSIG there are no unsubscribe lines",
         "DEFAULT: N\r\nUNSUBSCRIBE: off@x.org\r\n",
         {false, {}, {}, {}, {}, {}}},
        {"an ENDSIG before the signature does not end it",
         "ENDSIG\r\nUNSUBSCRIBE: early@x.org\r\nSIGNATURE: s\r\nENDSIG\r\nUNSUBSCRIBE URL: "
         "https://x.org/o\r\n",
         {true, {}, {}, {}, {}, "s", {}, "https://x.org/o"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseGroupDetails(c.file), c.expected);
    }
    // Written and read back; without them the file ends at ENDSIG as before.
    const GroupDetails d{false, "A", "a@x.org", {}, {}, "Sig", "off@x.org", "https://x.org/o"};
    EXPECT_EQ(ParseGroupDetails(FormatGroupDetails(d, "x")), d);
    EXPECT_TRUE(FormatGroupDetails({}, "x").endsWith("ENDSIG\r\n"));
}

TEST(GroupsDetailsFormat, UnsubscribeLinesFollowTheSignatureAndOldFilesStayTheSame) {
    // A file of an earlier release reads and writes back byte for byte.
    const QByteArray old = FormatGroupDetails(kOwn, "13/12/2026");
    EXPECT_EQ(FormatGroupDetails(ParseGroupDetails(old), "13/12/2026"), old);
    EXPECT_FALSE(old.contains("UNSUBSCRIBE"));

    GroupDetails d = kOwn;
    d.unsubscribeMailto = QString::fromUtf8(
        "leave@b\xc3\xbc"
        "cher.example?subject=!*EMAIL*!");
    d.unsubscribeUrl = "https://x.org/off?e=!*EMAIL*!\r\nDEFAULT: Y";
    const QByteArray bytes = FormatGroupDetails(d, "13/12/2026");
    EXPECT_EQ(bytes, old +
                         "UNSUBSCRIBE: leave@b\xc3\xbc"
                         "cher.example?subject=!*EMAIL*!\r\n"
                         "UNSUBSCRIBE URL: https://x.org/off?e=!*EMAIL*!  DEFAULT: Y\r\n");
    // A line break in a value cannot add a line of its own.
    const GroupDetails back = ParseGroupDetails(bytes);
    EXPECT_FALSE(back.useDefault);
    EXPECT_EQ(back.unsubscribeMailto, d.unsubscribeMailto);
    EXPECT_EQ(back.unsubscribeUrl, "https://x.org/off?e=!*EMAIL*!  DEFAULT: Y");
}

TEST_F(GroupsDetails, AFailedSaveKeepsTheOldFileAndWarns) {
    ASSERT_TRUE(SaveGroupDetails(dir(), "Friends", kOwn, kToday).ok);
    const QByteArray before = Read("Friends.fkp");
    QDir(dir()).mkdir("Friends.fkp.new");
    GroupDetails changed = kOwn;
    changed.name = "Other";
    Outcome o = SaveGroupDetails(dir(), "Friends", changed, kToday);
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.messages.size(), 1);
    EXPECT_EQ(o.messages[0], (Message{MessageKind::Warning, "Error saving Group Details."}));
    EXPECT_EQ(Read("Friends.fkp"), before);
}

}  // namespace
}  // namespace groups::testing
