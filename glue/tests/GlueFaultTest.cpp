// Programs that die, hang in a handler, send garbage or belong to another user: the
// broker goes on serving the others.
#include "PeerProcess.h"
#include "glue/Constants.h"
#include "glue/Wire.h"

#include <QElapsedTimer>
#include <QLocalSocket>

#include <unistd.h>

namespace glue::testing {
namespace {

// Reads what the broker sends until it closes the connection; the Fatal frame's text.
QString FatalText(QLocalSocket& s) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (s.state() == QLocalSocket::ConnectedState && clock.elapsed() < 5000) {
        s.waitForReadyRead(100);
        got += s.readAll();
    }
    got += s.readAll();
    Frame f;
    if (TakeFrame(got, f, nullptr) != TakeResult::Frame || f.type != FrameType::Fatal) return {};
    return s.state() == QLocalSocket::ConnectedState ? QStringLiteral("still open") : f.fatal;
}

QByteArray WithLength(const QByteArray& body) {
    const quint32 n = quint32(body.size());
    return QByteArray(reinterpret_cast<const char*>(&n), 4) + body;
}

QByteArray Le32(quint32 v) {
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

TEST_F(GlueFixture, KilledClientAndKilledServerLeaveNothingBehind) {
    PeerProcess s(Lang::Cpp), doomed(Lang::Python);
    s("S new");
    doomed("P new");
    doomed("Q new");
    s("S StartServer [\"Host\"]");
    const int client = R(doomed("P ConnectClient [\"Host\",\"Doomed\"]")).toInt();
    doomed("P PutData [\"Temp\",1]");
    doomed("P PutData [\"Kept\",2,true]");
    // An object of the doomed program held in the server's item.
    const int obj = R(s("S PutData [\"Obj\",0]")).toInt();
    doomed(QStringLiteral("P PutObjectByIndex [%1,{\"obj\":7}]").arg(obj));
    doomed("Q StartServer [\"Doomed\"]");
    PeerProcess c(Lang::Cpp);
    c("C new");
    c("C ConnectClient [\"Doomed\",\"Orphan\"]");
    EXPECT_EQ(R(s("S GetObject [\"Obj\"]")), (QJsonObject{{"obj", 7}}));
    s.TakeEvents();
    c.TakeEvents();

    doomed.Kill();
    QElapsedTimer clock;
    clock.start();
    while (R(s("S GetClientInfo []")).toInt() != 0 && clock.elapsed() < 5000) {
    }
    // The server hears of the client's end; the client of the dead server is detached.
    const QJsonObject unloading{
        {"o", "S"}, {"h", client}, {"m", int(flSHFMClientUnloading)}, {"d", "Doomed"}};
    EXPECT_EQ(s.TakeEvents(), QList<QJsonObject>{unloading});
    const QList<QJsonObject> orphan = c.TakeEvents();
    ASSERT_EQ(orphan.size(), 1);
    EXPECT_EQ(orphan[0]["m"].toInt(), int(flSHFMServerUnloading));
    EXPECT_EQ(c("C GetData [\"x\"]")["e"].toInt(), int(flSHErrServerNotAvailable));
    EXPECT_EQ(R(s("S GetIndex [\"Temp\"]")).toInt(), 0);
    EXPECT_EQ(R(s("S GetData [\"Kept\"]")).toInt(), 2);
    EXPECT_EQ(R(s("S GetObject [\"Obj\"]")), (QJsonObject{{"obj", 0}}));  // Nothing now
    // Its names are free again.
    c("D new");
    EXPECT_GT(R(c("D StartServer [\"Doomed\"]")).toInt(), int(flSHHNoServerHandle));
}

// A handler that never returns in time makes the sending call fail with a clear error
// instead of hanging the broker for everyone.
TEST_F(GlueFixture, SlowHandlerTimesOutWithoutHangingTheBroker) {
    StartBroker({"--event-timeout-ms", "300"});
    PeerProcess slow(Lang::Python), fast(Lang::Cpp), bystander(Lang::Cpp);
    slow("L new");
    fast("F new");
    bystander("B new");
    const int target = R(slow("L StartServer [\"Slow\"]")).toInt();
    fast("F StartServer [\"Fast\"]");
    slow("L onmsg sleep:3000");
    QElapsedTimer clock;
    clock.start();
    const QJsonObject e = fast(QStringLiteral("F FireDataMessage [%1,401,0]").arg(target));
    EXPECT_EQ(e["e"].toInt(), kErrTimeout);
    EXPECT_EQ(e["d"].toString(), "A program did not return from its event handler in time");
    // While the slow program is still in its handler, others are served at once.
    EXPECT_EQ(R(bystander("B ConnectClient [\"Fast\",\"Bystander\"]")).toInt(),
              int(flSHHNoClientHandle) + 1);
    EXPECT_EQ(fast(QStringLiteral("F FireDataMessage [%1,401,0]").arg(target))["e"].toInt(),
              kErrTimeout);
    EXPECT_LT(clock.elapsed(), 2500);
    // Once it returns, it takes messages again.
    slow("L onmsg none");
    slow("sync");
    QElapsedTimer wait;
    wait.start();
    QJsonObject later;
    do {
        later = fast(QStringLiteral("F FireDataMessage [%1,402,0]").arg(target));
    } while (later.contains("e") && wait.elapsed() < 5000);
    EXPECT_FALSE(later.contains("e"));
}

// Each malformed frame closes that one connection with an error; the broker keeps serving.
TEST_F(GlueFixture, MalformedFramesCloseOnlyTheirConnection) {
    PeerProcess keeper(Lang::Cpp);
    keeper("K new");
    keeper("K StartServer [\"Keeper\"]");
    keeper("K PutData [\"Alive\",1]");
    const QByteArray call = QByteArray(1, char(FrameType::Call)) + Le32(1) + Le32(0) + Le32(1);
    const QByteArray badUtf8 = QByteArray(1, char(Method::StartServer)) + QByteArray(1, 1) +
                               QByteArray(1, 8) + Le32(2) + QByteArray("\xff\xfe", 2);
    struct Row {
        const char* name;
        QByteArray bytes;
        QString why;
    };
    const Row rows[] = {
        {"truncated", WithLength(call + QByteArray(1, char(Method::Version)) + QByteArray(1, 1)),
         "malformed frame: truncated"},
        {"oversized", Le32(kMaxFrameBody + 1) + "xx",
         QStringLiteral("malformed frame: frame of %1 bytes is larger than %2")
             .arg(kMaxFrameBody + 1)
             .arg(kMaxFrameBody)},
        {"unknown type", WithLength(QByteArray(1, 9)), "malformed frame: unknown frame type"},
        {"reply from a program", EncodeReply(ReplyFrame{}, false),
         "malformed frame: unexpected frame type"},
        {"bad UTF-8", WithLength(call + badUtf8), "malformed frame: text is not UTF-8"},
        {"unknown member", WithLength(call + QByteArray(1, char(200)) + QByteArray(1, 0)),
         "malformed frame: unknown member"},
        {"unknown value type",
         WithLength(call + QByteArray(1, char(Method::StartServer)) + QByteArray(1, 1) +
                    QByteArray(1, 99)),
         "malformed frame: unknown value type"},
        {"empty", Le32(0), "malformed frame: empty frame"},
        {"trailing bytes", WithLength(QByteArray(1, char(FrameType::EventDone)) + Le32(1) + "x"),
         "malformed frame: bytes after the end of the frame"},
    };
    for (const Row& row : rows) {
        QLocalSocket raw;
        raw.connectToServer(SocketPath());
        ASSERT_TRUE(raw.waitForConnected(2000)) << row.name;
        raw.write(row.bytes);
        raw.flush();
        EXPECT_EQ(FatalText(raw), row.why) << row.name;
        EXPECT_EQ(R(keeper("K GetData [\"Alive\"]")).toInt(), 1) << row.name;
    }
}

// A connection from another user is refused before it can do anything.
TEST_F(GlueFixture, AnotherUsersConnectionIsRefused) {
    StartBroker({"--test-owner-uid", QString::number(::getuid() + 1)});
    QLocalSocket raw;
    raw.connectToServer(SocketPath());
    ASSERT_TRUE(raw.waitForConnected(2000));
    CallFrame create;
    create.callId = 1;
    raw.write(EncodeCall(create));
    raw.flush();
    EXPECT_EQ(FatalText(raw), "connection refused: the broker serves another user");
    EXPECT_EQ(broker.state(), QProcess::Running);
}

}  // namespace
}  // namespace glue::testing
