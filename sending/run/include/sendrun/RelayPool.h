// The SMTP servers of a run over several: the main one (weight 1, no limits)
// and the further ones of the message. Each new GroupLet of a connection
// asks for a server: the servers share the GroupLets by weight (smooth
// weighted round robin) among those not resting and under their hourly
// limit. A server that refused to connect or answered 421 / 4xx to a whole
// GroupLet is rested for a while; one that failed to connect three times in a
// row is left out for the rest of the run. Safe from several threads.
#pragma once

#include <QList>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "sending/OutboundMessage.h"

namespace sendrun {

class RelayPool {
  public:
    // `nowMs`: a monotonic clock in milliseconds; `restMs`: how long a failed
    // server rests.
    RelayPool(const sending::OutboundMessage& m, std::function<qint64()> nowMs, qint64 restMs);

    int Size() const { return int(servers_.size()); }
    // Server 0 is the main one.
    const sending::RelayServer& Server(int index) const { return servers_[size_t(index)].relay; }
    // The server for a new GroupLet, or -1 when none can take one now.
    int Choose();
    // Milliseconds until a server may be chosen again (resting or at its
    // hourly limit); -1 when every server is left out for good.
    qint64 WaitMs() const;
    // True while the server may take one more message this hour.
    bool UnderLimit(int index) const;
    // The messages one connection to the server sends before it ends: the
    // GroupLet size, or the server's own limit when lower (0: no limit).
    int PerConnection(int index, int groupLet) const;
    // A message the server accepted.
    void Sent(int index);
    // The server connected.
    void Connected(int index);
    // It refused to connect (`connectFailed`) or refused a whole GroupLet.
    void Rest(int index, bool connectFailed);

  private:
    struct Entry {
        sending::RelayServer relay;
        int current = 0;          // smooth weighted round robin
        qint64 restUntil = 0;     // resting until this time
        int failedConnects = 0;   // in a row
        std::deque<qint64> hour;  // times of the messages of the last hour
    };
    bool Usable(const Entry& e, qint64 now) const;
    void Forget(Entry& e, qint64 now) const;

    mutable std::mutex mu_;
    mutable std::vector<Entry> servers_;
    std::function<qint64()> now_;
    qint64 restMs_;
};

}  // namespace sendrun
