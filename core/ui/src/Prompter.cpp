/*
 * Puts message boxes and file dialogs behind the Prompter interface, so code asks the user through
 * CurrentPrompter. DialogPrompter shows the real Qt dialogs. ScriptedPrompter records every
 * request and answers from queues filled in advance. SetPrompter installs a replacement, and with
 * none installed a static DialogPrompter is used.
 */
#include "core/ui/Prompter.h"

#include <QFileDialog>

namespace core::ui {

QString ProgramCaption() {
    return QStringLiteral("Corvane Flockpost");
}

QMessageBox::StandardButton DialogPrompter::ShowMessage(QWidget* parent, const QString& caption,
                                                        QMessageBox::Icon icon, const QString& text,
                                                        QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    // With standard buttons, exec returns the clicked button's value, so the cast yields it
    // directly.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString DialogPrompter::OpenFileName(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString DialogPrompter::SaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                                     const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}

QMessageBox::StandardButton ScriptedPrompter::ShowMessage(QWidget*, const QString& caption,
                                                          QMessageBox::Icon icon,
                                                          const QString& text,
                                                          QMessageBox::StandardButtons buttons) {
    // Every call is recorded, even when no answer is queued.
    shown.push_back({icon, text, buttons, caption});
    if (!answers.empty()) {
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    // With no queued answer, Cancel takes precedence over No, and otherwise Ok is returned even if
    // Ok was not among the buttons.
    if (buttons & QMessageBox::Cancel) return QMessageBox::Cancel;
    if (buttons & QMessageBox::No) return QMessageBox::No;
    return QMessageBox::Ok;
}

QString ScriptedPrompter::OpenFileName(QWidget*, const QString& title, const QString& folder,
                                       const QString& filter) {
    return NextFile(FileDialog::Open, title, folder, filter);
}

QString ScriptedPrompter::SaveFileName(QWidget*, const QString& title, const QString& proposed,
                                       const QString& filter) {
    return NextFile(FileDialog::Save, title, proposed, filter);
}

QString ScriptedPrompter::NextFile(FileDialog dialog, const QString& title, const QString& folder,
                                   const QString& filter) {
    asked.push_back({dialog, title, folder, filter});
    // An empty queue answers with an empty string, as a cancelled file dialog does.
    if (files.empty()) return {};
    QString f = files.front();
    files.pop_front();
    return f;
}

namespace {
Prompter*& Installed() {
    static Prompter* p = nullptr;
    return p;
}
}  // namespace

Prompter& CurrentPrompter() {
    // Built on first use and kept for the lifetime of the process.
    static DialogPrompter fallback;
    return Installed() ? *Installed() : fallback;
}

// The pointer is not owned and must stay valid while installed; nullptr brings back the real
// dialogs.
void SetPrompter(Prompter* prompter) {
    Installed() = prompter;
}

}  // namespace core::ui
