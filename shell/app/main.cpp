// flockpost: the main program.
#include "Wiring.h"
#include "shell/AppSettings.h"
#include "shell/ui/AppIcon.h"
#include "shell/ui/Lifecycle.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QString why;
    if (!shell::ui::GuiPlatformAvailable(&why)) {
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane Flockpost"));
    QApplication::setApplicationVersion(QStringLiteral(FLOCKPOST_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("flockpost"));
    shell::ui::UseDesktopIconTheme();
    QApplication::setWindowIcon(shell::ui::ApplicationIcon());

    // The whole command line is one document path.
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();

    shell::SetProcessSecretStore(shell::MakeKeychainSecretStore());
    shell::ui::MainWindow window;
    shell::ui::WireSubsystems(window);
    shell::ui::InstallSessionEndHandler(&window);
    shell::ui::StartOptions options;
    options.commandLine = args.join(u' ');
    shell::ui::Startup startup(window, options);
    if (!startup.Run()) return 0;         // another copy is running and has been brought forward
    if (window.ShutDownDone()) return 0;  // the session ended while starting
    return QApplication::exec();
}
