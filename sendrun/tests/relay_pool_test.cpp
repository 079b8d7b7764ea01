// The choice of servers of a relay pool: shares by weight, rests, limits.
#include <gtest/gtest.h>

#include "sendrun/RelayPool.h"

using namespace sendrun;

namespace {

mail::OutboundMessage Pool(std::initializer_list<mail::RelayServer> relays) {
    mail::OutboundMessage m;
    m.ServerHost = QStringLiteral("main.example.test");
    m.ServerPort = QStringLiteral("25");
    for (const auto& r : relays) m.Relays << r;
    return m;
}

mail::RelayServer Relay(const char* host, int weight, int perHour = 0, int perConnection = 0) {
    mail::RelayServer r;
    r.host = QString::fromLatin1(host);
    r.weight = weight;
    r.perHour = perHour;
    r.perConnection = perConnection;
    return r;
}

TEST(RelayPool, GroupLetsAreSharedByWeight) {
    qint64 now = 0;
    RelayPool pool(
        Pool({Relay("a", 2), Relay("b", 3)}), [&] { return now; }, 1000);
    ASSERT_EQ(pool.Size(), 3);
    EXPECT_EQ(pool.Server(0).host, QStringLiteral("main.example.test"));
    int count[3] = {};
    for (int i = 0; i < 600; ++i) ++count[pool.Choose()];
    EXPECT_EQ(count[0], 100);
    EXPECT_EQ(count[1], 200);
    EXPECT_EQ(count[2], 300);
    // Spread out, not in runs: six choices hold every server.
    int seen[3] = {};
    for (int i = 0; i < 6; ++i) ++seen[pool.Choose()];
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 2);
    EXPECT_EQ(seen[2], 3);
}

TEST(RelayPool, ARestedServerGetsNothingUntilItsRestEnds) {
    qint64 now = 0;
    RelayPool pool(
        Pool({Relay("a", 1)}), [&] { return now; }, 1000);
    pool.Rest(1, false);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pool.Choose(), 0);
    pool.Rest(0, false);
    EXPECT_EQ(pool.Choose(), -1);
    EXPECT_EQ(pool.WaitMs(), 1000);
    now = 1000;
    EXPECT_NE(pool.Choose(), -1);
}

TEST(RelayPool, ThreeFailedConnectsInARowLeaveAServerOut) {
    qint64 now = 0;
    RelayPool pool(
        Pool({Relay("a", 1)}), [&] { return now; }, 10);
    for (int i = 0; i < 2; ++i) {
        pool.Rest(1, true);
        now += 10;
    }
    pool.Connected(1);  // a success clears the count
    for (int i = 0; i < 3; ++i) {
        pool.Rest(1, true);
        now += 10;
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pool.Choose(), 0);
    for (int i = 0; i < 3; ++i) pool.Rest(0, true);
    now += 10;
    EXPECT_EQ(pool.Choose(), -1);
    EXPECT_EQ(pool.WaitMs(), -1);  // nothing left to wait for
}

TEST(RelayPool, ThreeRoundsOfRestsWithoutAMessageAcceptedGiveUp) {
    qint64 now = 0;
    RelayPool pool(
        Pool({Relay("a", 1)}), [&] { return now; }, 10);
    // A message accepted anywhere starts every server's count again.
    for (int round = 0; round < 2; ++round) {
        pool.Rest(0, false);
        pool.Rest(1, false);
        pool.Rest(1, false);  // found refusing by a second connection: the same round
        now += 10;
    }
    pool.Sent(0);
    for (int round = 0; round < 2; ++round) {
        pool.Rest(0, false);
        pool.Rest(1, false);
        now += 10;
        EXPECT_NE(pool.Choose(), -1) << round;
    }
    // The third round with nothing accepted: the pool gives up.
    pool.Rest(1, false);
    now += 10;
    EXPECT_EQ(pool.Choose(), 0);  // the main server is still in its second round
    pool.Rest(0, false);
    now += 10;
    EXPECT_EQ(pool.Choose(), -1);
    EXPECT_EQ(pool.WaitMs(), -1);
}

TEST(RelayPool, LimitsPerHourAndPerConnection) {
    qint64 now = 0;
    RelayPool pool(
        Pool({Relay("a", 100, 3, 10)}), [&] { return now; }, 1000);
    EXPECT_EQ(pool.PerConnection(1, 25), 10);
    EXPECT_EQ(pool.PerConnection(1, 0), 10);
    EXPECT_EQ(pool.PerConnection(1, 5), 5);
    EXPECT_EQ(pool.PerConnection(0, 25), 25);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pool.UnderLimit(1));
        pool.Sent(1);
        now += 1000;
    }
    EXPECT_FALSE(pool.UnderLimit(1));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pool.Choose(), 0);
    now = 3600 * 1000;  // the first of the three is an hour old
    EXPECT_TRUE(pool.UnderLimit(1));
    EXPECT_EQ(pool.Choose(), 1);
}

TEST(RelayPool, ARecipientIsRefusedByAllOnceEveryServerStillInTheRunRefusedIt) {
    qint64 now = 0;
    RelayPool pool(
        Pool({Relay("a", 1), Relay("b", 1)}), [&] { return now; }, 10);
    EXPECT_FALSE(pool.RefusedByAll(0));
    EXPECT_FALSE(pool.RefusedByAll(0b011));
    EXPECT_TRUE(pool.RefusedByAll(0b111));
    // A rest leaves a server in the run; three failed connects leave it out.
    pool.Rest(2, false);
    EXPECT_FALSE(pool.RefusedByAll(0b011));
    for (int i = 0; i < 3; ++i) pool.Rest(2, true);
    EXPECT_TRUE(pool.RefusedByAll(0b011));
    EXPECT_FALSE(pool.RefusedByAll(0b001));
    // With every server left out the pool gives up; nobody is refused by all.
    for (int i = 0; i < 3; ++i) {
        pool.Rest(0, true);
        pool.Rest(1, true);
    }
    EXPECT_FALSE(pool.RefusedByAll(0b111));
}

}  // namespace
