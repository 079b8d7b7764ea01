#include "importer/ui/DialogRunner.h"

#include <QDialog>

#include "shell/ui/Desktop.h"

namespace importer::ui {

int ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

bool OpenWithDesktop(const QString& path) {
    return shell::ui::ShellOpenDocument(path) >= 32;
}

}  // namespace importer::ui
