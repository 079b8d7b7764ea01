// Every message box of the program goes through a Prompter, so tests answer questions
// without a modal dialog.
#pragma once

#include <QMessageBox>
#include <QString>

#include <deque>
#include <vector>

class QWidget;

namespace shell::ui {

class Prompter {
  public:
    virtual ~Prompter() = default;
    // Shows `text` with the icon and buttons; returns the button chosen.
    virtual QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons) = 0;

    void error(QWidget* p, const QString& text) {
        ask(p, QMessageBox::Critical, text, QMessageBox::Ok);
    }
    void warning(QWidget* p, const QString& text) {
        ask(p, QMessageBox::Warning, text, QMessageBox::Ok);
    }
    void information(QWidget* p, const QString& text) {
        ask(p, QMessageBox::Information, text, QMessageBox::Ok);
    }
};

// Real message boxes, captioned "Corvane Flockpost".
class MessageBoxPrompter : public Prompter {
  public:
    QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons) override;
};

// Records every message and answers from a script (Cancel/No/Ok when the script is empty).
class ScriptedPrompter : public Prompter {
  public:
    struct Shown {
        QMessageBox::Icon icon;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    QMessageBox::StandardButton ask(QWidget*, QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons) override;
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<Shown> shown;
};

// The process-wide prompter (a MessageBoxPrompter unless replaced).
Prompter& CurrentPrompter();
void SetPrompter(Prompter* prompter);  // nullptr restores the default; not owned

}  // namespace shell::ui
