#include "importer/ui/DialogRunner.h"

#include <QDialog>

#include "shell/ui/Desktop.h"
#include "shell/ui/Prompter.h"
#include "transfer/ui/MessageCaption.h"

namespace importer::ui {

int ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

bool OpenWithDesktop(const QString& path) {
    return shell::ui::ShellOpenDocument(path) >= 32;
}

void WarnEmptyClipboard(shell::ui::Prompter& prompter, QWidget* parent) {
    prompter.Warning(parent,
                     QStringLiteral("These appears to be no data currently on the clipboard. "
                                    "Please copy your data to the clipboard before proceeding."),
                     transfer::ui::MessageCaption());
}

}  // namespace importer::ui
