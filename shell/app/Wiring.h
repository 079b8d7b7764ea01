// Plugs the windows of the other subsystems into the main window's dispatcher and
// start-up hooks. The main window never includes them; only this file does.
#pragma once

namespace shell::ui {
class MainWindow;

// Registers every subsystem's commands, buttons, popup entries and hooks.
void WireSubsystems(MainWindow& window);
}  // namespace shell::ui
