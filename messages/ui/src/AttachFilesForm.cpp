/*
 * A modal picker that builds a list of file paths to attach. A places chooser and a folder tree
 * pick the folder, a file list shows that folder's files, and Add (or activating a file) appends
 * the current file's full path to the attachment list below. The list starts from the caller's
 * paths. result() hands back the edited list only after OK, and the starting list otherwise. The
 * folder last shown is kept for the run and reopened by the next dialog.
 */
#include "messages/ui/AttachFilesForm.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/ui/Prompter.h"

namespace messages::ui {

namespace {
// Set when a dialog finishes, by OK or Cancel alike; empty until the first dialog of the run
// closes.
QString g_lastFolder;  // where the dialog was last closed, for this run
}

// At most the first 101 paths are kept. With 150 passed in, the list shows 101, and Cancel also
// returns those 101.
AttachFilesForm::AttachFilesForm(const QStringList& paths, QWidget* parent)
    : QDialog(parent), original_(paths.mid(0, 101)) {
    setWindowTitle(QStringLiteral("Select files to attach to Current Message"));
    setObjectName(QStringLiteral("AttachfilesForm"));
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    places_ = new QComboBox;
    places_->setObjectName(QStringLiteral("Drive1"));
    // The home folder comes first. Each valid, ready mounted volume follows once; a root path
    // already listed is skipped.
    places_->addItem(QDir::homePath());
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes())
        if (s.isValid() && s.isReady() && places_->findText(s.rootPath()) < 0)
            places_->addItem(s.rootPath());
    top->addWidget(places_, 1);
    v->addLayout(top);

    auto* browse = new QHBoxLayout;
    dirs_ = new QFileSystemModel(this);
    // The tree lists folders only, hidden ones included. The file list below shows the chosen
    // folder's files, hidden and system ones included.
    dirs_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    dirs_->setRootPath(QStringLiteral("/"));
    tree_ = new QTreeView;
    tree_->setObjectName(QStringLiteral("Dir1"));
    tree_->setModel(dirs_);
    // Only the name column is left visible.
    for (int c = 1; c < dirs_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->setHeaderHidden(true);
    browse->addWidget(tree_, 1);
    files_ = new QFileSystemModel(this);
    files_->setFilter(QDir::Files | QDir::Hidden | QDir::System);
    fileList_ = new QListView;
    fileList_->setObjectName(QStringLiteral("File1"));
    fileList_->setModel(files_);
    browse->addWidget(fileList_, 1);
    v->addLayout(browse, 1);

    add_ = new QPushButton(QStringLiteral("&Add  to the Attachment List (below) "));
    v->addWidget(add_);
    v->addWidget(new QLabel(QStringLiteral("Attachment List:")));
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("lstAttachments"));
    list_->addItems(original_);
    v->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    remove_ = new QPushButton(QStringLiteral("&Remove From the Attachment List"));
    clear_ = new QPushButton(QStringLiteral("&Clear Entire List"));
    auto* ok = new QPushButton(QStringLiteral("&OK"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
    for (QPushButton* b : {remove_, clear_, ok, cancel}) buttons->addWidget(b);
    v->addLayout(buttons);

    connect(places_, &QComboBox::textActivated, this, [this](const QString& p) { SetFolder(p); });
    connect(tree_, &QTreeView::clicked, this,
            [this](const QModelIndex& i) { SetFolder(dirs_->filePath(i)); });
    // Activating a file in the list adds it the same way the Add button does.
    connect(fileList_, &QListView::activated, this, [this] { AddSelected(); });
    connect(add_, &QPushButton::clicked, this, &AttachFilesForm::AddSelected);
    connect(remove_, &QPushButton::clicked, this, &AttachFilesForm::RemoveSelected);
    connect(clear_, &QPushButton::clicked, this, &AttachFilesForm::ClearList);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // QFileSystemModel loads a folder in the background, so the row count stays zero until this
    // fires; Add is enabled at that point.
    connect(files_, &QFileSystemModel::directoryLoaded, this, [this] { UpdateButtons(); });
    connect(this, &QDialog::finished, this, [this] { g_lastFolder = folder_; });
    // The first dialog of a run opens at the process's current folder, and later ones open where
    // the last one closed.
    SetFolder(g_lastFolder.isEmpty() ? QDir::currentPath() : g_lastFolder);
    resize(620, 520);
}

void AttachFilesForm::SetFolder(const QString& folder) {
    // A path that is not an existing folder is ignored, and the folder already shown stays.
    if (!QFileInfo(folder).isDir()) return;
    folder_ = folder;
    const QModelIndex root = files_->setRootPath(folder);
    fileList_->setRootIndex(root);
    tree_->setCurrentIndex(dirs_->index(folder));
    // The process's current directory follows the shown folder, so relative paths elsewhere in the
    // program resolve from here.
    QDir::setCurrent(folder);
    UpdateButtons();
}

bool AttachFilesForm::SelectFile(const QString& name) {
    // Returns false when the name is not (yet) in the folder's listing. Otherwise the file becomes
    // the current one for Add.
    const QModelIndex i = files_->index(QDir(folder_).filePath(name));
    if (!i.isValid()) return false;
    fileList_->setCurrentIndex(i);
    return true;
}

void AttachFilesForm::AddSelected() {
    const QModelIndex i = fileList_->currentIndex();
    if (!i.isValid()) {
        core::ui::CurrentPrompter().Warning(this,
                                            QStringLiteral("Please select a file to add first"));
        return;
    }
    QString path = folder_;
    // Folder and file name are joined with one slash: "/home/u" and "a.txt" give "/home/u/a.txt",
    // and "/" gives "/a.txt".
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += files_->fileName(i);
    // The duplicate check compares whole path strings, case-sensitively.
    if (CurrentList().contains(path)) {
        core::ui::CurrentPrompter().Warning(this,
                                            QStringLiteral("This file already exists in the list"));
        return;
    }
    list_->addItem(path);
    UpdateButtons();
}

void AttachFilesForm::RemoveSelected() {
    const int row = list_->currentRow();
    // A current row is not enough; its item must also be selected.
    if (row < 0 || !list_->currentItem()->isSelected()) {
        core::ui::CurrentPrompter().Warning(this,
                                            QStringLiteral("Please select a File to remove first"));
        return;
    }
    delete list_->takeItem(row);
    UpdateButtons();
}

void AttachFilesForm::ClearList() {
    list_->clear();
    UpdateButtons();
}

QStringList AttachFilesForm::CurrentList() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->text();
    return out;
}

QStringList AttachFilesForm::result() const {
    // After OK this is the edited list. After Cancel or closing, it is the capped list that was
    // passed in.
    return this->QDialog::result() == QDialog::Accepted ? CurrentList() : original_;
}

void AttachFilesForm::UpdateButtons() {
    remove_->setEnabled(list_->count() > 0);
    clear_->setEnabled(list_->count() > 0);
    // Add is enabled only while the shown folder lists at least one file.
    add_->setEnabled(files_->rowCount(fileList_->rootIndex()) > 0);
}

}  // namespace messages::ui
