// A QCoreApplication for the whole test program (host look-ups and TLS use
// the application's thread pool and settings).
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>

class QtTestApp : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "sending_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

  private:
    QCoreApplication* app_ = nullptr;
};

inline ::testing::Environment* const kQtTestApp =
    ::testing::AddGlobalTestEnvironment(new QtTestApp);
