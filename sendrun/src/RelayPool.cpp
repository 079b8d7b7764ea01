/*
 * Keeps the SMTP servers a send run may use and picks one for each send by smooth weighted round
 * robin among those usable now. The list holds the message's own server first, then each relay
 * that has a host. A server is usable when it is not left out, is not resting and is under its
 * hourly cap. It is left out after three failed connects, or after kRoundsWithoutProgress rests
 * with no message sent by any server. The hour deque of send times feeds the cap. Callers report
 * Sent, Connected and Rest after each attempt, and WaitMs tells how long until some server can be
 * chosen again.
 */
#include "sendrun/RelayPool.h"

#include <algorithm>

namespace sendrun {

namespace {
constexpr qint64 kHourMs = 3600 * 1000;
constexpr int kConnectFailuresToLeaveOut = 3;
}  // namespace

RelayPool::RelayPool(const mail::OutboundMessage& m, std::function<qint64()> nowMs, qint64 restMs)
    : now_(std::move(nowMs)), restMs_(restMs) {
    Entry main;
    main.relay.host = m.ServerHost;
    main.relay.port = m.ServerPort;
    main.relay.implicitTls = m.ImplicitTls;
    main.relay.user = m.SmtpAuthOn ? m.AuthUser : QString();
    main.relay.password = m.SmtpAuthOn ? m.AuthPassword : QString();
    servers_.push_back(main);
    for (const mail::RelayServer& r : m.Relays) {
        if (r.host.trimmed().isEmpty()) continue;
        Entry e;
        e.relay = r;
        // A weight of zero or less becomes 1, so every listed relay gets some share in Choose.
        e.relay.weight = std::max(1, r.weight);
        servers_.push_back(e);
    }
}

// Send times are pushed in order, so the deque stays sorted and only its front needs checking. A
// time exactly an hour old is dropped: with now at 5,000,000, a stamp of 1,400,000 goes.
void RelayPool::Forget(Entry& e, qint64 now) const {
    while (!e.hour.empty() && e.hour.front() <= now - kHourMs) e.hour.pop_front();
}

bool RelayPool::LeftOut(const Entry& e) {
    return e.failedConnects >= kConnectFailuresToLeaveOut || e.restsIdle >= kRoundsWithoutProgress;
}

bool RelayPool::Usable(const Entry& e, qint64 now) const {
    if (LeftOut(e)) return false;
    if (e.restUntil > now) return false;
    return e.relay.perHour <= 0 || qsizetype(e.hour.size()) < e.relay.perHour;
}

// Each usable server's current grows by its weight, and the largest wins, ties going to the lower
// index. The winner then pays back the sum of the weights. Weights 5, 1 and 1 pick servers 0, 0,
// 1, 0, 2, 0, 0 over seven calls, after which every current is back at zero. Returns -1 when no
// server is usable.
int RelayPool::Choose() {
    const std::lock_guard lock(mu_);
    const qint64 now = now_();
    int total = 0, best = -1;
    for (size_t i = 0; i < servers_.size(); ++i) {
        Entry& e = servers_[i];
        Forget(e, now);
        if (!Usable(e, now)) continue;
        e.current += e.relay.weight;
        total += e.relay.weight;
        if (best < 0 || e.current > servers_[size_t(best)].current) best = int(i);
    }
    if (best >= 0) servers_[size_t(best)].current -= total;
    return best;
}

// Returns -1 when every server is left out, 0 when one can be chosen now, and otherwise the
// shortest wait. With perHour 2, sends at 1,000 and 2,000 and now at 10,000, that server frees at
// 3,601,000, a wait of 3,591,000 ms.
qint64 RelayPool::WaitMs() const {
    const std::lock_guard lock(mu_);
    const qint64 now = now_();
    qint64 wait = -1;
    for (Entry& e : servers_) {
        if (LeftOut(e)) continue;
        Forget(e, now);
        qint64 until = std::max<qint64>(e.restUntil, now);
        if (e.relay.perHour > 0 && qsizetype(e.hour.size()) >= e.relay.perHour)
            until = std::max(until, e.hour.front() + kHourMs);
        const qint64 w = until - now;
        if (wait < 0 || w < wait) wait = w;
    }
    return wait;
}

bool RelayPool::UnderLimit(int index) const {
    const std::lock_guard lock(mu_);
    Entry& e = servers_[size_t(index)];
    Forget(e, now_());
    return e.relay.perHour <= 0 || qsizetype(e.hour.size()) < e.relay.perHour;
}

// A limit of zero or less means none. Group 50 with own 20 gives 20, group 0 with own 20 gives 20,
// and own 0 gives the group's value.
int RelayPool::PerConnection(int index, int groupLet) const {
    const int own = servers_[size_t(index)].relay.perConnection;
    if (own <= 0) return groupLet;
    return groupLet > 0 ? std::min(groupLet, own) : own;
}

void RelayPool::Sent(int index) {
    const std::lock_guard lock(mu_);
    Entry& e = servers_[size_t(index)];
    if (e.relay.perHour > 0) e.hour.push_back(now_());
    // Any delivery counts as progress for the whole pool, so the idle rests of every server start
    // counting again.
    for (Entry& any : servers_) any.restsIdle = 0;
}

void RelayPool::Connected(int index) {
    const std::lock_guard lock(mu_);
    servers_[size_t(index)].failedConnects = 0;
}

void RelayPool::Rest(int index, bool connectFailed) {
    const std::lock_guard lock(mu_);
    Entry& e = servers_[size_t(index)];
    const qint64 now = now_();
    // Only a rest begun while the server was not already resting counts towards leaving it out.
    if (e.restUntil <= now) ++e.restsIdle;
    e.restUntil = now + restMs_;
    if (connectFailed) ++e.failedConnects;
}

// True when every server still in play has its bit set in servers. Servers at index 64 or above
// have no bit and are not checked. When every server is left out, the result is false.
bool RelayPool::RefusedByAll(quint64 servers) const {
    const std::lock_guard lock(mu_);
    bool any = false;  // with every server left out the pool gives up instead
    for (size_t i = 0; i < servers_.size(); ++i) {
        if (LeftOut(servers_[i])) continue;
        any = true;
        if (i < 64 && !(servers & (quint64(1) << i))) return false;
    }
    return any;
}

}  // namespace sendrun
