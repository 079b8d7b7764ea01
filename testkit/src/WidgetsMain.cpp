// main() of a test program with windows.
#include "testkit/App.h"
#include "testkit/WidgetsApp.h"

int main(int argc, char** argv) {
    testkit::WidgetsApp();
    return testkit::RunTests(argc, argv);
}
