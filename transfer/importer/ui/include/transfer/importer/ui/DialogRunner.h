// How the import windows run their nested modal windows and open the review
// file; tests replace both so that nothing blocks.
#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace core::ui {
class Prompter;
}

namespace transfer::importer::ui {

// Runs a modal dialog and returns its result code.
using DialogRunner = std::function<int(QDialog&)>;
int ExecDialog(QDialog& dialog);

// Opens a file with the program the desktop associates with it; false when
// none could be started.
using DocumentOpener = std::function<bool(const QString& path)>;
bool OpenWithDesktop(const QString& path);

// Warns that the clipboard holds no text to import, over `parent`.
void WarnEmptyClipboard(core::ui::Prompter& prompter, QWidget* parent);

}  // namespace transfer::importer::ui
