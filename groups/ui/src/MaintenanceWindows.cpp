/*
 * Two modal maintenance dialogs over the groups in the catalogue: one sorts the ticked groups by a
 * chosen field, the other checks and repairs one group at a time. Each runs its library call
 * synchronously on a button click, turning off its buttons and showing a busy pointer for the
 * duration, and feeding a progress bar through BarOf. The sort dialog closes when sorting succeeds
 * and stays open with its buttons back on when it fails; the repair dialog always stays open until
 * Close is pressed.
 */
#include "groups/ui/MaintenanceWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "groups/Catalogue.h"
#include "groups/Maintenance.h"
#include "groups/ui/Show.h"

namespace groups::ui {

namespace {

// Unlike the controller's progress function, this one passes the maximum through as given and
// processes events on every call, leaving user input queued.
ProgressFn BarOf(QProgressBar* bar) {
    return [bar](int value, int maximum) {
        bar->setMaximum(maximum);
        bar->setValue(value);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}

}  // namespace

SortWindow::SortWindow(QString folder, core::ui::Prompter* prompter, QWidget* parent)
    : QDialog(parent), folder_(std::move(folder)), prompter_(prompter) {
    setObjectName(QStringLiteral("frmSort"));
    setWindowTitle(QStringLiteral("Sort Recipient Groups"));
    lstGroups = new QListWidget(this);
    // Every group in the catalogue is listed and ticked by default.
    for (const QString& g : CatalogueGroups(folder_)) {
        auto* item = new QListWidgetItem(g, lstGroups);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    cmbField = new QComboBox(this);
    cmbField->addItems(SortFieldLabels());
    // Starts on the address field when the labels include it.
    cmbField->setCurrentText(QStringLiteral("Email Address"));
    progress = new QProgressBar(this);
    progress->setTextVisible(false);
    cmdSort = new QPushButton(QStringLiteral("&Sort"), this);
    cmdSort->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSort);
    buttons->addWidget(cmdCancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Please select the Groups you wish to Sort:"), this));
    v->addWidget(lstGroups, 1);
    v->addWidget(new QLabel(QStringLiteral("Sort using the following Field:"), this));
    v->addWidget(cmbField);
    v->addWidget(progress);
    v->addLayout(buttons);
    resize(380, 400);
    connect(cmdSort, &QPushButton::clicked, this, &SortWindow::Sort);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SortWindow::Sort() {
    QStringList ticked;
    for (int i = 0; i < lstGroups->count(); ++i)
        if (lstGroups->item(i)->checkState() == Qt::Checked) ticked << lstGroups->item(i)->text();
    // Both buttons are off during the sort so the dialog cannot be closed or the sort started
    // twice while events are processed.
    cmdSort->setEnabled(false);
    cmdCancel->setEnabled(false);
    setWindowTitle(QStringLiteral("Sorting ...."));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const Outcome sorted = SortGroups(folder_, ticked, cmbField->currentText(), BarOf(progress));
    QApplication::restoreOverrideCursor();
    progress->setValue(0);
    // On failure the message is shown and the buttons and title are restored so the user can try
    // again; only success closes the dialog.
    if (!sorted.ok) {
        Show(PrompterOr(prompter_), this, sorted);
        cmdSort->setEnabled(true);
        cmdCancel->setEnabled(true);
        setWindowTitle(QStringLiteral("Sort Recipient Groups"));
        return;
    }
    accept();
}

RepairWindow::RepairWindow(QString folder, bool doubleByteSafe, core::ui::Prompter* prompter,
                           QWidget* parent)
    : QDialog(parent),
      folder_(std::move(folder)),
      doubleByteSafe_(doubleByteSafe),
      prompter_(prompter) {
    setObjectName(QStringLiteral("frmRepair"));
    setWindowTitle(QStringLiteral("Check & Repair Groups"));
    cmbGroup = new QComboBox(this);
    cmbGroup->addItems(CatalogueGroups(folder_));
    progress = new QProgressBar(this);
    progress->setTextVisible(false);
    lblStatus = new QLabel(QStringLiteral("Select a Group then click Check && Repair below"), this);
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setFrameShape(QFrame::StyledPanel);
    // The doubled ampersand shows as a single one, since a single ampersand marks a shortcut key.
    cmdRepair = new QPushButton(QStringLiteral("&Check && Repair"), this);
    cmdRepair->setDefault(true);
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdRepair);
    buttons->addWidget(cmdClose);
    auto* v = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Group:"), this));
    row->addWidget(cmbGroup, 1);
    v->addLayout(row);
    v->addWidget(progress);
    v->addWidget(lblStatus);
    v->addLayout(buttons);
    resize(420, 160);
    connect(cmdRepair, &QPushButton::clicked, this, &RepairWindow::Repair);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
}

void RepairWindow::Repair() {
    const QString group = cmbGroup->currentText();
    // Nothing happens when the catalogue has no groups.
    if (group.isEmpty()) return;
    lblStatus->setText(QStringLiteral("Checking ..."));
    cmdRepair->setEnabled(false);
    cmdClose->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const RepairReport r = RepairGroup(folder_, group, doubleByteSafe_, BarOf(progress));
    QApplication::restoreOverrideCursor();
    cmdRepair->setEnabled(true);
    cmdClose->setEnabled(true);
    // The status line names the group only when the repair succeeded; the outcome's messages are
    // shown either way.
    lblStatus->setText(r.outcome.ok ? QStringLiteral("Finished Checking ") + group
                                    : QStringLiteral("Errors found."));
    Show(PrompterOr(prompter_), this, r.outcome);
    progress->setValue(0);
}

}  // namespace groups::ui
