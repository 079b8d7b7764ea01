#include "messages/ui/SpellCheckDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace messages::ui {

SpellCheckDialog::SpellCheckDialog(const QString& caption, const QString& word,
                                   const QStringList& suggestions, QWidget* parent)
    : QDialog(parent), word_(word), suggestions_(suggestions) {
    setWindowTitle(caption);
    setObjectName(QStringLiteral("SpellCheckDialog"));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Not in Dictionary:")), 0, 0);
    auto* w = new QLineEdit(word);
    w->setReadOnly(true);
    w->setObjectName(QStringLiteral("txtWord"));
    g->addWidget(w, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Change To:")), 1, 0);
    changeTo_ = new QLineEdit(suggestions.value(0, word));
    changeTo_->setObjectName(QStringLiteral("txtChangeTo"));
    g->addWidget(changeTo_, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Suggestions:")), 2, 0, Qt::AlignTop);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("lstSuggestions"));
    list_->addItems(suggestions);
    if (!suggestions.isEmpty()) list_->setCurrentRow(0);
    g->addWidget(list_, 2, 1);
    connect(list_, &QListWidget::currentTextChanged, changeTo_, &QLineEdit::setText);
    auto* col = new QVBoxLayout;
    auto add = [&](Action a, const QString& caption) {
        auto* b = new QPushButton(caption);
        col->addWidget(b);
        buttons_.append({a, b});
        connect(b, &QPushButton::clicked, this, [this, a] { done(a); });
        return b;
    };
    add(Ignore, QStringLiteral("&Ignore"));
    add(IgnoreAll, QStringLiteral("I&gnore All"));
    add(Add, QStringLiteral("&Add"));
    add(Change, QStringLiteral("&Change"))->setDefault(true);
    add(Options, QStringLiteral("&Options..."));
    add(Cancel, QStringLiteral("Cancel"));
    col->addStretch(1);
    g->addLayout(col, 0, 2, 3, 1);
}

QString SpellCheckDialog::ChangeTo() const {
    return changeTo_->text();
}

void SpellCheckDialog::SetChangeTo(const QString& text) {
    changeTo_->setText(text);
}

QPushButton* SpellCheckDialog::Button(Action a) const {
    for (const auto& [action, b] : buttons_)
        if (action == a) return b;
    return nullptr;
}

}  // namespace messages::ui
