#include "PeerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

namespace glue::testing {

QString LangName(Lang l) {
    return l == Lang::Cpp ? QStringLiteral("C++") : QStringLiteral("Python");
}

PeerProcess::PeerProcess(Lang lang) : lang_(lang) {
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (lang == Lang::Cpp)
        proc_.start(QStringLiteral(GLUE_PEER), {});
    else
        proc_.start(QStringLiteral("python3"), {QStringLiteral(GLUE_PY_PEER)});
    EXPECT_TRUE(proc_.waitForStarted(5000));
}

PeerProcess::~PeerProcess() {
    if (proc_.state() == QProcess::NotRunning) return;
    proc_.closeWriteChannel();
    if (!proc_.waitForFinished(10000)) Kill();
}

void PeerProcess::Kill() {
    proc_.kill();
    proc_.waitForFinished(5000);
}

QJsonObject PeerProcess::ReadAnswer() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        while (proc_.canReadLine()) {
            const QByteArray line = proc_.readLine().trimmed();
            const QJsonObject o = QJsonDocument::fromJson(line.mid(2)).object();
            if (line.startsWith("! "))
                events_.append(o);
            else if (line.startsWith("= "))
                return o;
        }
        if (!proc_.waitForReadyRead(100) && proc_.state() == QProcess::NotRunning) break;
    }
    ADD_FAILURE() << "peer gave no answer";
    return {{"noanswer", true}};
}

QJsonObject PeerProcess::operator()(const QString& line) {
    proc_.write(line.toUtf8() + '\n');
    proc_.waitForBytesWritten(1000);
    return ReadAnswer();
}

QList<QJsonObject> PeerProcess::TakeEvents() {
    (*this)(QStringLiteral("sync"));
    return std::exchange(events_, {});
}

void GlueFixture::SetUp() {
    ASSERT_TRUE(runtime.IsValid());
    qputenv("XDG_RUNTIME_DIR", runtime.Dir().toUtf8());
    static bool pathSet = [] {
        qputenv("PATH", QByteArray(GLUE_BIN_DIR) + ':' + qgetenv("PATH"));
        return true;
    }();
    (void)pathSet;
}

void GlueFixture::TearDown() {
    if (broker.state() != QProcess::NotRunning) {
        broker.terminate();
        broker.waitForFinished(5000);
    }
}

QString GlueFixture::SocketPath() const {
    return runtime.Dir() + QStringLiteral("/flockglue/FlockGlue.socket");
}

void GlueFixture::StartBroker(const QStringList& options) {
    broker.setProcessChannelMode(QProcess::ForwardedChannels);
    broker.start(QStringLiteral(GLUE_BIN_DIR "/FlockGlue"), options);
    ASSERT_TRUE(broker.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(SocketPath()) && clock.elapsed() < 5000) QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(SocketPath()));
}

bool GlueFixture::BrokerEnds(int ms) const {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (!QFileInfo::exists(SocketPath())) return true;
        QThread::msleep(20);
    }
    return false;
}

}  // namespace glue::testing
