// main() of a test program that needs a QCoreApplication.
#include "testkit/App.h"

int main(int argc, char** argv) {
    testkit::CoreApp();
    return testkit::RunTests(argc, argv);
}
