// The spelling dialog: the questioned word with its suggestions, and Ignore,
// Ignore All, Add, Change and Cancel.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace messages::ui {

class SpellCheckDialog : public QDialog {
    Q_OBJECT
  public:
    enum Action { Cancel = 0, Ignore = 10, IgnoreAll, Add, Change, Options };

    SpellCheckDialog(const QString& caption, const QString& word, const QStringList& suggestions,
                     QWidget* parent = nullptr);

    QString Word() const { return word_; }
    QStringList Suggestions() const { return suggestions_; }
    // The replacement typed or chosen ("Change To:").
    QString ChangeTo() const;
    void SetChangeTo(const QString& text);
    QListWidget* SuggestionList() const { return list_; }
    QPushButton* Button(Action a) const;

  private:
    QString word_;
    QStringList suggestions_;
    QLineEdit* changeTo_ = nullptr;
    QListWidget* list_ = nullptr;
    QList<QPair<Action, QPushButton*>> buttons_;
};

}  // namespace messages::ui
