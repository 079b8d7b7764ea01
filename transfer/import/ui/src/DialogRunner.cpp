#include "importer/ui/DialogRunner.h"

#include <QDialog>

#include "shell/ui/Desktop.h"

namespace importer::ui {

int execDialog(QDialog& dialog) {
    return dialog.exec();
}

bool openWithDesktop(const QString& path) {
    return shell::ui::ShellOpenDocument(path) >= 32;
}

}  // namespace importer::ui
