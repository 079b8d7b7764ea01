#include "testkit/WidgetsApp.h"

#include "testkit/App.h"

namespace testkit {

QApplication& WidgetsApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    PrepareEnvironment();
    static int argc = 1;
    static char name[] = "flockpost_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own globals go first at exit. Reachable, so not a leak.
    auto* app = new QApplication(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(FLOCKPOST_VERSION));
    return *app;
}

}  // namespace testkit
