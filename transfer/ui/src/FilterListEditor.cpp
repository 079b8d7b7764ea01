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

FilterListEditor::FilterListEditor(FilterListEditorSetup setup, core::ui::Prompter& prompter,
                                   QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), prompter_(prompter) {
    lstFilters_ = new QListWidget(this);
    lstFilters_->setObjectName(QStringLiteral("lstFilters"));
    lstFilters_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Button("cmdAdd", QStringLiteral("&Add"), true, &FilterListEditor::Add));
    buttons->addWidget(
        Button("cmdModify", QStringLiteral("&Modify"), setup_.modify, &FilterListEditor::Modify));
    buttons->addWidget(
        Button("cmdRemove", QStringLiteral("&Remove"), true, &FilterListEditor::Remove));
    buttons->addWidget(
        Button("cmdUp", QStringLiteral("Up"), setup_.move, &FilterListEditor::MoveUp));
    buttons->addWidget(
        Button("cmdDown", QStringLiteral("Down"), setup_.move, &FilterListEditor::MoveDown));
    buttons->addWidget(
        Button("cmdOpen", QStringLiteral("&Open"), setup_.files, &FilterListEditor::OpenList));
    buttons->addWidget(
        Button("cmdSave", QStringLiteral("&Save"), setup_.files, &FilterListEditor::SaveList));
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lstFilters_, 1);
    layout->addLayout(buttons);

    if (setup_.modify) {
        connect(lstFilters_, &QListWidget::itemDoubleClicked, this, [this] { Modify(); });
    }
}

QPushButton* FilterListEditor::Button(const char* name, const QString& text, bool shown,
                                      void (FilterListEditor::*slot)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setVisible(shown);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
}

void FilterListEditor::SetList(const FilterList& list) {
    list_ = list;
    Refresh(-1);
}

int FilterListEditor::SelectedRow() const {
    const QList<QListWidgetItem*> items = lstFilters_->selectedItems();
    return items.isEmpty() ? -1 : lstFilters_->row(items.first());
}

void FilterListEditor::Refresh(int select) {
    lstFilters_->clear();
    lstFilters_->addItems(list_.Rules());
    if (select >= 0 && select < list_.Size()) lstFilters_->setCurrentRow(select);
}

void FilterListEditor::Add() {
    if (!setup_.openEditor) return;
    const int before = list_.Size();
    if (setup_.openEditor(this, list_, -1)) {
        Refresh(list_.Size() - 1);
        Q_EMIT ListChanged();
    } else if (list_.Size() != before) {
        Refresh(-1);
    }
}

void FilterListEditor::Modify() {
    const int row = SelectedRow();
    if (row < 0) {
        prompter_.Warning(this, QString::fromLatin1(texts::kSelectFilterFirst), MessageCaption());
        return;
    }
    if (!setup_.openEditor) return;
    if (setup_.openEditor(this, list_, row)) {
        Refresh(list_.Size() - 1);  // a modified rule moves to the end
        Q_EMIT ListChanged();
    }
}

void FilterListEditor::Remove() {
    const int row = SelectedRow();
    if (row < 0) return;
    list_.RemoveAt(row);
    Refresh(-1);
    Q_EMIT ListChanged();
}

void FilterListEditor::MoveUp() {
    const int row = SelectedRow();
    if (row < 0) return;
    const int to = list_.MoveUp(row);
    if (to == row) return;
    Refresh(to);
    Q_EMIT ListChanged();
}

void FilterListEditor::MoveDown() {
    const int row = SelectedRow();
    if (row < 0) return;
    const int to = list_.MoveDown(row);
    if (to == row) return;
    Refresh(to);
    Q_EMIT ListChanged();
}

namespace {

// The folder of a path, ending in "/".
QString FolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

}  // namespace

void FilterListEditor::OpenList() {
    const FilterFileKind kind = setup_.fileKind;
    QString path;
    for (;;) {
        path = prompter_.OpenFileName(this, OpenListTitle(kind),
                                      setup_.folder ? setup_.folder() : QString(),
                                      OpenListFilter(kind));
        if (path.isEmpty()) return;  // cancelled
        if (QFileInfo(path).isFile()) break;
        prompter_.Warning(this, QString::fromLatin1(texts::kSelectValidList), MessageCaption());
    }
    path = QDir::fromNativeSeparators(path);
    if (setup_.setFolder) setup_.setFolder(FolderOf(path));
    QStringList rules;
    QString error;
    if (!ReadFilterListFile(path, &rules, &error)) {
        prompter_.Error(this,
                        QStringLiteral("Unable to read the filter list ") +
                            QDir::toNativeSeparators(path) + QStringLiteral("\r\n") + error,
                        MessageCaption());
        return;
    }
    list_.Assign(rules);
    Refresh(-1);
    Q_EMIT ListChanged();
}

void FilterListEditor::SaveList() {
    if (list_.IsEmpty()) {
        prompter_.Warning(this, QString::fromLatin1(texts::kEmptyListSave), MessageCaption());
        lstFilters_->setFocus();
        return;
    }
    const FilterFileKind kind = setup_.fileKind;
    const QString extension = FilterFileExtension(kind);
    QString path;
    for (;;) {
        path = prompter_.SaveFileName(this, QStringLiteral("Save As"),
                                      setup_.folder ? setup_.folder() : QString(),
                                      SaveListFilter(kind));
        if (path.isEmpty()) return;  // cancelled
        path = QDir::fromNativeSeparators(path);
        if (QFileInfo(path).suffix().isEmpty()) path += u'.' + extension;
        const QFileInfo info(path);
        if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner)) {
            prompter_.Warning(this,
                              QDir::toNativeSeparators(path) +
                                  QStringLiteral("\r\nThis file is set to read-only.\r\n"
                                                 "Try again with a different file name."),
                              MessageCaption());
            continue;
        }
        break;
    }
    QString error;
    if (!WriteFilterListFile(path, list_.Rules(), &error)) {
        prompter_.Error(this,
                        QStringLiteral("Unable to save the filter list to ") +
                            QDir::toNativeSeparators(path) + QStringLiteral("\r\n") + error,
                        MessageCaption());
        return;
    }
    if (setup_.setFolder) setup_.setFolder(FolderOf(path));
    prompter_.Information(this, ListSavedMessage(QDir::toNativeSeparators(path)), MessageCaption());
}

std::function<bool(QWidget*, FilterList&, int)> OpenerForImportFilters(
    EditorContext context, core::ui::Prompter& prompter,
    std::function<QStringList()> importFields) {
    return [context, &prompter, importFields](QWidget* parent, FilterList& list, int modifyIndex) {
        frmImportFilters dialog(context, list, prompter, parent,
                                importFields ? importFields() : QStringList(), modifyIndex);
        return dialog.exec() == QDialog::Accepted;
    };
}

std::function<bool(QWidget*, FilterList&, int)> OpenerForExportFilter(
    core::ui::Prompter& prompter, std::function<QStringList()> fields) {
    return [&prompter, fields](QWidget* parent, FilterList& list, int) {
        frmExportFilter dialog(fields ? fields() : QStringList(), list, prompter, parent);
        return dialog.exec() == QDialog::Accepted;
    };
}

FilterListEditorSetup ImportWizardFilterSetup(core::ui::Prompter& prompter,
                                              std::function<QStringList()> fields,
                                              std::function<QString()> folder,
                                              std::function<void(const QString&)> setFolder) {
    FilterListEditorSetup setup;
    setup.modify = setup.move = setup.files = true;
    setup.fileKind = FilterFileKind::ImportExport;
    setup.openEditor =
        OpenerForImportFilters(EditorContext::ImportWizard, prompter, std::move(fields));
    setup.folder = std::move(folder);
    setup.setFolder = std::move(setFolder);
    return setup;
}

FilterListEditorSetup SendFilterSetup(core::ui::Prompter& prompter, std::function<QString()> folder,
                                      std::function<void(const QString&)> setFolder) {
    FilterListEditorSetup setup;
    setup.move = setup.files = true;
    setup.fileKind = FilterFileKind::Send;
    setup.openEditor = OpenerForImportFilters(EditorContext::SendFilters, prompter);
    setup.folder = std::move(folder);
    setup.setFolder = std::move(setFolder);
    return setup;
}

FilterListEditorSetup ExclusionImportFilterSetup(core::ui::Prompter& prompter) {
    FilterListEditorSetup setup;
    setup.openEditor = OpenerForImportFilters(EditorContext::ExclusionImport, prompter);
    return setup;
}

FilterListEditorSetup ExportFilterSetup(core::ui::Prompter& prompter,
                                        std::function<QStringList()> fields) {
    FilterListEditorSetup setup;
    setup.openEditor = OpenerForExportFilter(prompter, std::move(fields));
    return setup;
}

}  // namespace transfer::ui
