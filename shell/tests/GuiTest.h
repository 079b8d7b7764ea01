// Support for tests of windows: one QApplication per process (offscreen), a temporary
// program folder per test, scripted message boxes.
#pragma once

#include "TempFolder.h"
#include "shell/ProgramFolder.h"
#include "shell/ui/Prompter.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace shell::testing {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "shell_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QTemporaryDir config;  // user store and registry of this process
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // Never destroyed: Qt's own globals go first at exit. Reachable, so not a leak.
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A fresh program folder and scripted prompts for each test.
class GuiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(folder.isValid());
        SetProgramFolder(folder.path());
        ui::SetPrompter(&prompts);
    }
    void TearDown() override { ui::SetPrompter(nullptr); }
    QString path(const QString& name) const { return folder.path() + u'/' + name; }

    QTemporaryDir folder;
    ui::ScriptedPrompter prompts;
};

}  // namespace shell::testing
