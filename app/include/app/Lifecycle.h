// The life of the program's process: single-instance rule, start-up sequence with the
// splash, the command line, and the end of the session (SIGTERM, logout).
#pragma once

#include "app/MainWindow.h"

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace app {

// One running copy per user and program folder, found through a local socket in a
// private (0700) folder: $XDG_RUNTIME_DIR/flockpost, else /tmp/flockpost-<uid>.
class InstanceGuard : public QObject {
    Q_OBJECT
  public:
    explicit InstanceGuard(const QString& programFolder, QObject* parent = nullptr);
    ~InstanceGuard() override;

    // The private folder, created when missing; empty when it cannot be made safe (wrong
    // owner, a symbolic link) - the guard then does nothing and every copy runs.
    static QString SocketFolder();
    QString SocketPath() const { return path_; }

    // Asks a running copy to come to the front. True when one answered.
    bool ActivateRunningCopy();
    // Starts answering later copies; `onActivate` runs for each. False when the socket
    // cannot be set up (the program still runs).
    bool Listen(std::function<void()> onActivate);

  private:
    QString path_;
    QLocalServer* server_ = nullptr;
    std::function<void()> onActivate_;
};

struct StartOptions {
    // The command line after the program name, its arguments joined by blanks.
    QString commandLine;
    // How long the splash stays at least (from the rounded second it appeared).
    int splashMilliseconds = 3000;
    bool showSplash = true;
    // The group converter started with "/G" on a first start with old group lists.
    QString converterProgram;
};

// Runs the start-up sequence on a main window; every step is guarded by itself.
class Startup {
  public:
    Startup(MainWindow& window, StartOptions options);

    // Runs everything. False when another copy was running: the window has been closed
    // without saving anything, and the process should end.
    bool Run();

    // The command line handling: the whole line is one document path.
    static void ProcessCommandLine(MainWindow& window, const QString& commandLine);

    InstanceGuard* Guard() const { return guard_.get(); }

  private:
    void SecondInstancePath();
    void FirstStart();
    void CreateLogsFolder();

    MainWindow& w_;
    StartOptions opt_;
    std::unique_ptr<InstanceGuard> guard_;
};

// Treats SIGTERM and SIGINT (and a logout through the session manager) as the end of the
// session: the window closes without questions and the settings are saved.
void InstallSessionEndHandler(MainWindow* window);

// True when the GUI platform can start (a display for xcb/wayland, or offscreen/minimal).
// Otherwise `why` holds one line for the user.
bool GuiPlatformAvailable(QString* why);

}  // namespace app
