#include "testkit/App.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testkit {

void PrepareEnvironment() {
    static const bool done = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never destroyed: the application object may still look at them at exit.
        static auto* config = new QTemporaryDir;
        static auto* runtime = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", config->path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", runtime->path().toUtf8());
        return true;
    }();
    (void)done;
}

QCoreApplication& CoreApp() {
    if (QCoreApplication* app = QCoreApplication::instance()) return *app;
    PrepareEnvironment();
    static int argc = 1;
    static char name[] = "flockpost_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own globals go first at exit. Reachable, so not a leak.
    return *new QCoreApplication(argc, argv);
}

int RunTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace testkit
