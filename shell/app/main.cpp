// flockpost: the main program.
#include "Wiring.h"
#include "shell/AppSettings.h"
#include "shell/ui/Lifecycle.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

#include <cstdio>

namespace {
QIcon WindowIcon() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2b, 0x4c, 0x7e));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(Qt::white);
    const QPointF envelope[] = {{12, 20}, {52, 20}, {52, 46}, {12, 46}};
    p.drawPolygon(envelope, 4);
    p.setPen(QPen(QColor(0x2b, 0x4c, 0x7e), 3));
    p.drawPolyline(QPolygonF({{12, 20}, {32, 35}, {52, 20}}));
    return QIcon(pm);
}
}  // namespace

int main(int argc, char** argv) {
    QString why;
    if (!flock::GuiPlatformAvailable(&why)) {
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane Flockpost"));
    QApplication::setApplicationVersion(QStringLiteral(FLOCKPOST_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("flockpost"));
    QApplication::setWindowIcon(WindowIcon());

    // The whole command line is one document path.
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();

    flock::SetProcessSecretStore(flock::MakeKeychainSecretStore());
    flock::MainWindow window;
    flock::WireSubsystems(window);
    flock::InstallSessionEndHandler(&window);
    flock::StartOptions options;
    options.commandLine = args.join(u' ');
    flock::Startup startup(window, options);
    if (!startup.run()) return 0;         // another copy is running and has been brought forward
    if (window.shutDownDone()) return 0;  // the session ended while starting
    return QApplication::exec();
}
