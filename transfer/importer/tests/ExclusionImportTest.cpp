// The exclusion import into the exclusion list window's working list.
#include <gtest/gtest.h>

#include "TestFolder.h"
#include "transfer/importer/ExclusionImport.h"

using namespace transfer::importer;

namespace {
// Collects the message texts and nothing else.
struct Quiet : ImportObserver {
    QStringList messages;
    void Message(MessageIcon, const QString& t) override { messages << t; }
};
}  // namespace

// Only the known row was there before, so three rows must remain, with al and then bo added under
// Friends.
TEST(ImportExclusion, AddsEachAddressOnceForItsGroup) {
    transfer::importer::testing::TestFolder t;
    groups::ExclusionList list;
    list.Add({QStringLiteral("known@example.com"), QStringLiteral("All Groups")});
    const QString longOne = QString(70, QLatin1Char('a')) + QStringLiteral("@example.com");
    QByteArray text =
        "From: al@example.com, bo@example.com; again AL@EXAMPLE.COM and "
        "known@example.com, xy@spam.example.org, bad@x.c ";
    text += longOne.toUtf8();
    const QString in = t.Write(QStringLiteral("log.txt"), text);
    ExclusionImportSettings s;
    s.filePath = in;
    s.group = QStringLiteral("Friends");
    s.filters = {QStringLiteral("IGNORE where 'Email Address' Contains 'spam'")};
    Quiet q;
    ExclusionImportRun run(s, list, q);
    EXPECT_EQ(run.Run(), RunEnd::Completed);
    EXPECT_EQ(run.Counters(), (ImportCounters{2, 2, 1, 0}));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Rows()[1], (groups::ExclusionEntry{QStringLiteral("al@example.com"),
                                                      QStringLiteral("Friends")}));
    EXPECT_EQ(list.Rows()[2].address, QStringLiteral("bo@example.com"));
}

// Addresses inside a URL query, after a key= and in quotes are all taken out whole.
TEST(ImportExclusion, AddressesInsideUnsubscribeTextMatchTheirRecipients) {
    transfer::importer::testing::TestFolder t;
    groups::ExclusionList list;
    const QString in = t.Write(QStringLiteral("bounces.txt"),
                               "GET /unsub?key=dave@example.com HTTP/1.1\n"
                               "Link: //site/unsub?email=carl@example.com&list=7\n"
                               "Remove 'eve@example.com' please.\n");
    ExclusionImportSettings s;
    s.filePath = in;
    s.group = QStringLiteral("Friends");
    Quiet q;
    ExclusionImportRun run(s, list, q);
    EXPECT_EQ(run.Run(), RunEnd::Completed);
    QStringList added;
    for (const groups::ExclusionEntry& e : list.Rows()) added << e.address;
    EXPECT_EQ(added,
              (QStringList{QStringLiteral("dave@example.com"), QStringLiteral("carl@example.com"),
                           QStringLiteral("eve@example.com")}));
    for (const QString& a : added)
        EXPECT_TRUE(list.Searchlist(a.toUpper(), QStringLiteral("FRIENDS"))) << a.toStdString();
}

// Two places are left and there are three addresses; the run must fill the list exactly to the
// limit, stop, and say so once.
TEST(ImportExclusion, StopsAtTheListLimit) {
    groups::ExclusionList list;
    for (int i = 0; i < groups::kMaxExclusionRows - 2; ++i)
        list.Add({QStringLiteral("u%1@example.com").arg(i), QStringLiteral("All Groups")});
    ExclusionImportSettings s;
    s.source = ImportSettings::Source::Clipboard;
    s.clipboardText = QStringLiteral("n1@example.com n2@example.com n3@example.com");
    s.group = QStringLiteral("All Groups");
    Quiet q;
    ExclusionImportRun run(s, list, q);
    EXPECT_EQ(run.Run(), RunEnd::Stopped);
    EXPECT_EQ(list.Count(), groups::kMaxExclusionRows);
    EXPECT_EQ(q.messages, QStringList{QStringLiteral(
                              "The maximum size of the Exclusion List (32,000 recipients) has "
                              "been reached.")});
}
