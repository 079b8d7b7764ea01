/*
 * Builds a dialog that adds addresses from a chosen file, or from the clipboard, to a
 * groups::ExclusionList, for one group or the all-groups entry, after a list of filters.
 * StartImport checks the source and copies the choices into ExclusionImportSettings. It then runs
 * an ExclusionImportRun inside a RunWindow named frmEIProgress, through runDialog_. The run writes
 * into the list passed to the constructor, which is held by reference and must outlive this
 * window.
 */
#include "transfer/importer/ui/ExclusionImportWindow.h"

#include "core/FixedNames.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "groups/Catalogue.h"
#include "transfer/importer/ExclusionImport.h"
#include "transfer/importer/ui/RunWindow.h"
#include "transfer/ui/FilterListEditor.h"
#include "transfer/ui/MessageCaption.h"

namespace transfer::importer::ui {

ExclusionImportWindow::ExclusionImportWindow(const QString& folder, groups::ExclusionList& list,
                                             core::ui::Prompter* prompter, QWidget* parent)
    : QDialog(parent), list_(list), prompter_(prompter), runDialog_(ExecDialog) {
    setObjectName(QStringLiteral("frmExclusionImport"));
    setWindowTitle(QStringLiteral("Exclusion list Import"));
    // These hint flags leave out the close button, and closeEvent also refuses closing from the
    // title bar or the system.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The clipboard is read when an import starts, not when the window opens.
    clipboard_ = [] { return QGuiApplication::clipboard()->text(); };

    auto* source = new QGroupBox(
        QStringLiteral("Select the source you wish to Import Email addresses from:"), this);
    optFile = new QRadioButton(QStringLiteral("Import from file"), source);
    optClipboard = new QRadioButton(QStringLiteral("Import text from the Clipboard"), source);
    optFile->setChecked(true);
    lblFile = new QLabel(QStringLiteral("Input File:"), source);
    txtFile = new QLineEdit(source);
    txtFile->setObjectName(QStringLiteral("txtFile"));
    cmdSelect = new QPushButton(QStringLiteral("&Select"), source);
    auto* sg = new QGridLayout(source);
    sg->addWidget(optFile, 0, 0, 1, 3);
    sg->addWidget(lblFile, 1, 0);
    sg->addWidget(txtFile, 1, 1);
    sg->addWidget(cmdSelect, 1, 2);
    sg->addWidget(optClipboard, 2, 0, 1, 3);
    // Enables the file row only while the file radio is checked. Picking the clipboard radio also
    // fires optFile's toggled, because both radios share one parent and are auto-exclusive.
    auto enable = [this] {
        const bool f = optFile->isChecked();
        lblFile->setEnabled(f);
        txtFile->setEnabled(f);
        cmdSelect->setEnabled(f);
    };
    connect(optFile, &QRadioButton::toggled, this, enable);
    connect(cmdSelect, &QPushButton::clicked, this, &ExclusionImportWindow::SelectFile);

    auto* group = new QGroupBox(
        QStringLiteral("Select the Group that you want to exclude the recipients from:"), this);
    cboGroup = new QComboBox(group);
    cboGroup->setObjectName(QStringLiteral("cboGroup"));
    cboGroup->addItems(groups::CatalogueGroups(folder));
    // The all-groups entry comes after the catalogue's groups. Index 0 is therefore the first
    // group, or this entry when the catalogue has no groups.
    cboGroup->addItem(QString::fromLatin1(groups::kAllGroups));
    cboGroup->setCurrentIndex(0);
    auto* gg = new QHBoxLayout(group);
    gg->addWidget(new QLabel(QStringLiteral("Group:"), group));
    gg->addWidget(cboGroup, 1);

    auto* filterBox =
        new QGroupBox(QStringLiteral("Select which email addresses you wish to filter:"), this);
    // UsedPrompter can be called here because prompter_ was already set in the initializer list.
    filters = new transfer::ui::FilterListEditor(
        transfer::ui::ExclusionImportFilterSetup(this->UsedPrompter()), this->UsedPrompter(),
        filterBox);
    auto* fg = new QHBoxLayout(filterBox);
    fg->addWidget(new QLabel(QStringLiteral("Filters:"), filterBox), 0, Qt::AlignTop);
    fg->addWidget(filters, 1);

    cmdStart = new QPushButton(QStringLiteral("&Start Import"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    connect(cmdStart, &QPushButton::clicked, this, &ExclusionImportWindow::StartImport);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdStart);
    buttons->addWidget(cmdClose);

    auto* v = new QVBoxLayout(this);
    v->addWidget(source);
    v->addWidget(group);
    v->addWidget(filterBox, 1);
    v->addLayout(buttons);
    resize(520, 440);
}

core::ui::Prompter& ExclusionImportWindow::UsedPrompter() const {
    return prompter_ ? *prompter_ : core::ui::CurrentPrompter();
}

QString ExclusionImportWindow::ClipboardText() const {
    return clipboard_ ? clipboard_() : QString();
}

void ExclusionImportWindow::closeEvent(QCloseEvent* e) {
    e->ignore();  // no close box: "&Close" ends the window
}

void ExclusionImportWindow::SelectFile() {
    const QString path =
        UsedPrompter().OpenFileName(this, QStringLiteral("Select input file to import data from"),
                                    QString(), QStringLiteral("All files (*)"));
    // Cancelling the file dialog leaves the current path as it was.
    if (!path.isEmpty()) txtFile->setText(path);
}

void ExclusionImportWindow::StartImport() {
    // Each failed check reports the problem and returns before any run window is made.
    ExclusionImportSettings s;
    if (optFile->isChecked()) {
        // The text must name an existing regular file; a folder or a blank box is refused.
        if (!QFileInfo(txtFile->text()).isFile()) {
            UsedPrompter().Error(this,
                                 QStringLiteral("Please select a valid file to import first."),
                                 transfer::ui::MessageCaption());
            txtFile->setFocus();
            return;
        }
        s.filePath = txtFile->text();
    } else {
        s.source = ImportSettings::Source::Clipboard;
        // The clipboard is read once, here; an empty result stops the import with the shared
        // warning.
        s.clipboardText = ClipboardText();
        if (s.clipboardText.isEmpty()) {
            WarnEmptyClipboard(UsedPrompter(), this);
            return;
        }
    }
    // The group may be the all-groups entry's text.
    s.group = cboGroup->currentText();
    s.filters = filters->List().Rules();
    RunWindow::Captions c;
    c.source = optFile->isChecked() ? s.filePath : QStringLiteral("From Clipboard");
    // The destination caption is the exclusion list's fixed name, whichever group is chosen.
    c.destination = QLatin1String(core::kExclusionName);
    RunWindow window(c, UsedPrompter(), this);
    window.setObjectName(QStringLiteral("frmEIProgress"));
    // The run is created inside the run callback, with the window as its observer. The stop and
    // close-at-once callbacks can be called before that happens, so they check it for null.
    std::unique_ptr<ExclusionImportRun> run;
    window.SetRun(
        [&](ImportObserver& observer) {
            run = std::make_unique<ExclusionImportRun>(s, list_, observer);
            return run->Run();
        },
        [&] {
            if (run) run->RequestStop();
        },
        [&] { return run && run->CloseWindow(); });
    // The callbacks hold s and run by reference, so they are valid only until StartImport returns.
    // The default exec blocks until the run window is closed.
    runDialog_(window);
}

}  // namespace transfer::importer::ui
