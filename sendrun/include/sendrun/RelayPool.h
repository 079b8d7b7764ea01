// The SMTP servers of a run over several: the main one (weight 1, no limits)
// and the further ones of the message. Each new GroupLet of a connection
// asks for a server: the servers share the GroupLets by weight (smooth
// weighted round robin) among those not resting and under their hourly
// limit. A server that refused to connect or answered 421 / 4xx to a whole
// GroupLet is rested for a while; one that failed to connect three times in a
// row is left out for the rest of the run, and one rested three times while
// the pool accepted no message at all is left out until the pool accepts
// one again. When every server is left out the pool has given up (WaitMs -1).
// Safe from several threads.
#pragma once

#include <QList>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "mail/OutboundMessage.h"

namespace sendrun {

class RelayPool {
  public:
    // `nowMs`: a monotonic clock in milliseconds; `restMs`: how long a failed
    // server rests.
    RelayPool(const mail::OutboundMessage& m, std::function<qint64()> nowMs, qint64 restMs);

    int Size() const { return int(servers_.size()); }
    // Server 0 is the main one.
    const mail::RelayServer& Server(int index) const { return servers_[size_t(index)].relay; }
    // The server for a new GroupLet, or -1 when none can take one now.
    int Choose();
    // Milliseconds until a server may be chosen again (resting or at its
    // hourly limit); -1 when every server is left out: each failed to connect
    // three times in a row, or was rested kRoundsWithoutProgress times with
    // no message accepted by any server in between.
    qint64 WaitMs() const;
    // The server's limit of messages an hour (0: none).
    int HourlyLimit(int index) const { return servers_[size_t(index)].relay.perHour; }
    // True while the server may take one more message this hour.
    bool UnderLimit(int index) const;
    // The messages one connection to the server sends before it ends: the
    // GroupLet size, or the server's own limit when lower (0: no limit).
    int PerConnection(int index, int groupLet) const;
    // A message the server accepted: the pool made progress, so every
    // server's count of rests without one starts again.
    void Sent(int index);
    // The server connected.
    void Connected(int index);
    // It refused to connect (`connectFailed`) or refused a whole GroupLet.
    // Counts as one more rest without progress unless it was resting already
    // (several connections finding the same server refusing make one round).
    void Rest(int index, bool connectFailed);
    // True when every server still in the run (not left out) is in
    // `servers`, a set of server indexes as bits (bit i: server i; servers
    // from 64 on always count as in it); false when every server is left out.
    bool RefusedByAll(quint64 servers) const;

    // The rests a server may take in a row while the pool accepts nothing.
    static constexpr int kRoundsWithoutProgress = 3;

  private:
    struct Entry {
        mail::RelayServer relay;
        int current = 0;          // smooth weighted round robin
        qint64 restUntil = 0;     // resting until this time
        int failedConnects = 0;   // in a row
        int restsIdle = 0;        // rests since the pool last accepted a message
        std::deque<qint64> hour;  // times of the messages of the last hour
    };
    bool Usable(const Entry& e, qint64 now) const;
    static bool LeftOut(const Entry& e);
    void Forget(Entry& e, qint64 now) const;

    mutable std::mutex mu_;
    mutable std::vector<Entry> servers_;
    std::function<qint64()> now_;
    qint64 restMs_;
};

}  // namespace sendrun
