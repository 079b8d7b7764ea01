// The flockpost program as a process: first start, a second copy, the end of the session.
#include "testkit/TempFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include "testkit/ScratchFolder.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

using testkit::FileBytes;

namespace {

// Runs the built program as a child process against a scratch home, with its data, config and
// runtime folders passed through environment variables, an offscreen Qt platform and a session bus
// address at a path nothing here creates. ListenForReady has to run before Start, because it binds
// a datagram socket and only then adds NOTIFY_SOCKET to the environment that Start gives the
// child. The first test starts one copy, waits for its ready datagram, runs a second copy with a
// file argument that must exit 0 without touching the data folder, then sends SIGTERM to the first
// copy and checks what it saved. The second test removes every display variable and expects a
// failing exit with a one-line error.
class ShellProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home.IsValid());
        // Building on the system environment keeps PATH and similar variables, while each insert
        // below moves one of the program's folders into the scratch home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FLOCKPOST_HOME", home.Dir() + "/data");
        env.insert("XDG_CONFIG_HOME", home.Dir() + "/config");
        env.insert("XDG_RUNTIME_DIR", home.Dir() + "/run");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.Dir() + "/no-bus");
        QDir().mkpath(home.Dir() + "/run");
        // Owner-only permissions (0700), which the XDG base directory rules require of a runtime
        // folder.
        QFile::setPermissions(home.Dir() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Stored only after all inserts; ListenForReady and the tests then edit this copy, so
        // their changes reach only processes started later.
        this->env = env;
    }
    void Start(QProcess& p, const QStringList& args = {}) {
        p.setProcessEnvironment(env);
        // The child's stderr goes straight to the test's own stderr, which is why the test that
        // reads stderr starts its process without this helper.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(FLOCKPOST_EXE, args);
        // An ASSERT failing inside a void helper only returns from Start; the calling test carries
        // on past it.
        ASSERT_TRUE(p.waitForStarted());
    }
    // Listens where the program reports that it is ready (NOTIFY_SOCKET, the
    // sd_notify protocol): its window shows, the splash has gone and the
    // settings are loaded.
    void ListenForReady() {
        // The socket file sits in the scratch home, so a fresh path is used by each test and the
        // bind below does not meet an old file.
        const QByteArray path = QFile::encodeName(home.Dir() + "/notify");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less than sun_path, so at least one zeroed byte from the value-initialised
        // address is left after the copy to end the path.
        ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        // A datagram socket delivers each notify message whole in one recv; SOCK_CLOEXEC stops the
        // started program from inheriting this descriptor.
        notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(notify, 0);
        ASSERT_EQ(::bind(notify, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
            << std::strerror(errno);
        // Added after a successful bind, so any child started after this finds a socket already
        // listening.
        env.insert("NOTIFY_SOCKET", QString::fromLocal8Bit(path));
    }
    // Waits up to `ms` for the ready report; returns what came ("" on none).
    std::string WaitForReady(int ms) {
        pollfd p{notify, POLLIN, 0};
        // A timeout and a poll error both give the empty string; only a result of 1 means a
        // datagram is waiting.
        if (::poll(&p, 1, ms) != 1) return {};
        char buffer[256];
        // A datagram longer than the 256-byte buffer is cut short, which is plenty for "READY=1"
        // (7 bytes).
        const ssize_t n = ::recv(notify, buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    void TearDown() override {
        // notify keeps -1 unless ListenForReady ran, so tests that never listen close nothing.
        if (notify >= 0) ::close(notify);
    }
    QString Data(const QString& name) const { return home.Dir() + "/data/" + name; }

    testkit::ScratchFolder home;
    QProcessEnvironment env;
    int notify = -1;
};

TEST_F(ShellProgramTest, FirstCopySecondCopyAndSessionEnd) {
    ListenForReady();
    QProcess first;
    Start(first);
    // Up to a minute for the first start; the exact compare fails if the message carries any field
    // besides READY=1.
    ASSERT_EQ(WaitForReady(60000), "READY=1");
    // Snapshot of the settings file once the first copy is ready, to compare after the second copy
    // has run.
    const QByteArray before = FileBytes(Data("ew.dat"));

    QProcess second;
    Start(second, {Data("letter.txt")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The second copy must leave the settings file byte for byte as it was and create no
    // cfk410.atb.
    EXPECT_EQ(FileBytes(Data("ew.dat")), before);
    EXPECT_FALSE(QFileInfo::exists(Data("cfk410.atb")));
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    // QProcess reports CrashExit when the child dies from the signal, so a NormalExit with code 0
    // means the program handled SIGTERM itself.
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const QByteArray saved = FileBytes(Data("ew.dat"));
    // Only after the session end does the settings file carry the server section and Welcome=-1,
    // and cfk410.atb and the logs folder exist.
    EXPECT_TRUE(saved.contains("[Server Setup]"));
    EXPECT_TRUE(saved.contains("Welcome=-1"));
    EXPECT_TRUE(QFileInfo::exists(Data("cfk410.atb")));
    EXPECT_TRUE(QFileInfo(Data("logs")).isDir());
}

TEST_F(ShellProgramTest, WithoutDisplayOneLineAndFailure) {
    // With the offscreen platform and both display variables gone, the program has no display to
    // open.
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess p;
    // Channels are left separate here, so stderr can be read back below instead of being
    // forwarded.
    p.setProcessEnvironment(env);
    p.start(FLOCKPOST_EXE, {});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_NE(p.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    EXPECT_TRUE(err.startsWith("flockpost: no display found")) << err.toStdString();
    // No newline after trimming means the whole error is a single line.
    EXPECT_EQ(err.count('\n'), 0) << err.toStdString();
}

}  // namespace
