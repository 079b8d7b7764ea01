// A glue program driven line by line from stdin, for tests with several processes.
//   <obj> new | release | cancel 0/1 | onmsg none|echo|sleep:<ms>|stop
//   <obj> <Member> <JSON array of arguments>
//   sync
// Answers one line "= {json}" per command; handlers print "! {json}" as they run.
#include "glue/FlockShare.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>

#include <unistd.h>
#include <cstdio>
#include <map>
#include <memory>

namespace {

struct Obj {
    std::unique_ptr<glue::FlockShare> share;
    bool cancel = false;
    QString onMessage = QStringLiteral("none");
};
std::map<QString, Obj> objects;

QJsonValue ToJson(const QVariant& v) {
    if (v.typeId() == qMetaTypeId<glue::ObjectRef>())
        return QJsonObject{{"obj", qint64(v.value<glue::ObjectRef>().token)}};
    if (!v.isValid()) return QJsonValue::Null;
    return QJsonValue::fromVariant(v);
}

QVariant FromJson(const QJsonValue& v) {
    if (v.isObject())
        return QVariant::fromValue(
            glue::ObjectRef{0, quint64(v[QStringLiteral("obj")].toInteger())});
    if (v.isNull()) return {};
    if (v.isDouble() && v.toDouble() == double(v.toInteger())) return QVariant(int(v.toInteger()));
    return v.toVariant();
}

void Print(char kind, const QJsonObject& o) {
    std::printf("%c %s\n", kind, QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

QJsonObject Run(const QString& name, const QString& member, const QJsonArray& a) {
    Obj& o = objects[name];
    glue::FlockShare& s = *o.share;
    const auto str = [&](int i) { return a.at(i).toString(); };
    const auto num = [&](int i) { return int(a.at(i).toInteger()); };
    QJsonObject r;
    if (member == "Verbose")
        r["r"] = s.Verbose();
    else if (member == "SetVerbose")
        s.SetVerbose(num(0));
    else if (member == "StartServer")
        r["r"] = s.StartServer(str(0));
    else if (member == "StopServer")
        s.StopServer();
    else if (member == "ConnectClient")
        r["r"] = s.ConnectClient(str(0), str(1));
    else if (member == "DisconnectClient")
        s.DisconnectClient();
    else if (member == "Clear")
        s.Clear();
    else if (member == "GetIndex")
        r["r"] = s.GetIndex(str(0));
    else if (member == "GetData")
        r["r"] = ToJson(s.GetData(str(0)));
    else if (member == "GetDataByIndex")
        r["r"] = ToJson(s.GetDataByIndex(num(0)));
    else if (member == "GetObject")
        r["r"] = ToJson(s.GetObject(str(0)));
    else if (member == "GetServerHandle")
        r["r"] = s.GetServerHandle();
    else if (member == "PutData")
        r["r"] = s.PutData(str(0), FromJson(a.at(1)), a.size() > 2 && a.at(2).toBool());
    else if (member == "PutDataByIndex")
        r["r"] = s.PutDataByIndex(num(0), FromJson(a.at(1)));
    else if (member == "PutObject")
        r["r"] = s.PutObject(str(0), FromJson(a.at(1)).value<glue::ObjectRef>());
    else if (member == "SetReadOnly")
        r["r"] = s.SetReadOnly(str(0), a.at(1).toBool());
    else if (member == "SetReadOnlyByIndex") {
        const QVariant v = s.SetReadOnlyByIndex(num(0), a.at(1).toBool());
        r["r"] = v.toInt();
        r["type"] = v.typeId() == QMetaType::Short ? "Integer" : "Long";
    } else if (member == "FireDataMessage")
        s.FireDataMessage(num(0), num(1), FromJson(a.at(2)));
    else if (member == "SetDefaultServer")
        s.SetDefaultServer();
    else if (member == "Version")
        r["r"] = s.Version();
    else if (member == "GetClientInfo") {
        QList<std::int32_t> handles{-1};
        QStringList names{QStringLiteral("untouched")};
        r["r"] = s.GetClientInfo(handles, names);
        QJsonArray h, n;
        for (int x : handles) h.append(x);
        for (const QString& x : names) n.append(x);
        r["h"] = h;
        r["n"] = n;
    } else
        r["bad"] = member;
    return r;
}

void Handle(const QString& line) {
    const QString cmd = line.section(u' ', 0, 0);
    if (cmd == "sync") return Print('=', {});
    const QString member = line.section(u' ', 1, 1);
    const QString rest = line.section(u' ', 2);
    QJsonObject r;
    try {
        if (member == "new") {
            Obj& o = objects[cmd];
            o.share = std::make_unique<glue::FlockShare>();
            o.share->FlockEvents().Error = [cmd](std::int32_t, const QString&, bool& cancel) {
                cancel = objects[cmd].cancel;
            };
            o.share->FlockEvents().ReceiveMessage = [cmd](std::int32_t h, std::int32_t m,
                                                          const QVariant& d) {
                Obj& me = objects[cmd];
                Print('!', {{"o", cmd}, {"h", h}, {"m", m}, {"d", ToJson(d)}});
                if (m <= glue::flSHFMUser) return;
                if (me.onMessage == "echo")
                    me.share->FireDataMessage(h, m + 1, d);
                else if (me.onMessage.startsWith("sleep:"))
                    QThread::msleep(me.onMessage.mid(6).toULong());
                else if (me.onMessage == "stop")
                    me.share->StopServer();
            };
        } else if (member == "release") {
            objects.erase(cmd);
        } else if (member == "cancel") {
            objects[cmd].cancel = rest.trimmed() == "1";
        } else if (member == "onmsg") {
            objects[cmd].onMessage = rest.trimmed();
        } else {
            const QJsonArray args = QJsonDocument::fromJson(rest.toUtf8()).array();
            r = Run(cmd, member, args);
        }
    } catch (const glue::GlueError& e) {
        r = QJsonObject{{"e", e.Number()}, {"d", e.Description()}, {"s", e.Source()}};
    }
    Print('=', r);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QSocketNotifier in(0, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&in, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) {
            objects.clear();
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, n);
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            Handle(line);
        }
    });
    const int rc = QCoreApplication::exec();
    objects.clear();
    return rc;
}
