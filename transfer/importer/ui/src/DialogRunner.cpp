/*
 * Default behaviour for the import windows: a modal dialog is run with exec, a file is opened
 * through the desktop, and both import windows share one warning for an empty clipboard.
 */
#include "transfer/importer/ui/DialogRunner.h"

#include <QDialog>

#include "core/ui/Desktop.h"
#include "core/ui/Prompter.h"
#include "transfer/ui/MessageCaption.h"

namespace transfer::importer::ui {

int ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

bool OpenWithDesktop(const QString& path) {
    // ShellOpenDocument results of 32 or more count as a started program.
    return core::ui::ShellOpenDocument(path) >= 32;
}

void WarnEmptyClipboard(core::ui::Prompter& prompter, QWidget* parent) {
    prompter.Warning(parent,
                     QStringLiteral("These appears to be no data currently on the clipboard. "
                                    "Please copy your data to the clipboard before proceeding."),
                     transfer::ui::MessageCaption());
}

}  // namespace transfer::importer::ui
