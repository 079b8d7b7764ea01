#include "groups/ui/ExclusionWindow.h"

#include "core/AddressChars.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
#include "groups/Catalogue.h"
#include "groups/ui/Show.h"

namespace groups::ui {

namespace {

QPushButton* Button(QWidget* parent, QLayout* layout, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QLatin1String(name));
    layout->addWidget(b);
    return b;
}

}  // namespace

// --- frmAddExclude -----------------------------------------------------------

AddExcludeDialog::AddExcludeDialog(const QString& folder, ExclusionList& list,
                                   const QString& address, core::ui::Prompter* prompter,
                                   QWidget* parent)
    : QDialog(parent), list_(list), prompter_(prompter) {
    setObjectName(QStringLiteral("frmAddExclude"));
    setWindowTitle(QStringLiteral("Exclude a Recipient"));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    txtEmail = new QLineEdit(address, this);
    txtEmail->setObjectName(QStringLiteral("txtEmail"));
    txtEmail->setMaxLength(100);
    txtEmail->setMinimumWidth(280);
    cboGroup = new QComboBox(this);
    cboGroup->setObjectName(QStringLiteral("cboGroup"));
    cboGroup->addItems(CatalogueGroups(folder));
    cboGroup->addItem(QLatin1String(kAllGroups));
    cboGroup->setCurrentIndex(cboGroup->count() - 1);
    form->addRow(QStringLiteral("Email Address:"), txtEmail);
    form->addRow(QStringLiteral("Exclude from Group:"), cboGroup);
    top->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdOK = Button(this, buttons, "cmdOK", "OK");
    cmdOK->setDefault(true);
    cmdCancel = Button(this, buttons, "cmdCancel", "Cancel");
    top->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &AddExcludeDialog::OnOk);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void AddExcludeDialog::OnOk() {
    core::ui::Prompter& prompter = PrompterOr(prompter_);
    const QString address = txtEmail->text();
    const QString group = cboGroup->currentText();
    if (!core::HasAddressShape(address)) {
        prompter.Warning(
            this, QStringLiteral("This does not appear to be a valid address. Please verify."));
        txtEmail->setFocus();
        return;
    }
    if (list_.Searchlist(address.toUpper(), group.toUpper())) {
        prompter.Warning(this, QStringLiteral("This email address already exists in the list."));
        txtEmail->setFocus();
        return;
    }
    list_.Add({address, group});
    accept();
}

// --- frmExclusionList -----------------------------------------------------------

ExclusionWindow::ExclusionWindow(const QString& folder, core::ui::Prompter* prompter,
                                 QWidget* parent)
    : QDialog(parent), folder_(folder), prompter_(prompter) {
    setObjectName(QStringLiteral("frmExclusionList"));
    setWindowTitle(QStringLiteral("Exclusion List"));
    setModal(true);
    auto* top = new QHBoxLayout(this);
    lstExclude = new core::ui::ListView(this);
    lstExclude->setObjectName(QStringLiteral("lstExclude"));
    lstExclude->List()->SetColumns({QStringLiteral("Email Address"), QStringLiteral("Group")});
    lstExclude->SetMultiSelect(true);
    lstExclude->setMinimumSize(480, 300);
    lstExclude->setColumnWidth(0, 290);
    top->addWidget(lstExclude, 1);
    auto* column = new QVBoxLayout;
    cmdAdd = Button(this, column, "cmdAdd", "&Add ");
    cmdDelete = Button(this, column, "cmdDelete", "&Delete");
    cmdDeleteAll = Button(this, column, "cmdDeleteAll", "De&lete All");
    cmdImport = Button(this, column, "cmdImport", "&Import");
    cmdExport = Button(this, column, "cmdExport", "&Export");
    column->addStretch(1);
    cmdOK = Button(this, column, "cmdOK", "&OK");
    cmdCancel = Button(this, column, "cmdCancel", "&Cancel");
    top->addLayout(column);
    cmdImport->setEnabled(false);
    cmdExport->setEnabled(false);

    connect(cmdAdd, &QPushButton::clicked, this, [this] { AddEntry(); });
    connect(cmdDelete, &QPushButton::clicked, this, &ExclusionWindow::DeleteSelected);
    connect(cmdDeleteAll, &QPushButton::clicked, this, &ExclusionWindow::DeleteAll);
    connect(cmdImport, &QPushButton::clicked, this, [this] {
        if (import_) import_(*this);
        Refresh();
    });
    connect(cmdExport, &QPushButton::clicked, this, &ExclusionWindow::ExportList);
    connect(cmdOK, &QPushButton::clicked, this, &ExclusionWindow::Save);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstExclude, &core::ui::ListView::KeyPressedOnRow, this, [this](int key, int) {
        if (key == Qt::Key_Delete) DeleteSelected();
    });
    runEntry_ = [](AddExcludeDialog& d) { d.exec(); };

    const Outcome loaded = list_.Load(folder);
    Show(PrompterOr(prompter_), this, loaded);
    Refresh();
}

void ExclusionWindow::SetImportHandler(std::function<void(ExclusionWindow&)> h) {
    import_ = std::move(h);
    cmdImport->setEnabled(bool(import_));
}

void ExclusionWindow::SetExportHandler(std::function<void(ExclusionWindow&)> h) {
    export_ = std::move(h);
    cmdExport->setEnabled(bool(export_));
}

void ExclusionWindow::Refresh() {
    static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
    std::vector<core::ui::ListRow> rows;
    rows.reserve(size_t(list_.Count()));
    for (const ExclusionEntry& e : list_.Rows()) {
        core::ui::ListRow row;
        row.cells = QStringList{e.address, e.group};
        row.pictures.push_back({0, icon});
        rows.push_back(std::move(row));
    }
    lstExclude->List()->Clear();
    lstExclude->List()->AddRows(std::move(rows));
    lstExclude->setToolTip(list_.TooltipText());
}

void ExclusionWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!preset_.isEmpty()) {
        const QString address = preset_;
        preset_.clear();
        QTimer::singleShot(0, this, [this, address] { AddEntry(address); });
    }
}

void ExclusionWindow::AddEntry(const QString& address) {
    if (list_.IsFull()) {
        PrompterOr(prompter_).Warning(
            this,
            QStringLiteral(
                "The maximum size of the Exclusion List (32,000 recipients) has been reached."));
        return;
    }
    AddExcludeDialog dialog(folder_, list_, address, prompter_, this);
    runEntry_(dialog);
    Refresh();
}

void ExclusionWindow::DeleteSelected() {
    core::ui::Prompter& prompter = PrompterOr(prompter_);
    if (list_.Count() == 0) {
        prompter.Warning(this, QStringLiteral("There is nobody to remove from this list."));
        return;
    }
    const QList<int> selected = lstExclude->SelectedRows();
    if (selected.isEmpty()) {
        prompter.Warning(this, QStringLiteral("Please select somebody to remove from the list."));
        return;
    }
    if (prompter.Ask(this, QMessageBox::Question,
                     QStringLiteral("Are you sure you wish to delete the selected recipients?"),
                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    list_.Remove(selected);
    Refresh();
}

void ExclusionWindow::DeleteAll() {
    if (PrompterOr(prompter_).Ask(
            this, QMessageBox::Question,
            QStringLiteral("Are you sure you wish to delete all members of the exclusion list?"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    list_.Clear();
    Refresh();
}

void ExclusionWindow::ExportList() {
    const Outcome written = list_.Save(folder_, true);
    Show(PrompterOr(prompter_), this, written);
    if (written.ok && export_) export_(*this);
}

void ExclusionWindow::Save() {
    Show(PrompterOr(prompter_), this, list_.Save(folder_));
    accept();
}

}  // namespace groups::ui
