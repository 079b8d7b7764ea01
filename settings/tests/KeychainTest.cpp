// Passwords through a real secret service: a private D-Bus session with gnome-keyring.
// Skipped when dbus-run-session or gnome-keyring-daemon is not installed.
#include <QProcess>
#include <QStandardPaths>
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(ShellKeychain, PasswordStoredInSecretServiceNotInFile) {
    const QString dbus = QStandardPaths::findExecutable("dbus-run-session");
    const QString keyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
    // Skips instead of failing, because the test needs both the session bus launcher and the
    // keyring daemon.
    if (dbus.isEmpty() || keyring.isEmpty()) GTEST_SKIP() << "no dbus-run-session or gnome-keyring";
    testkit::ScratchFolder home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All the XDG locations are also pointed into the scratch folder, so the daemon's files stay
    // there.
    env.insert("HOME", home.Dir());  // a keyring of its own, never the user's
    env.insert("XDG_DATA_HOME", home.Dir() + "/data");
    env.insert("XDG_CONFIG_HOME", home.Dir() + "/config");
    env.insert("XDG_RUNTIME_DIR", home.Dir());
    QProcess p;
    p.setProcessEnvironment(env);
    // The shell pipes "test" to unlock a fresh keyring with only the secrets component. It then
    // execs the probe, which arrives as $0, so the probe runs on that same private bus.
    p.start(dbus,
            {"--", "sh", "-c",
             "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
             "exec \"$0\"",
             KEYCHAIN_PROBE});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Without available=1 the secret service never came up, which is treated as a missing
    // environment rather than a failure.
    if (!out.contains("available=1"))
        GTEST_SKIP() << "secret service did not start: " << out.toStdString();
    EXPECT_TRUE(out.contains("saved=1")) << out.toStdString();
    // An empty INI value shows that the password never reached the file; loaded shows it came back
    // from the secret service.
    EXPECT_TRUE(out.contains("file=[]")) << out.toStdString();
    EXPECT_TRUE(out.contains("loaded=[keychain secret 1]")) << out.toStdString();
    EXPECT_TRUE(out.contains("removed=1")) << out.toStdString();
}

}  // namespace
