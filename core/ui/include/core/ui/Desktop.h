// Desktop helpers that need the GUI: opening documents and web addresses, keeping a
// window on top, the help window.
#pragma once

#include <QString>

#include <functional>

class QWidget;
class QTextBrowser;

namespace core::ui {

// Asks the desktop to open a file, program or web address with its associated program.
// Returns 33 when the desktop accepted the request and 2 (file not found) otherwise;
// callers treat a result below 32 as failure. `parameters`, `folder` and `verb` are
// accepted for the callers' sake; the desktop opener takes only the target.
int ShellOpenDocument(const QString& file, const QString& parameters = {}, int showCommand = 1,
                      const QString& folder = {}, const QString& verb = {},
                      QWidget* owner = nullptr);

// Opens a local HTML file in the desktop's web browser: the one $BROWSER names, else the
// desktop's default application for text/html, else the system's x-www-browser. False,
// and nothing is started, when there is none.
bool OpenInWebBrowser(const QString& htmlFile);

// Replaces what ShellOpenDocument and OpenInWebBrowser do (tests). An empty function restores the
// desktop.
void SetShellOpener(std::function<bool(const QString& target)> opener);

// Puts the window above other windows (true) or back among them, without moving,
// resizing or activating it.
void SetAlwaysOnTop(QWidget* window, bool onTop);

// The help window: the bundled manual in a browser window owned by `owner`, placed at a
// quarter of the screen with half its size. Shows the contents page; one window per owner.
QTextBrowser* ShowHelpContents(QWidget* owner);
// Closes the help window of `owner` if one is open.
void CloseHelp(QWidget* owner);

}  // namespace core::ui
