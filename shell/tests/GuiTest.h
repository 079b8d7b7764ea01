// Support for tests of windows: a temporary program folder per test and scripted
// message boxes. The QApplication comes from the program's main (testkit).
#pragma once

#include "shell/ProgramFolder.h"
#include "shell/ui/Prompter.h"
#include "testkit/TempFolder.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace shell::testing {

// A fresh program folder and scripted prompts for each test.
class GuiTest : public testkit::TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        SetProgramFolder(Dir());
        ui::SetPrompter(&prompts);
    }
    void TearDown() override {
        ui::SetPrompter(nullptr);
        TempFolder::TearDown();
    }

    ui::ScriptedPrompter prompts;
};

using testkit::FileBytes;
using testkit::WriteFile;

}  // namespace shell::testing
