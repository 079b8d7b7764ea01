#include "transfer/ui/Prompter.h"

#include <QFileDialog>
#include <QMessageBox>

namespace transfer::ui {

namespace {
const QString kTitle = QStringLiteral("Flockpost");
}

void WidgetPrompter::warning(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, kTitle, text);
}

void WidgetPrompter::information(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, kTitle, text);
}

void WidgetPrompter::error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, kTitle, text);
}

QString WidgetPrompter::openFileName(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& nameFilter) {
    return QFileDialog::getOpenFileName(parent, title, folder, nameFilter);
}

QString WidgetPrompter::saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& nameFilter) {
    return QFileDialog::getSaveFileName(parent, title, folder, nameFilter);
}

Prompter& defaultPrompter() {
    static WidgetPrompter prompter;
    return prompter;
}

}  // namespace transfer::ui
