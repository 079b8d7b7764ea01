// The application object of a test program. A test program that needs one
// gets it from its main function (flockpost_add_gtest(... APP CORE|WIDGETS)),
// never from a test; tests only use it.
#pragma once

#include <QCoreApplication>

namespace testkit {

// Points the per-user stores (XDG_CONFIG_HOME, XDG_RUNTIME_DIR) at temporary
// folders that live as long as the process, so no test reads or changes the
// user's own settings, and sets QT_QPA_PLATFORM to "offscreen" unless a
// platform is chosen already. Called by both main functions before the
// application object is made; calling it again does nothing.
void PrepareEnvironment();

// The test program's QCoreApplication, made on the first call (after
// PrepareEnvironment) and kept until the program ends. When a QApplication
// exists already, that one.
QCoreApplication& CoreApp();

// Runs the tests of the program: InitGoogleTest and RUN_ALL_TESTS, for the
// main functions.
int RunTests(int argc, char** argv);

}  // namespace testkit
