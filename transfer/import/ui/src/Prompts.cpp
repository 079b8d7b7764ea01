#include "importer/ui/Prompts.h"

#include <QDialog>
#include <QMessageBox>

#include "shell/ui/Desktop.h"

namespace importer::ui {

bool WidgetQuestionPrompter::question(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QStringLiteral("Flockpost"), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QuestionPrompter& defaultQuestionPrompter() {
    static WidgetQuestionPrompter prompter;
    return prompter;
}

int execDialog(QDialog& dialog) {
    return dialog.exec();
}

bool openWithDesktop(const QString& path) {
    return shell::ui::ShellOpenDocument(path) >= 32;
}

}  // namespace importer::ui
