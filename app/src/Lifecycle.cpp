/*
 * Drives the main window's start-up and the end of its session. InstanceGuard keeps one running
 * copy per program folder. A new copy first tries the local socket named after that folder; if
 * another copy answers, the new one sends "activate" and stops, and otherwise it listens on that
 * socket itself. Startup::Run then steps through settings, splash, lists, first-start handling and
 * the command line, each step wrapped in Guarded so one failure leaves the rest running. SIGTERM
 * and SIGINT become a byte on a socket pair that the event loop reads to close the window.
 */
#include "app/Lifecycle.h"

#include "core/FixedNames.h"

#include "Guarded.h"
#include "core/Helpers.h"
#include "core/ProgramFolder.h"
#include "core/ui/AppIcon.h"
#include "settings/AppSettings.h"
#include "settings/SettingsTable.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QTextEdit>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>
#include <cstddef>
#include <cstring>

namespace app {

namespace {

// Tells a service manager listening on NOTIFY_SOCKET (the sd_notify protocol)
// that the program is ready: its window shows. Without the variable it does
// nothing.
void NotifyReady() {
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size check keeps at least one zero byte after the copied name, since the
    // zero-initialised address is never completely filled.
    if (path.isEmpty() || path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // an abstract name
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    static const char kReady[] = "READY=1";
    // The length counts the name bytes exactly, with no trailing zero, which an abstract name
    // needs because every byte of it counts; the send result is ignored.
    [[maybe_unused]] auto n = ::sendto(
        fd, kReady, sizeof(kReady) - 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size()));
    ::close(fd);
}

}  // namespace

// ---- single instance ------------------------------------------------------------------

QString InstanceGuard::SocketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Example: with XDG_RUNTIME_DIR=/run/user/1000 the folder is /run/user/1000/flockpost; without
    // that variable, and with uid 1000, it is flockpost-1000 under QDir::tempPath().
    const QString folder =
        !runtime.isEmpty() && QFileInfo(runtime).isDir()
            ? runtime + QStringLiteral("/flockpost")
            : QDir::tempPath() + QStringLiteral("/flockpost-") + QString::number(::getuid());
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat st {};
    // lstat does not follow links, so a symbolic link in place of the folder fails the S_ISDIR
    // test, as does a folder owned by another user; an empty result leaves path_ empty and turns
    // the guard off.
    if (::lstat(path.constData(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    // Group or other permission bits are cut back to 0700, and if that fails the folder is
    // refused.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) return {};
    return folder;
}

InstanceGuard::InstanceGuard(const QString& programFolder, QObject* parent) : QObject(parent) {
    const QString folder = SocketFolder();
    if (folder.isEmpty()) return;
    // Only the first 16 hex digits of the SHA-1 of the program folder are used, so copies started
    // from one folder share a socket and copies from different folders do not.
    const QByteArray key =
        QCryptographicHash::hash(programFolder.toUtf8(), QCryptographicHash::Sha1).toHex();
    path_ = folder + QStringLiteral("/instance-") + QString::fromLatin1(key.left(16));
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::ActivateRunningCopy() {
    if (path_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path_);
    // A copy counts as running only when it accepts a connection within one second; whether the
    // write arrives is not checked.
    if (!socket.waitForConnected(1000)) return false;
    socket.write("activate\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

// Returns false when there is no socket path, the lock stays busy for 2 s, another copy answers
// the probe, or listening fails; the lock is released when the function returns.
bool InstanceGuard::Listen(std::function<void()> onActivate) {
    if (path_.isEmpty()) return false;
    onActivate_ = std::move(onActivate);
    // Two copies started at once must not both remove and take the socket.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!lock.tryLock(2000)) return false;
    {
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(200)) return false;  // someone else is answering now
    }
    // Reached only after the probe got no answer within 200 ms, while the lock keeps a copy
    // starting at the same moment out.
    QLocalServer::removeServer(path_);  // a socket left by a copy that crashed
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* c = server_->nextPendingConnection()) {
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            connect(c, &QLocalSocket::readyRead, this, [this, c] {
                if (c->readAll().contains("activate") && onActivate_) onActivate_();
            });
            // Data that arrived before readyRead was connected raises no new signal, so the buffer
            // of each new connection is also checked once here.
            if (c->bytesAvailable() > 0 && c->readAll().contains("activate") && onActivate_)
                onActivate_();
        }
    });
    return true;
}

// ---- start-up ---------------------------------------------------------------------------

Startup::Startup(MainWindow& window, StartOptions options) : w_(window), opt_(std::move(options)) {}

bool Startup::Run() {
    const QString folder = core::ProgramFolder();
    const QString ini = core::ResolveNoCase(folder, QLatin1String(core::kSettingsFile));
    settings::SettingsPlace place = settings::DefaultSettingsPlace();
    place.IniFile = ini;
    w_.SetSavePlace(place);

    // Single instance.
    guard_ = std::make_unique<InstanceGuard>(folder);
    bool other = false;
    // A successful connection means another copy has been sent "activate"; this one then takes the
    // second-instance path and Run returns false.
    Guarded([&] { other = guard_->ActivateRunningCopy(); });
    if (other) {
        SecondInstancePath();
        return false;
    }
    Guarded([&] {
        // Each time another copy asks, the running window is restored if minimised and brought
        // forward.
        guard_->Listen([w = &w_] {
            if (w->isMinimized()) w->showNormal();
            w->show();
            w->raise();
            w->activateWindow();
        });
    });
    // Minimum size is set by the window; help needs no preparation.
    // Install path.
    Guarded([&] { settings::WriteInstallPathValue(core::ProgramFolderNoSlash()); });
    // Toolbar arrangement.
    Guarded([&] {
        const QString atb = core::ResolveNoCase(folder, QStringLiteral("cfk410.atb"));
        if (core::FilePresent(atb)) w_.Bars().RestoreArrangement(atb);
    });
    // Splash.
    std::unique_ptr<QSplashScreen> splash;
    qint64 until = 0;
    Guarded([&] {
        w_.setEnabled(false);
        if (opt_.showSplash) {
            const QString version = QCoreApplication::applicationVersion().isEmpty()
                                        ? QStringLiteral("0.1.0")
                                        : QCoreApplication::applicationVersion();
            // Above every other window for its whole time, the main window included.
            splash = std::make_unique<QSplashScreen>(core::ui::SplashPicture(version),
                                                     Qt::WindowStaysOnTopHint);
            splash->show();
            splash->raise();
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The current time is rounded to the nearest whole second before splashMilliseconds is
        // added. Example: at 10600 ms with 1500 the splash holds until 12500 ms, and at 10400 ms
        // until 11500 ms.
        until = (now + 500) / 1000 * 1000 + opt_.splashMilliseconds;
    });
    // Let the splash paint; a session that ended meanwhile stops here.
    QCoreApplication::processEvents();
    // A session that ends before the window appears also returns true; only the second-copy path
    // returns false.
    if (w_.ShutDownDone()) return true;  // the session ended during start-up
    // Column headers in the button colours.
    Guarded([&] {
        for (core::ui::ListView* l :
             {w_.GroupList(), w_.RecipientList(), w_.GroupsOnlyList(), w_.SentList()}) {
            QPalette p = l->header()->palette();
            p.setColor(QPalette::Window, p.color(QPalette::Button));
            p.setColor(QPalette::WindowText, p.color(QPalette::ButtonText));
            l->header()->setPalette(p);
        }
    });
    // Window geometry and view.
    Guarded([&] { w_.LoadScreenSettings(ini); });
    // Settings.
    Guarded([&] {
        settings::EditorFontSettings font;
        settings::LoadGeneralSettings(settings::GlobalSettings(), font, place);
        // Until the user picks a font, the editor writes in the desktop's own fixed font.
        if (!settings::StoredInFile(ini, &settings::EditorFontSettings::Name))
            font = MainWindow::DesktopEditorFont();
        w_.ApplyEditorFont(font);
    });
    w_.SetSettingsLoaded(true);
    // Sent messages and groups.
    Guarded([&] {
        if (w_.Hooks().loadMessages) w_.Hooks().loadMessages();
    });
    Guarded([&] {
        if (w_.Hooks().loadDBGroups) w_.Hooks().loadDBGroups();
    });
    // The window is laid out now but appears when the splash goes: a disabled
    // window in front of the splash would only hide it.
    Guarded([&] {
        QApplication::restoreOverrideCursor();
        w_.CheckEdit();
    });
    // Hold the splash.
    while (QDateTime::currentMSecsSinceEpoch() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    if (w_.ShutDownDone()) return true;
    // The splash has gone: enable and show the window.
    Guarded([&] {
        w_.setEnabled(true);
        w_.show();
        w_.raise();
        w_.activateWindow();
        if (splash) splash->finish(&w_);
        splash.reset();
        QCoreApplication::processEvents();
        w_.GroupChooser()->update();
        NotifyReady();
    });
    // First start.
    Guarded([&] { FirstStart(); });
    // Plug-ins.
    Guarded([&] {
        if (w_.Hooks().loadPlugins) w_.Hooks().loadPlugins();
    });
    // Command line.
    Guarded([&] {
        // NOCONNECT anywhere in the command line, in exactly this case, skips loading a message
        // from it.
        if (!opt_.commandLine.contains(QStringLiteral("NOCONNECT")))
            ProcessCommandLine(w_, opt_.commandLine);
    });
    // List fonts.
    Guarded([&] {
        for (core::ui::ListView* l :
             {w_.GroupList(), w_.RecipientList(), w_.GroupsOnlyList(), w_.SentList()})
            l->SetListFont(8, false);
    });
    // Sent messages in order, the priority chooser, focus on the group chooser.
    Guarded([&] {
        if (w_.Hooks().sortSentMessages) w_.Hooks().sortSentMessages();
    });
    Guarded([&] {
        QComboBox* prio = w_.PriorityChooser();
        prio->clear();
        prio->addItems({QStringLiteral("High"), QStringLiteral("Normal"), QStringLiteral("Low")});
        prio->setCurrentIndex(1);
        w_.GroupChooser()->setFocus();
    });
    // The Logs folder, and a message that starts unmodified.
    Guarded([&] { CreateLogsFolder(); });
    Guarded([&] { w_.SetMessageModified(false); });
    return true;
}

void Startup::SecondInstancePath() {
    w_.setWindowTitle(QString());
    // The application name becomes the current time in milliseconds in hexadecimal, so it differs
    // from that of any copy started in another millisecond.
    QCoreApplication::setApplicationName(QString::number(QDateTime::currentMSecsSinceEpoch(), 16));
    w_.SetSecondInstance(true);
    w_.Unloadme();
    Guarded([&] { CreateLogsFolder(); });
}

// Does nothing once the first start has been recorded. A stored SMTP server marks settings taken
// over from an earlier release: the start is recorded at once, and if old *.fkl lists exist
// without the catalogue file, the converter runs with /G while the window is minimised and
// disabled. Otherwise the wizard runs, or the start is recorded directly when there is no wizard.
// Both paths reload the group lists.
void Startup::FirstStart() {
    const settings::SettingsPlace& place = w_.SavePlace();
    if (!settings::FirstStartPending(place.IniFile)) return;
    ShellHooks& h = w_.Hooks();
    if (!settings::GlobalSettings().SmtpServer.isEmpty()) {
        // Settings taken over from an earlier release.
        settings::SetFirstStartDone(place.IniFile);
        const QString folder = core::ProgramFolder();
        const bool oldLists =
            !QDir(folder)
                 .entryList({QStringLiteral("*.fkl"), QStringLiteral("*.FKL")}, QDir::Files)
                 .isEmpty();
        if (oldLists &&
            !core::FilePresent(core::ResolveNoCase(folder, QLatin1String(core::kCatalogueFile)))) {
            QString program = opt_.converterProgram;
            // Without a converter given in the options, flockupgrade in the executable's folder is
            // used.
            if (program.isEmpty())
                program = core::ExecutableFolder() + QStringLiteral("/flockupgrade");
            core::RunAndWaitHooks hooks;
            hooks.started = [this] {
                w_.showMinimized();
                w_.setEnabled(false);
            };
            hooks.pump = [] { QCoreApplication::processEvents(); };
            hooks.finished = [this] {
                w_.setEnabled(true);
                w_.showNormal();
            };
            core::RunAndWait(program, {QStringLiteral("/G")}, hooks);
        }
        if (h.loadDBGroups) h.loadDBGroups();
    } else {
        if (h.firstRunWizard) {
            h.firstRunWizard();
        } else {
            // Without the wizard nobody else would record that the first start happened.
            settings::SetFirstStartDone(place.IniFile);
        }
        if (h.loadDBGroups) h.loadDBGroups();
    }
}

void Startup::CreateLogsFolder() {
    const QString folder = core::ProgramFolder();
    // The existing folder is matched regardless of letter case, so a folder named Logs is kept.
    // Otherwise "logs" is created with mode 0700, joined to ProgramFolder() the same way
    // MainWindow's constructor joins the settings file name, and the mkdir result is ignored.
    const QString logs = core::ResolveNoCase(folder, QStringLiteral("logs"));
    if (!QFileInfo(logs).isDir())
        ::mkdir(QFile::encodeName(folder + QStringLiteral("logs")).constData(), 0700);
}

// Does nothing for an empty line. Otherwise it clears the composer and treats the line as a
// message file. A name ending in "fkx" in any case, such as note.FKX, goes to parseMessage. Any
// other name goes to parseTextMessage when that hook is set, and only when it is not set is an
// existing file read straight into the body.
void Startup::ProcessCommandLine(MainWindow& w, const QString& commandLine) {
    if (commandLine.isEmpty()) return;
    w.SubjectBox()->clear();
    w.AttachmentChooser()->clear();
    w.AttachmentPaths()->clear();
    w.AttachmentChooser()->setEditText(QString());
    w.BodyEditor()->clear();
    w.HtmlBox()->clear();
    ShellHooks& h = w.Hooks();
    if (commandLine.right(3).toLower() == u"fkx") {
        if (h.parseMessage) h.parseMessage(commandLine);
    } else if (h.parseTextMessage) {
        h.parseTextMessage(commandLine);
    } else if (core::FilePresent(commandLine)) {
        w.BodyEditor()->setPlainText(core::ReadWholeText(commandLine));
    }
    w.SetMessageModified(false);
}

// ---- end of the session -------------------------------------------------------------

namespace {
// Self-pipe: the signal handler writes to index 1, and the event loop watches index 0; both are -1
// until the pair is made.
int g_signalFds[2] = {-1, -1};

// The handler writes a single byte and nothing more, because only async-signal-safe calls may run
// inside a signal handler.
void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalFds[1], &c, 1);
}
}  // namespace

void InstallSessionEndHandler(MainWindow* window) {
    // The pair is created on the first call only, and if that fails no handler is installed.
    if (g_signalFds[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window, notifier] {
        char c;
        [[maybe_unused]] auto n = ::read(g_signalFds[0], &c, 1);
        // The notifier is disabled after the first byte, so later signals do not close the window
        // a second time.
        notifier->setEnabled(false);
        window->SetSystemShutdown(true);
        window->close();
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A session manager's request to save data only sets the shutdown flag and does not close
        // the window here.
        QObject::connect(app, &QGuiApplication::commitDataRequest, window,
                         [window](QSessionManager&) { window->SetSystemShutdown(true); });
    }
}

bool GuiPlatformAvailable(QString* why) {
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // The platform name is cut at the first ':' or ';', so "xcb:foo" tests as "xcb". The platforms
    // listed next need no display server and pass at once.
    const QString name = platform.section(u':', 0, 0).section(u';', 0, 0);
    if (name == u"offscreen" || name == u"minimal" || name == u"vnc" || name == u"eglfs" ||
        name == u"linuxfb")
        return true;
    // A display variable is not enough: its server must be there to talk to.
    const QString display = qEnvironmentVariable("DISPLAY");
    bool x11 = !display.isEmpty();
    if (x11 && display.startsWith(u':')) {
        // Example: DISPLAY ":1.0" checks for /tmp/.X11-unix/X1. A DISPLAY with a host part, such
        // as "host:0", is accepted without a check.
        const QString number = display.mid(1).section(u'.', 0, 0);
        x11 = QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number);
    }
    const QString wl = qEnvironmentVariable("WAYLAND_DISPLAY");
    bool wayland = !wl.isEmpty();
    // A relative Wayland name is looked for under XDG_RUNTIME_DIR, and an absolute path is
    // accepted as it is.
    if (wayland && !wl.startsWith(u'/'))
        wayland = QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + wl);
    // A named platform needs its own server, while an unnamed one accepts either server; any other
    // named platform fails, and why is filled only on failure.
    if ((name == u"xcb" && x11) || (name.startsWith(u"wayland") && wayland) ||
        (name.isEmpty() && (x11 || wayland)))
        return true;
    if (why)
        *why = QStringLiteral(
            "flockpost: no display found (set DISPLAY or WAYLAND_DISPLAY, or run under xvfb-run)");
    return false;
}

}  // namespace app
