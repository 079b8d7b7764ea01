#include "groups/ui/CopyMoveDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/ButtonRow.h"
#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
#include "groups/Catalogue.h"
#include "groups/GroupManager.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/Show.h"

namespace groups::ui {

CopyMoveDialog::CopyMoveDialog(QString folder, TransferMode mode, QString source,
                               const QList<RecipientRow>& rows, core::ui::Prompter* prompter,
                               QWidget* parent)
    : QDialog(parent),
      folder_(std::move(folder)),
      mode_(mode),
      source_(std::move(source)),
      prompter_(prompter) {
    const bool copy = mode_ == TransferMode::Copy;
    setObjectName(QStringLiteral("frmCopyMove"));
    setWindowTitle(copy ? QStringLiteral("Copy Recipients ...")
                        : QStringLiteral("Move Recipients ..."));
    runDialog_ = [](QDialog& d) { return d.exec(); };

    fraRecipients = new QGroupBox(copy ? QStringLiteral("Copy the Following Recipients")
                                       : QStringLiteral("Move the Following Recipients"),
                                  this);
    lstRecipients = new core::ui::ListView(fraRecipients);
    lstRecipients->setObjectName(QStringLiteral("lstRecipients"));
    lstRecipients->List()->SetColumns({QStringLiteral("First Name"), QStringLiteral("Last Name"),
                                       QStringLiteral("Email Address")});
    lstRecipients->List()->SetCheckable(true);
    lstRecipients->SetColumnLayout(2, 110);
    std::vector<core::ui::ListRow> listRows;
    listRows.reserve(size_t(rows.size()));
    for (const RecipientRow& r : rows) {
        core::ui::ListRow row;
        row.cells = QStringList{r.firstName, r.lastName, r.email};
        row.checked = true;
        listRows.push_back(std::move(row));
    }
    lstRecipients->List()->AddRows(std::move(listRows));
    auto* listBox = new QVBoxLayout(fraRecipients);
    listBox->addWidget(lstRecipients);

    auto* fraGroup = new QGroupBox(QStringLiteral("To this Group"), this);
    cboGroup = new QComboBox(fraGroup);
    cboGroup->setObjectName(QStringLiteral("cboGroup"));
    cmdNew = new QPushButton(QStringLiteral("New"), fraGroup);
    cmdNew->setObjectName(QStringLiteral("cmdNew"));
    chkOverwrite = new QCheckBox(
        QStringLiteral("Overwrite Matching Recipient Details in this Group"), fraGroup);
    chkOverwrite->setObjectName(QStringLiteral("chkOverwrite"));
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(cboGroup, 1);
    groupRow->addWidget(cmdNew);
    auto* groupBox = new QVBoxLayout(fraGroup);
    groupBox->addLayout(groupRow);
    groupBox->addWidget(chkOverwrite);

    QHBoxLayout* buttons = core::ui::OkCancelRow(
        this, copy ? QStringLiteral("&Copy") : QStringLiteral("&Move"), cmdOK, cmdCancel);

    auto* v = new QVBoxLayout(this);
    v->addWidget(fraRecipients, 1);
    v->addWidget(fraGroup);
    v->addLayout(buttons);
    resize(480, 420);
    LoadDestinations();
    connect(cmdOK, &QPushButton::clicked, this, &CopyMoveDialog::Transfer);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdNew, &QPushButton::clicked, this, &CopyMoveDialog::NewGroup);
}

void CopyMoveDialog::LoadDestinations() {
    cboGroup->clear();
    for (const QString& g : CatalogueGroups(folder_))
        if (g != source_) cboGroup->addItem(g);
    if (cboGroup->count() > 0) cboGroup->setCurrentIndex(0);
}

void CopyMoveDialog::NewGroup() {
    GroupDialog dialog(folder_, GroupDialogMode::Add, {}, prompter_, this);
    dialog.SetToday(today_);
    if (runDialog_(dialog) != QDialog::Accepted) return;
    Show(PrompterOr(prompter_), this,
         ApplyGroupChange(folder_, CatalogueGroups(folder_), dialog.Change()));
    LoadDestinations();
    cboGroup->setCurrentIndex(cboGroup->count() - 1);
}

void CopyMoveDialog::Finish(Report report) {
    report_ = report;
    if (report == Report::Cancelled) {
        reject();
    } else {
        accept();
    }
}

void CopyMoveDialog::Transfer() {
    TransferRequest request;
    request.mode = mode_;
    request.source = source_;
    request.destination = cboGroup->currentText();
    request.overwrite = chkOverwrite->isChecked();
    request.doubleByteSafe = doubleByteSafe_;
    request.today = today_;
    const core::ui::ListModel* list = lstRecipients->List();
    for (int r = 0; r < list->Count(); ++r)
        if (list->IsChecked(r)) request.emails << list->Cell(r, 2);

    core::ui::Prompter& prompter = PrompterOr(prompter_);
    const QString caption = windowTitle();
    cmdOK->setEnabled(false);
    cmdCancel->setEnabled(false);
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    auto ask = [this, &prompter](const QString& question) {
        QApplication::restoreOverrideCursor();
        const bool yes = prompter.Ask(this, QMessageBox::Question, question,
                                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        return yes;
    };
    auto captionFn = [this](const QString& text) {
        setWindowTitle(text);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    result_ = TransferRecipients(folder_, request, ask, captionFn);
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    cmdOK->setEnabled(true);
    cmdCancel->setEnabled(true);
    Show(prompter, this, result_.outcome);
    switch (result_.end) {
        case TransferEnd::Done:
            Finish(Report::Done);
            break;
        case TransferEnd::DestinationMissing:
            setWindowTitle(caption);
            cboGroup->setFocus();
            break;
        case TransferEnd::SourceMissing:
        case TransferEnd::Failed:
            Finish(Report::Failed);
            break;
    }
}

}  // namespace groups::ui
