// The QApplication of a test program with windows (see App.h).
#pragma once

#include <QApplication>

namespace testkit {

// The test program's QApplication, made on the first call (after
// PrepareEnvironment, so offscreen unless a platform is chosen) with the
// program's version as application version, and kept until the program ends.
QApplication& WidgetsApp();

}  // namespace testkit
