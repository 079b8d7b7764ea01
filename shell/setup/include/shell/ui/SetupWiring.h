// Plugs the settings windows into the main window: the Setup menu's
// commands, Help's About, and the first-run wizard as the start-up's
// first-start step.
#pragma once

#include "shell/ui/AboutDialog.h"

namespace shell::ui {
class MainWindow;
}

namespace shell::ui {

// `about` supplies the About window's system information and support request.
void WireSetup(shell::ui::MainWindow& window, AboutServices about = {});

}  // namespace shell::ui
