// flockpost: the main program.
#include "app/Lifecycle.h"
#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/ui/AppIcon.h"
#include "settings/AppSettings.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QString why;
    if (!app::GuiPlatformAvailable(&why)) {
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane Flockpost"));
    QApplication::setApplicationVersion(QStringLiteral(FLOCKPOST_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("flockpost"));
    core::ui::UseDesktopIconTheme();
    QApplication::setWindowIcon(core::ui::ApplicationIcon());

    // The whole command line is one document path.
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();

    settings::SetProcessSecretStore(settings::MakeKeychainSecretStore());
    app::MainWindow window;
    app::WireSubsystems(window);
    app::InstallSessionEndHandler(&window);
    app::StartOptions options;
    options.commandLine = args.join(u' ');
    app::Startup startup(window, options);
    if (!startup.Run()) return 0;         // another copy is running and has been brought forward
    if (window.ShutDownDone()) return 0;  // the session ended while starting
    return QApplication::exec();
}
