// Message boxes and file dialogs of the import windows go through a
// QuestionPrompter, so tests answer them without anything blocking.
#pragma once

#include <QString>
#include <functional>

#include "transfer/ui/Prompter.h"

class QDialog;

namespace importer::ui {

class QuestionPrompter : public transfer::ui::Prompter {
  public:
    // A Yes/No question with the question icon; true for Yes.
    virtual bool question(QWidget* parent, const QString& text) = 0;
};

// Real message boxes and file dialogs.
class WidgetQuestionPrompter : public QuestionPrompter {
  public:
    void warning(QWidget* parent, const QString& text) override { w_.warning(parent, text); }
    void information(QWidget* parent, const QString& text) override {
        w_.information(parent, text);
    }
    void error(QWidget* parent, const QString& text) override { w_.error(parent, text); }
    QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                         const QString& nameFilter) override {
        return w_.openFileName(parent, title, folder, nameFilter);
    }
    QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                         const QString& nameFilter) override {
        return w_.saveFileName(parent, title, folder, nameFilter);
    }
    bool question(QWidget* parent, const QString& text) override;

  private:
    transfer::ui::WidgetPrompter w_;
};

QuestionPrompter& defaultQuestionPrompter();

// How the import windows run a modal dialog (tests replace it to drive the
// dialog instead of blocking in exec()).
using DialogRunner = std::function<int(QDialog&)>;
int execDialog(QDialog& dialog);

// How the review file is opened at the end of a run (tests replace it).
using DocumentOpener = std::function<bool(const QString& path)>;
bool openWithDesktop(const QString& path);

}  // namespace importer::ui
