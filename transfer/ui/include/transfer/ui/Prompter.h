// Prompter: every message box and file dialog the transfer windows show goes
// through one of these, so tests can answer them without anything blocking.
#pragma once

#include <QString>

class QWidget;

namespace transfer::ui {

class Prompter {
  public:
    virtual ~Prompter() = default;
    // Message boxes with the warning, information and error icons.
    virtual void warning(QWidget* parent, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& text) = 0;
    // File dialogs: the chosen path, or empty when the user cancelled. The
    // save dialog asks before overwriting an existing file.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& nameFilter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& nameFilter) = 0;
};

// The real thing: QMessageBox with the program title as caption, QFileDialog.
class WidgetPrompter : public Prompter {
  public:
    void warning(QWidget* parent, const QString& text) override;
    void information(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                         const QString& nameFilter) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                         const QString& nameFilter) override;
};

// A process-wide WidgetPrompter for windows opened without one.
Prompter& defaultPrompter();

}  // namespace transfer::ui
