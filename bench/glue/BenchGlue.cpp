// Glue speed: a round trip between two programs through the broker (one sets an item, the
// other reads it back), beside a bare Unix-socket ping-pong between two processes as the
// floor; and the time of one call with 10 and with 10,000 items in the store.
#include "glue/FlockShare.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The reading program: answers message 401 by reading item "Value".
int Child() {
    glue::FlockShare share;
    share.ConnectClient(QStringLiteral("bench"), QStringLiteral("reader"));
    qint64 sum = 0;
    share.FlockEvents().ReceiveMessage = [&](std::int32_t, std::int32_t m, const QVariant&) {
        if (m == 401) sum += share.GetData(QStringLiteral("Value")).toInt();
        if (m == 402) QCoreApplication::quit();
    };
    QCoreApplication::exec();
    return sum > 0 ? 0 : 1;
}

// Bare socket ping-pong of 16 bytes between two processes, microseconds per round trip.
double SocketFloor(int rounds) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    const pid_t pid = ::fork();
    char buf[16] = {};
    if (pid == 0) {
        ::close(sv[0]);
        for (int i = 0; i < rounds; ++i) {
            if (::read(sv[1], buf, sizeof buf) != sizeof buf) break;
            if (::write(sv[1], buf, sizeof buf) != sizeof buf) break;
        }
        ::_exit(0);
    }
    ::close(sv[1]);
    std::vector<double> times;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        if (::write(sv[0], buf, sizeof buf) != sizeof buf) break;
        if (::read(sv[0], buf, sizeof buf) != sizeof buf) break;
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    ::close(sv[0]);
    ::waitpid(pid, nullptr, 0);
    return Median(times);
}

// Median microseconds of `fn` over `rounds` runs.
template <typename Fn>
double Time(int rounds, Fn fn) {
    std::vector<double> times;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        fn(i);
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    return Median(times);
}

void Measure(int rounds);
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--child") return Child();
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    Measure(rounds);
    // The broker ends after the last program let go; its folder goes after it.
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo::exists(runtime.path() + QStringLiteral("/flockglue/FlockGlue.socket")) &&
           clock.elapsed() < 5000)
        QThread::msleep(10);
    return 0;
}

namespace {
void Measure(int rounds) {
    glue::FlockShare server;
    server.SetVerbose(glue::flSHVMinimum);
    server.StartServer(QStringLiteral("bench"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    child.waitForStarted();
    QList<std::int32_t> handles;
    QStringList names;
    while (server.GetClientInfo(handles, names) == 0) QCoreApplication::processEvents();
    const std::int32_t reader = handles.first();

    const double floor = SocketFloor(rounds);
    const double oneCall =
        Time(rounds, [&](int i) { server.PutData(QStringLiteral("Value"), i + 1); });
    const double roundTrip = Time(rounds, [&](int i) {
        server.PutData(QStringLiteral("Value"), i + 1);
        server.FireDataMessage(reader, 401, QVariant());
    });
    std::printf("bare socket ping-pong between two processes: %8.1f us median\n", floor);
    std::printf(
        "one glue call (PutData):                     %8.1f us median  (%.1fx the socket)\n",
        oneCall, oneCall / floor);
    std::printf("round trip: set here, read back by the other program: %8.1f us median  (%.1fx)\n",
                roundTrip, roundTrip / floor);

    // Per-call time with a small and a large store, calls alternating between the two so
    // that both see the same load of the machine.
    glue::FlockShare small, large;
    small.StartServer(QStringLiteral("small store"));
    large.StartServer(QStringLiteral("large store"));
    for (int i = 0; i < 10; ++i) small.PutData(QStringLiteral("Item %1").arg(i), i);
    for (int i = 0; i < 10000; ++i) large.PutData(QStringLiteral("Item %1").arg(i), i);
    std::vector<double> smallTimes, largeTimes;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        small.GetData(QStringLiteral("Item %1").arg(i % 10));
        smallTimes.push_back(double(t.nsecsElapsed()) / 1000.0);
        t.start();
        large.GetData(QStringLiteral("Item %1").arg((i * 7919) % 10000));
        largeTimes.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    const double smallMedian = Median(smallTimes), largeMedian = Median(largeTimes);
    std::printf("GetData by name, 10 items:     %8.1f us median\n", smallMedian);
    std::printf("GetData by name, 10,000 items: %8.1f us median  (%.2fx the small store)\n",
                largeMedian, largeMedian / smallMedian);
    server.FireDataMessage(reader, 402, QVariant());
    // Its leaving is announced to this server, so answer events while waiting.
    QElapsedTimer clock;
    clock.start();
    while (!child.waitForFinished(10) && clock.elapsed() < 5000) QCoreApplication::processEvents();
    if (child.state() != QProcess::NotRunning || child.exitCode() != 0)
        std::printf("the reading program did not end cleanly\n");
}
}  // namespace
