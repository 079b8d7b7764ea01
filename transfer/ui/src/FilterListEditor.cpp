#include "transfer/ui/FilterListEditor.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "transfer/FilterEditing.h"
#include "transfer/ui/FilterEditorDialog.h"
#include "transfer/ui/MessageCaption.h"

namespace transfer::ui {

FilterListEditor::FilterListEditor(FilterListEditorSetup setup, shell::ui::Prompter& prompter,
                                   QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), prompter_(prompter) {
    lstFilters_ = new QListWidget(this);
    lstFilters_->setObjectName(QStringLiteral("lstFilters"));
    lstFilters_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(button("cmdAdd", QStringLiteral("&Add"), true, &FilterListEditor::add));
    buttons->addWidget(
        button("cmdModify", QStringLiteral("&Modify"), setup_.modify, &FilterListEditor::modify));
    buttons->addWidget(
        button("cmdRemove", QStringLiteral("&Remove"), true, &FilterListEditor::remove));
    buttons->addWidget(
        button("cmdUp", QStringLiteral("Up"), setup_.move, &FilterListEditor::moveUp));
    buttons->addWidget(
        button("cmdDown", QStringLiteral("Down"), setup_.move, &FilterListEditor::moveDown));
    buttons->addWidget(
        button("cmdOpen", QStringLiteral("&Open"), setup_.files, &FilterListEditor::openList));
    buttons->addWidget(
        button("cmdSave", QStringLiteral("&Save"), setup_.files, &FilterListEditor::saveList));
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lstFilters_, 1);
    layout->addLayout(buttons);

    if (setup_.modify) {
        connect(lstFilters_, &QListWidget::itemDoubleClicked, this, [this] { modify(); });
    }
}

QPushButton* FilterListEditor::button(const char* name, const QString& text, bool shown,
                                      void (FilterListEditor::*slot)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setVisible(shown);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
}

void FilterListEditor::setList(const FilterList& list) {
    list_ = list;
    refresh(-1);
}

int FilterListEditor::selectedRow() const {
    const QList<QListWidgetItem*> items = lstFilters_->selectedItems();
    return items.isEmpty() ? -1 : lstFilters_->row(items.first());
}

void FilterListEditor::refresh(int select) {
    lstFilters_->clear();
    lstFilters_->addItems(list_.rules());
    if (select >= 0 && select < list_.size()) lstFilters_->setCurrentRow(select);
}

void FilterListEditor::add() {
    if (!setup_.openEditor) return;
    const int before = list_.size();
    if (setup_.openEditor(this, list_, -1)) {
        refresh(list_.size() - 1);
        Q_EMIT listChanged();
    } else if (list_.size() != before) {
        refresh(-1);
    }
}

void FilterListEditor::modify() {
    const int row = selectedRow();
    if (row < 0) {
        prompter_.warning(this, QString::fromLatin1(texts::kSelectFilterFirst), MessageCaption());
        return;
    }
    if (!setup_.openEditor) return;
    if (setup_.openEditor(this, list_, row)) {
        refresh(list_.size() - 1);  // a modified rule moves to the end
        Q_EMIT listChanged();
    }
}

void FilterListEditor::remove() {
    const int row = selectedRow();
    if (row < 0) return;
    list_.removeAt(row);
    refresh(-1);
    Q_EMIT listChanged();
}

void FilterListEditor::moveUp() {
    const int row = selectedRow();
    if (row < 0) return;
    const int to = list_.moveUp(row);
    if (to == row) return;
    refresh(to);
    Q_EMIT listChanged();
}

void FilterListEditor::moveDown() {
    const int row = selectedRow();
    if (row < 0) return;
    const int to = list_.moveDown(row);
    if (to == row) return;
    refresh(to);
    Q_EMIT listChanged();
}

namespace {

// The folder of a path, ending in "/".
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

}  // namespace

void FilterListEditor::openList() {
    const FilterFileKind kind = setup_.fileKind;
    QString path;
    for (;;) {
        path = prompter_.OpenFileName(this, openListTitle(kind),
                                      setup_.folder ? setup_.folder() : QString(),
                                      openListFilter(kind));
        if (path.isEmpty()) return;  // cancelled
        if (QFileInfo(path).isFile()) break;
        prompter_.warning(this, QString::fromLatin1(texts::kSelectValidList), MessageCaption());
    }
    path = QDir::fromNativeSeparators(path);
    if (setup_.setFolder) setup_.setFolder(folderOf(path));
    QStringList rules;
    QString error;
    if (!readFilterListFile(path, &rules, &error)) {
        prompter_.error(this,
                        QStringLiteral("Unable to read the filter list ") +
                            QDir::toNativeSeparators(path) + QStringLiteral("\r\n") + error,
                        MessageCaption());
        return;
    }
    list_.assign(rules);
    refresh(-1);
    Q_EMIT listChanged();
}

void FilterListEditor::saveList() {
    if (list_.isEmpty()) {
        prompter_.warning(this, QString::fromLatin1(texts::kEmptyListSave), MessageCaption());
        lstFilters_->setFocus();
        return;
    }
    const FilterFileKind kind = setup_.fileKind;
    const QString extension = filterFileExtension(kind);
    QString path;
    for (;;) {
        path = prompter_.SaveFileName(this, QStringLiteral("Save As"),
                                      setup_.folder ? setup_.folder() : QString(),
                                      saveListFilter(kind));
        if (path.isEmpty()) return;  // cancelled
        path = QDir::fromNativeSeparators(path);
        if (QFileInfo(path).suffix().isEmpty()) path += u'.' + extension;
        const QFileInfo info(path);
        if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner)) {
            prompter_.warning(this,
                              QDir::toNativeSeparators(path) +
                                  QStringLiteral("\r\nThis file is set to read-only.\r\n"
                                                 "Try again with a different file name."),
                              MessageCaption());
            continue;
        }
        break;
    }
    QString error;
    if (!writeFilterListFile(path, list_.rules(), &error)) {
        prompter_.error(this,
                        QStringLiteral("Unable to save the filter list to ") +
                            QDir::toNativeSeparators(path) + QStringLiteral("\r\n") + error,
                        MessageCaption());
        return;
    }
    if (setup_.setFolder) setup_.setFolder(folderOf(path));
    prompter_.information(this, listSavedMessage(QDir::toNativeSeparators(path)), MessageCaption());
}

std::function<bool(QWidget*, FilterList&, int)> openerForImportFilters(
    const QString& marker, shell::ui::Prompter& prompter,
    std::function<QStringList()> importFields) {
    return [marker, &prompter, importFields](QWidget* parent, FilterList& list, int modifyIndex) {
        frmImportFilters dialog(marker, list, prompter, parent,
                                importFields ? importFields() : QStringList(), modifyIndex);
        return dialog.exec() == QDialog::Accepted;
    };
}

std::function<bool(QWidget*, FilterList&, int)> openerForExportFilter(
    shell::ui::Prompter& prompter, std::function<QStringList()> fields) {
    return [&prompter, fields](QWidget* parent, FilterList& list, int) {
        frmExportFilter dialog(fields ? fields() : QStringList(), list, prompter, parent);
        return dialog.exec() == QDialog::Accepted;
    };
}

FilterListEditorSetup importWizardFilterSetup(shell::ui::Prompter& prompter,
                                              std::function<QStringList()> fields,
                                              std::function<QString()> folder,
                                              std::function<void(const QString&)> setFolder) {
    FilterListEditorSetup setup;
    setup.modify = setup.move = setup.files = true;
    setup.fileKind = FilterFileKind::ImportExport;
    setup.openEditor = openerForImportFilters(QString(), prompter, std::move(fields));
    setup.folder = std::move(folder);
    setup.setFolder = std::move(setFolder);
    return setup;
}

FilterListEditorSetup sendFilterSetup(shell::ui::Prompter& prompter,
                                      std::function<QString()> folder,
                                      std::function<void(const QString&)> setFolder) {
    FilterListEditorSetup setup;
    setup.move = setup.files = true;
    setup.fileKind = FilterFileKind::Send;
    setup.openEditor = openerForImportFilters(QStringLiteral("AD"), prompter);
    setup.folder = std::move(folder);
    setup.setFolder = std::move(setFolder);
    return setup;
}

FilterListEditorSetup exclusionImportFilterSetup(shell::ui::Prompter& prompter) {
    FilterListEditorSetup setup;
    setup.openEditor = openerForImportFilters(QStringLiteral("EX"), prompter);
    return setup;
}

FilterListEditorSetup exportFilterSetup(shell::ui::Prompter& prompter,
                                        std::function<QStringList()> fields) {
    FilterListEditorSetup setup;
    setup.openEditor = openerForExportFilter(prompter, std::move(fields));
    return setup;
}

}  // namespace transfer::ui
