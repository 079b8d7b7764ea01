#include "shell/ui/Prompter.h"

namespace shell::ui {

QMessageBox::StandardButton MessageBoxPrompter::ask(QWidget* parent, QMessageBox::Icon icon,
                                                    const QString& text,
                                                    QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QStringLiteral("Corvane Flockpost"), text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton ScriptedPrompter::ask(QWidget*, QMessageBox::Icon icon,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
    shown.push_back({icon, text, buttons});
    if (!answers.empty()) {
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    if (buttons & QMessageBox::Cancel) return QMessageBox::Cancel;
    if (buttons & QMessageBox::No) return QMessageBox::No;
    return QMessageBox::Ok;
}

namespace {
Prompter*& Installed() {
    static Prompter* p = nullptr;
    return p;
}
}  // namespace

Prompter& CurrentPrompter() {
    static MessageBoxPrompter fallback;
    return Installed() ? *Installed() : fallback;
}

void SetPrompter(Prompter* prompter) {
    Installed() = prompter;
}

}  // namespace shell::ui
