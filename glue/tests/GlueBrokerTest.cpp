// The broker with two and three real programs, C++ and Python mixed.
#include "PeerProcess.h"
#include "glue/Constants.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace glue::testing {
namespace {

constexpr int kFirstServer = flSHHNoServerHandle + 1;
constexpr int kFirstClient = flSHHNoClientHandle + 1;

QJsonObject Event(const char* obj, int handle, int message, const QJsonValue& data) {
    return QJsonObject{{"o", obj}, {"h", handle}, {"m", message}, {"d", data}};
}

int Handle(const QJsonObject& answer) {
    return R(answer).toInt();
}

class Mixed : public GlueFixture, public ::testing::WithParamInterface<Lang> {
  protected:
    Lang Other() const { return GetParam() == Lang::Cpp ? Lang::Python : Lang::Cpp; }
};

// Two servers of one name and the clients that attach to the current one.
TEST_P(Mixed, ServersClientsAndTheCurrentServer) {
    PeerProcess s1(GetParam()), s2(Other()), c(GetParam());
    s1("A new");
    s2("B new");
    c("C new");
    c("D new");
    EXPECT_EQ(Handle(s1("A StartServer [\"  Demo \"]")), kFirstServer);
    EXPECT_EQ(Handle(s2("B StartServer [\"Demo\"]")), kFirstServer + 1);
    EXPECT_EQ(s1.TakeEvents(), QList{Event("A", kFirstServer + 1, flSHFMServerStarted, "Demo")});
    EXPECT_EQ(s2.TakeEvents(), QList{Event("B", kFirstServer, flSHFMServerAcknowledge, "Demo")});

    // New clients attach to the server that started last.
    EXPECT_EQ(Handle(c("C ConnectClient [\"Demo\",\" Reader \"]")), kFirstClient);
    EXPECT_EQ(s2.TakeEvents(), QList{Event("B", kFirstClient, flSHFMClientStarted, "Reader")});
    EXPECT_EQ(c.TakeEvents(), QList{Event("C", kFirstServer + 1, flSHFMServerAcknowledge, "Demo")});
    EXPECT_EQ(Handle(c("C GetServerHandle []")), kFirstServer + 1);
    const QJsonObject info = s2("B GetClientInfo []");
    EXPECT_EQ(info["r"].toInt(), 1);
    EXPECT_EQ(info["h"].toArray(), QJsonArray{kFirstClient});
    EXPECT_EQ(info["n"].toArray(), QJsonArray{"Reader"});
    const QJsonObject none = s1("A GetClientInfo []");
    EXPECT_EQ(none["r"].toInt(), 0);
    EXPECT_EQ(none["h"].toArray(), QJsonArray{-1});  // left as they were
    EXPECT_EQ(none["n"].toArray(), QJsonArray{"untouched"});

    // The current server stops: its client waits, the first server becomes current.
    s2("B StopServer []");
    EXPECT_EQ(c.TakeEvents(), QList{Event("C", kFirstServer + 1, flSHFMServerUnloading, "Demo")});
    EXPECT_EQ(s1.TakeEvents(), QList{Event("A", kFirstServer + 1, flSHFMServerUnloading, "Demo")});
    EXPECT_EQ(c("C GetData [\"x\"]")["d"].toString(), "Server not available");
    EXPECT_EQ(Handle(c("C GetServerHandle []")), int(flSHHNoServerHandle));
    EXPECT_EQ(Handle(c("D ConnectClient [\"Demo\",\"Second\"]")), kFirstClient + 1);
    EXPECT_EQ(Handle(c("D GetServerHandle []")), kFirstServer);

    // A server of the name starts again and takes the waiting client.
    EXPECT_EQ(Handle(s2("B StartServer [\"Demo\"]")), kFirstServer + 2);
    EXPECT_EQ(s2.TakeEvents(),
              (QList{Event("B", kFirstServer, flSHFMServerAcknowledge, "Demo"),
                     Event("B", kFirstClient, flSHFMClientAcknowledge, "Reader")}));
    EXPECT_EQ(Handle(c("C GetServerHandle []")), kFirstServer + 2);
    c.TakeEvents();
    s1.TakeEvents();

    // SetDefaultServer: D's server becomes current again, so a new client goes there.
    c("D SetDefaultServer []");
    s2("E new");
    s2("E ConnectClient [\"Demo\",\"Third\"]");
    EXPECT_EQ(Handle(s2("E GetServerHandle []")), kFirstServer);
}

// A client that comes first waits; the server that starts later takes it.
TEST_P(Mixed, ClientBeforeItsServer) {
    PeerProcess c(GetParam()), s(Other());
    c("C new");
    s("S new");
    EXPECT_EQ(Handle(c("C ConnectClient [\"Later\",\"Early\"]")), kFirstClient);
    const QJsonObject waiting = c("C GetData [\"SendMode\"]");
    EXPECT_EQ(waiting["e"].toInt(), int(flSHErrServerNotAvailable));
    EXPECT_EQ(waiting["s"].toString(), "fkSHare");
    EXPECT_EQ(Handle(s("S StartServer [\"Later\"]")), kFirstServer);
    EXPECT_EQ(s.TakeEvents(), QList{Event("S", kFirstClient, flSHFMClientAcknowledge, "Early")});
    EXPECT_EQ(c.TakeEvents(), QList{Event("C", kFirstServer, flSHFMServerStarted, "Later")});
    EXPECT_EQ(R(c("C PutData [\"Note\",\"from the client\"]")).toInt(), 1);
    EXPECT_EQ(R(s("S GetData [\"note\"]")).toString(), "from the client");
}

// Items: numbers, letter case, kept and unkept items of a client, Clear.
TEST_P(Mixed, ItemsAndKeep) {
    PeerProcess s(GetParam()), c(Other());
    s("S new");
    c("C new");
    s("S StartServer [\"Store\"]");
    c("C ConnectClient [\"Store\",\"Writer\"]");
    EXPECT_EQ(R(s("S PutData [\"Subject\",\"Hi\"]")).toInt(), 1);
    EXPECT_EQ(R(c("C PutData [\"Temp\",5]")).toInt(), 2);
    EXPECT_EQ(R(c("C PutData [\"Kept\",\"käpt ✓\",true]")).toInt(), 3);
    EXPECT_EQ(R(c("C PutData [\"SUBJECT\",\"Hello\"]")).toInt(), 1);  // replaced, renamed
    EXPECT_EQ(R(s("S GetDataByIndex [1]")).toString(), "Hello");
    EXPECT_EQ(R(s("S GetIndex [\" subject \"]")).toInt(), 1);
    EXPECT_EQ(R(s("S GetIndex [\"\"]")).toInt(), 0);
    // Values keep their type across languages.
    EXPECT_EQ(R(s("S PutData [\"Values\",2.5]")).toInt(), 4);
    EXPECT_EQ(R(c("C GetData [\"Values\"]")).toDouble(), 2.5);
    s("S PutData [\"Values\",true]");
    EXPECT_EQ(R(c("C GetData [\"Values\"]")), QJsonValue(true));
    s("S PutData [\"Values\",null]");
    EXPECT_EQ(R(c("C GetData [\"Values\"]")), QJsonValue(QJsonValue::Null));

    c("C Clear []");  // the client's own items only
    EXPECT_EQ(R(s("S GetIndex [\"Temp\"]")).toInt(), 0);
    EXPECT_EQ(R(s("S GetData [\"Kept\"]")).toString(), "käpt ✓");
    EXPECT_EQ(R(c("C PutData [\"Temp2\",1]")).toInt(), 2);  // the first free number
    c("C DisconnectClient []");
    EXPECT_EQ(R(s("S GetIndex [\"Temp2\"]")).toInt(), 0);
    EXPECT_EQ(R(s("S GetIndex [\"Kept\"]")).toInt(), 3);
    s("S Clear []");
    EXPECT_EQ(R(s("S GetIndex [\"Kept\"]")).toInt(), 0);
    EXPECT_EQ(s("S GetDataByIndex [1]")["e"].toInt(), int(flSHErrIndexOutofRange));
}

// Messages reach the other program before the sender's call returns, and a handler may
// call the broker again (here: it answers the sender).
TEST_P(Mixed, MessagesAndAnswersFromHandlers) {
    PeerProcess s(GetParam()), c(Other()), w(GetParam());
    s("S new");
    c("C new");
    w("W new");
    const int server = Handle(s("S StartServer [\"Talk\"]"));
    const int client = Handle(c("C ConnectClient [\"Talk\",\"Echo\"]"));
    const int waiting = Handle(w("W ConnectClient [\"Nobody\",\"Idle\"]"));
    s.TakeEvents();
    c.TakeEvents();
    w.TakeEvents();
    c("C onmsg echo");
    EXPECT_TRUE(s(QStringLiteral("S FireDataMessage [%1,401,\"ping\"]").arg(client)).isEmpty());
    EXPECT_EQ(s.TakeEvents(), QList{Event("S", client, 402, "ping")});
    EXPECT_EQ(c.TakeEvents(), QList{Event("C", server, 401, "ping")});
    // A waiting client may send, and may be sent to.
    w(QStringLiteral("W FireDataMessage [%1,405,7]").arg(server));
    EXPECT_EQ(s.TakeEvents(), QList{Event("S", waiting, 405, 7)});
    s(QStringLiteral("S FireDataMessage [%1,406,\"x\"]").arg(waiting));
    EXPECT_EQ(w.TakeEvents(), QList{Event("W", server, 406, "x")});
    // A handler that stops its own server inside the event.
    w("W onmsg stop");
    PeerProcess t(Other());
    t("T new");
    const int other = Handle(t("T StartServer [\"Other\"]"));
    t.TakeEvents();
    w("W DisconnectClient []");
    w("W StartServer [\"Fragile\"]");
    const int fragile = Handle(w("W GetServerHandle []"));
    t(QStringLiteral("T FireDataMessage [%1,401,0]").arg(fragile));
    EXPECT_EQ(Handle(w("W GetServerHandle []")), int(flSHHNoServerHandle));
    EXPECT_EQ(t(QStringLiteral("T FireDataMessage [%1,401,0]").arg(fragile))["e"].toInt(),
              int(flSHErrNotValidHandle));
    (void)other;
}

INSTANTIATE_TEST_SUITE_P(Langs, Mixed, ::testing::Values(Lang::Cpp, Lang::Python),
                         [](const auto& info) {
                             return info.param == Lang::Cpp ? "CppFirst" : "PythonFirst";
                         });

// Every error the broker reports, with its number and message, from both languages.
class Errors : public GlueFixture, public ::testing::WithParamInterface<Lang> {};

TEST_P(Errors, EveryErrorAsTable) {
    PeerProcess p(GetParam());
    for (const char* o : {"A", "B", "W"}) p(QStringLiteral("%1 new").arg(o));
    const int server = Handle(p("A StartServer [\"Tab\"]"));
    p("W ConnectClient [\"Nobody\",\"Waiter\"]");
    p("A PutData [\"Ro\",1]");
    p("A SetReadOnly [\"Ro\",true]");
    struct Row {
        QString command;
        int number;
        QString message;
    };
    const Row rows[] = {
        {"B GetData [\"x\"]", flSHErrNoServerOrClientActive, "No server or client active"},
        {"W GetData [\"x\"]", flSHErrServerNotAvailable, "Server not available"},
        {"B FireDataMessage [1,401,0]", flSHErrServerNotAvailable, "Server not available"},
        {"B StartServer [\" ab \"]", flSHErrInvalidServerName, "Invalid server name 'ab'"},
        {"B ConnectClient [\"xy\",\"Client\"]", flSHErrInvalidServerName,
         "Invalid server name 'xy'"},
        {"B ConnectClient [\"Tab\",\"x\"]", flSHErrInvalidClientName, "Invalid client name 'x'"},
        {"A FireDataMessage [12345,401,0]", flSHErrNotValidHandle, "Not a valid handle"},
        {"A GetData [\"Nope\"]", flSHErrItemNotFound, "Item 'Nope' not found"},
        {"A PutData [\"   \",1]", flSHErrInvalidItemName, "Invalid item name ''"},
        {"A PutData [\"RO\",2]", flSHErrItemIsReadOnly, "Item 'RO' is read only"},
        {"A PutDataByIndex [1,2]", flSHErrItemIsReadOnly, "Item '' is read only"},
        {"A GetDataByIndex [0]", flSHErrIndexOutofRange, "Index out of range"},
        {"A SetReadOnlyByIndex [9,true]", flSHErrIndexOutofRange, "Index out of range"},
        {QStringLiteral("A FireDataMessage [%1,400,0]").arg(server), flSHErrNotValidMessage,
         "Not a valid message"},
        {"A SetVerbose [3]", kErrInvalidPropertyValue, "Invalid property value"},
    };
    for (const Row& row : rows) {
        const QJsonObject a = p(row.command);
        EXPECT_EQ(a["e"].toInt(), row.number) << row.command.toStdString();
        EXPECT_EQ(a["d"].toString(), row.message) << row.command.toStdString();
        EXPECT_EQ(a["s"].toString(), "fkSHare");
    }
    EXPECT_EQ(R(p("A Verbose []")).toInt(), int(flSHVFull));  // the refused level left it
    EXPECT_EQ(R(p("A GetData [\"Ro\"]")).toInt(), 1);         // a failed member changed nothing

    // An Error handler that cancels: the members return their error results.
    p("A cancel 1");
    EXPECT_EQ(p("A GetData [\"Nope\"]"), (QJsonObject{{"r", QJsonValue::Null}}));
    EXPECT_EQ(p("A PutData [\"Ro\",5]"), (QJsonObject{{"r", 0}}));
    EXPECT_EQ(p("A SetReadOnlyByIndex [9,true]"), (QJsonObject{{"r", 0}, {"type", "Integer"}}));
    EXPECT_EQ(p("A SetReadOnlyByIndex [1,false]"), (QJsonObject{{"r", 1}, {"type", "Long"}}));
    EXPECT_EQ(R(p("A Version []")).toString(), "1.00.0007");
}

INSTANTIATE_TEST_SUITE_P(Langs, Errors, ::testing::Values(Lang::Cpp, Lang::Python),
                         [](const auto& info) {
                             return LangName(info.param) == "C++" ? "Cpp" : "Python";
                         });

// Only an item's owner or the store's server changes the read-only flag.
TEST_F(GlueFixture, ReadOnlyFlagBelongsToTheOwner) {
    PeerProcess s(Lang::Cpp), a(Lang::Python), b(Lang::Cpp);
    s("S new");
    a("A new");
    b("B new");
    s("S StartServer [\"Flags\"]");
    a("A ConnectClient [\"Flags\",\"Owner\"]");
    b("B ConnectClient [\"Flags\",\"Other\"]");
    s("S PutData [\"ServerItem\",1]");
    a("A PutData [\"Mine\",1]");
    for (const char* cmd : {"B SetReadOnly [\"Mine\",true]", "B SetReadOnly [\"ServerItem\",true]",
                            "A SetReadOnlyByIndex [1,true]"}) {
        const QJsonObject e = (cmd[0] == 'A' ? a : b)(cmd);
        EXPECT_EQ(e["e"].toInt(), kErrPermissionDenied) << cmd;
        EXPECT_EQ(e["d"].toString(), "Permission denied");
    }
    EXPECT_EQ(R(a("A SetReadOnly [\"mine\",true]")).toInt(), 2);
    EXPECT_EQ(b("B PutData [\"Mine\",2]")["e"].toInt(), int(flSHErrItemIsReadOnly));
    EXPECT_EQ(R(s("S SetReadOnly [\"Mine\",false]")).toInt(), 2);
    EXPECT_EQ(R(b("B PutData [\"Mine\",2]")).toInt(), 2);
}

// Handle counters started near their limits go back to their start values once the
// last server or client has gone.
TEST_F(GlueFixture, HandleCountersWrapAround) {
    StartBroker({"--test-server-counter", "-2147390001", "--test-client-counter", "2140000000"});
    PeerProcess p(Lang::Cpp), q(Lang::Python);
    for (const char* o : {"A", "F"}) p(QStringLiteral("%1 new").arg(o));
    for (const char* o : {"B", "C", "D", "E"}) q(QStringLiteral("%1 new").arg(o));
    EXPECT_EQ(Handle(p("A StartServer [\"Wrap\"]")), -2147390000);
    EXPECT_EQ(Handle(q("B ConnectClient [\"Wrap\",\"One\"]")), 2140000001);
    EXPECT_EQ(Handle(q("C ConnectClient [\"Wrap\",\"Two\"]")), 2140000002);
    q("B DisconnectClient []");  // not the last client: no reset
    EXPECT_EQ(Handle(q("D ConnectClient [\"Wrap\",\"Three\"]")), 2140000003);
    q("C DisconnectClient []");
    q("D DisconnectClient []");
    EXPECT_EQ(Handle(q("E ConnectClient [\"Wrap\",\"Four\"]")), kFirstClient);
    EXPECT_EQ(Handle(p("F StartServer [\"Wrap\"]")), -2147389999);
    p("A StopServer []");  // not the last server
    p("F StopServer []");
    EXPECT_EQ(Handle(p("A StartServer [\"Wrap\"]")), kFirstServer);
    EXPECT_EQ(Handle(q("E GetServerHandle []")), kFirstServer);  // waited for a server of its name
}

// Counters at the very end of their range go round instead of overflowing: server
// handles never reach the client range, client handles never pass the largest Long.
TEST_F(GlueFixture, HandleCountersNeverOverflow) {
    StartBroker({"--test-server-counter", "-2147380003", "--test-client-counter", "2147483646"});
    PeerProcess p(Lang::Python);
    for (const char* o : {"A", "B", "C", "D", "E"}) p(QStringLiteral("%1 new").arg(o));
    EXPECT_EQ(Handle(p("A StartServer [\"Edge\"]")), -2147380002);
    EXPECT_EQ(Handle(p("B StartServer [\"Edge\"]")), kFirstServer);
    EXPECT_EQ(Handle(p("C ConnectClient [\"Edge\",\"Last\"]")), 2147483647);
    EXPECT_EQ(Handle(p("D ConnectClient [\"Edge\",\"First\"]")), kFirstClient);
    // Each handle still reaches its holder.
    p("E ConnectClient [\"Edge\",\"Sender\"]");
    for (const int to : {-2147380002, int(kFirstServer), 2147483647, int(kFirstClient)})
        EXPECT_TRUE(p(QStringLiteral("E FireDataMessage [%1,401,0]").arg(to)).isEmpty()) << to;
}

// The broker starts with the first object and ends after the last one is released.
TEST_F(GlueFixture, BrokerStartsOnDemandAndEndsWithTheLastObject) {
    {
        PeerProcess a(Lang::Python), b(Lang::Cpp);
        a("A new");
        EXPECT_FALSE(BrokerEnds(0));
        b("B new");
        a("A release");
        EXPECT_FALSE(BrokerEnds(300));  // B still holds an object
        b("B StartServer [\"Alive\"]");
        b("B release");
    }
    EXPECT_TRUE(BrokerEnds());
    // A second broker of the same user leaves the running one alone.
    StartBroker({});
    QProcess second;
    second.start(QStringLiteral(GLUE_BIN_DIR "/FlockGlue"), {});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(broker.state(), QProcess::Running);
}

}  // namespace
}  // namespace glue::testing
