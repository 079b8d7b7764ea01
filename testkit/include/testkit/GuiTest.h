// Support for tests of windows: a temporary program folder per test and scripted
// message boxes. The QApplication comes from the program's main (testkit); the
// test links core_ui.
#pragma once

#include "core/ProgramFolder.h"
#include "core/ui/Prompter.h"
#include "testkit/TempFolder.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace testkit {

// A fresh program folder and scripted prompts for each test.
class GuiTest : public testkit::TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        core::SetProgramFolder(Dir());
        core::ui::SetPrompter(&prompts);
    }
    void TearDown() override {
        core::ui::SetPrompter(nullptr);
        TempFolder::TearDown();
    }

    core::ui::ScriptedPrompter prompts;
};

}  // namespace testkit
