// Every message box and file dialog of the program goes through a Prompter, so
// tests answer questions and choose files without a modal dialog.
#pragma once

#include <QMessageBox>
#include <QString>

#include <deque>
#include <vector>

class QWidget;

namespace core::ui {

// The caption of the program's message boxes: "Corvane Flockpost".
QString ProgramCaption();

class Prompter {
  public:
    virtual ~Prompter() = default;

    // Shows `text` in a message box captioned `caption`, with the icon and
    // buttons; returns the button chosen.
    virtual QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& caption,
                                                    QMessageBox::Icon icon, const QString& text,
                                                    QMessageBox::StandardButtons buttons) = 0;

    // An open dialog for one existing file, titled `title`, starting in
    // `folder`, offering the Qt name filter `filter` ("Text (*.txt);;All (*)").
    // Returns the chosen path, or an empty string when the user cancelled.
    virtual QString OpenFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter) = 0;

    // A save dialog proposing `proposed` (a path or a bare name); it asks before
    // overwriting an existing file. Returns the chosen path, or an empty string
    // when the user cancelled.
    virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                                 const QString& filter) = 0;

    // A message box captioned with the program's caption.
    QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons) {
        return ShowMessage(parent, ProgramCaption(), icon, text, buttons);
    }

    // One-button (OK) messages with the error, warning and information icons.
    void Error(QWidget* p, const QString& text, const QString& caption = ProgramCaption()) {
        ShowMessage(p, caption, QMessageBox::Critical, text, QMessageBox::Ok);
    }
    void Warning(QWidget* p, const QString& text, const QString& caption = ProgramCaption()) {
        ShowMessage(p, caption, QMessageBox::Warning, text, QMessageBox::Ok);
    }
    void Information(QWidget* p, const QString& text, const QString& caption = ProgramCaption()) {
        ShowMessage(p, caption, QMessageBox::Information, text, QMessageBox::Ok);
    }

    // A Yes/No question with the question icon; true for Yes.
    bool Question(QWidget* p, const QString& text, const QString& caption = ProgramCaption()) {
        return ShowMessage(p, caption, QMessageBox::Question, text,
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
};

// The real thing: QMessageBox and QFileDialog.
class DialogPrompter : public Prompter {
  public:
    QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& caption,
                                            QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons) override;
    QString OpenFileName(QWidget* parent, const QString& title, const QString& folder,
                         const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                         const QString& filter) override;
};

// For tests: records every message and file dialog and answers from a script.
// A message takes the next of `answers` (Cancel, else No, else Ok when none is
// left); a file dialog takes the next of `files` (cancelled when none is left).
class ScriptedPrompter : public Prompter {
  public:
    struct Shown {
        QMessageBox::Icon icon;
        QString text;
        QMessageBox::StandardButtons buttons;
        QString caption;
    };
    enum class FileDialog { Open, Save };
    struct Asked {
        FileDialog dialog;
        QString title;
        QString folder;  // the start folder, or the proposed name of a save dialog
        QString filter;
    };

    QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& caption,
                                            QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons) override;
    QString OpenFileName(QWidget* parent, const QString& title, const QString& folder,
                         const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                         const QString& filter) override;

    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> files;
    std::vector<Shown> shown;
    std::vector<Asked> asked;

  private:
    QString NextFile(FileDialog dialog, const QString& title, const QString& folder,
                     const QString& filter);
};

// The process-wide prompter (a DialogPrompter unless replaced).
Prompter& CurrentPrompter();
void SetPrompter(Prompter* prompter);  // nullptr restores the default; not owned

}  // namespace core::ui
