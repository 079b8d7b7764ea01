// The flockpost program as a process: first start, a second copy, the end of the session.
#include "TempFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using shell::testing::FileBytes;

namespace {

class ShellProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FLOCKPOST_HOME", home.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
        QDir().mkpath(home.path() + "/run");
        QFile::setPermissions(home.path() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        this->env = env;
    }
    void start(QProcess& p, const QStringList& args = {}) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(FLOCKPOST_EXE, args);
        ASSERT_TRUE(p.waitForStarted());
    }
    // Waits for the running copy's socket, i.e. until start-up has passed its first step.
    bool waitForSocket(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (!QDir(home.path() + "/run/flockpost")
                     .entryList({"instance-*"}, QDir::System)
                     .filter(QRegularExpression("^instance-[0-9a-f]+$"))
                     .isEmpty())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QString data(const QString& name) const { return home.path() + "/data/" + name; }

    QTemporaryDir home;
    QProcessEnvironment env;
};

TEST_F(ShellProgramTest, FirstCopySecondCopyAndSessionEnd) {
    QProcess first;
    start(first);
    ASSERT_TRUE(waitForSocket(20000));
    QThread::msleep(4500);  // past the splash: the settings are loaded
    const QByteArray before = FileBytes(data("ew.dat"));

    QProcess second;
    start(second, {data("letter.txt")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(FileBytes(data("ew.dat")), before);
    EXPECT_FALSE(QFileInfo::exists(data("cfk410.atb")));
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const QByteArray saved = FileBytes(data("ew.dat"));
    EXPECT_TRUE(saved.contains("[Server Setup]"));
    EXPECT_TRUE(saved.contains("Welcome=-1"));
    EXPECT_TRUE(QFileInfo::exists(data("cfk410.atb")));
    EXPECT_TRUE(QFileInfo(data("logs")).isDir());
}

TEST_F(ShellProgramTest, WithoutDisplayOneLineAndFailure) {
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(FLOCKPOST_EXE, {});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_NE(p.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    EXPECT_TRUE(err.startsWith("flockpost: no display found")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 0) << err.toStdString();
}

}  // namespace
