/*
 * Builds the two export windows and ties them to the export run. ExportView fills its source list
 * from the catalogue and proposes an output path. It keeps the field list, sort choices and filter
 * editor in step with the chosen source. Start reads the controls through Settings, checks them,
 * records the source and output, then opens an ExportProgressWindow on those settings. That window
 * passes itself to its ExportRun as observer: the run reports through Pump, Status and Message,
 * RunJob runs it, and JobEnded shows the outcome. Pump also handles pending events, which is how a
 * Stop click reaches the run while Run is still executing inside RunJob.
 */
#include "transfer/exporter/ui/ExportView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "groups/Catalogue.h"
#include "transfer/FilterEditing.h"
#include "transfer/ui/FilterListEditor.h"
#include "transfer/ui/MessageCaption.h"

namespace transfer::exporter::ui {

namespace {

// The select-all button's text doubles as its state: SelectAllFields compares it with kSelectAll
// to decide whether to tick or untick, and ResetList puts it back to kSelectAll.
const QString kSelectAll = QStringLiteral("Select all &Fields");
const QString kDeselectAll = QStringLiteral("De-select All &Fields");

// Fits a 64-bit progress count into the int range QProgressBar takes. Up to a maximum of 1,000,000
// the value passes unchanged. Above that, value and maximum are mapped onto 0..1,000,000: v
// 3,000,000 of max 6,000,000 gives 500,000, and the maximum itself gives 1,000,000.
int Scaled(qint64 v, qint64 max) {
    return max > 1000000 ? int(v * 1000000 / max) : int(v);
}

}  // namespace

// ---------------------------------------------------------------- run window

ExportProgressWindow::ExportProgressWindow(ExportSettings settings, QString folder,
                                           core::ui::Prompter& prompter, QWidget* parent)
    : RunDialog(parent), run_(settings, std::move(folder), *this), prompter_(prompter) {
    setObjectName(QStringLiteral("frmExportProgress"));
    setWindowTitle(QStringLiteral("Export Progress"));
    // Customized hints with only the title hint leave the title bar without close, minimize or
    // maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    auto caption = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    lblSource = new QLabel(settings.source, this);
    lblDestination = new QLabel(settings.output, this);
    lblDestination->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progress = new QProgressBar(this);
    progress->setTextVisible(false);
    auto* grid = new QGridLayout;
    grid->addWidget(caption(QStringLiteral("Exporting:")), 0, 0);
    grid->addWidget(lblSource, 0, 1);
    grid->addWidget(caption(QStringLiteral("To:")), 1, 0);
    grid->addWidget(lblDestination, 1, 1);
    grid->addWidget(caption(QStringLiteral("Progress:")), 2, 0);
    grid->addWidget(progress, 2, 1);
    grid->setColumnStretch(1, 1);

    lblExported = new QLabel(QStringLiteral("0"), this);
    lblExported->setObjectName(QStringLiteral("lblExported"));
    lblIgnored = new QLabel(QStringLiteral("0"), this);
    lblIgnored->setObjectName(QStringLiteral("lblIgnored"));
    auto* counters = new QHBoxLayout;
    counters->addWidget(new QLabel(QStringLiteral("Exported so far:"), this));
    counters->addWidget(lblExported);
    counters->addSpacing(24);
    counters->addWidget(new QLabel(QStringLiteral("Ignored so far:"), this));
    counters->addWidget(lblIgnored);
    counters->addStretch();

    lblStatus = new QLabel(QString(), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setFrameShape(QFrame::StyledPanel);
    cmdStop = new QPushButton(QStringLiteral("&Stop"), this);
    cmdStop->setObjectName(QStringLiteral("cmdStop"));
    connect(cmdStop, &QPushButton::clicked, this, &ExportProgressWindow::OnButton);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdStop);

    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(counters);
    v->addWidget(lblStatus);
    v->addLayout(buttons);
    resize(520, 190);
}

// Runs the whole export synchronously; the event loop only gets control back through the
// processEvents call in Pump. The result is kept in end_ for JobEnded and End().
void ExportProgressWindow::RunJob() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    end_ = run_.Run();
    QApplication::restoreOverrideCursor();
}

void ExportProgressWindow::JobEnded() {
    // Pump skips calls within 50 ms of the previous one unless value has reached maximum, so a
    // stopped run may leave stale counters on screen; they are written once more from the run's
    // final totals.
    lblExported->setText(QString::number(run_.Counters().exported));
    lblIgnored->setText(QString::number(run_.Counters().ignored));
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    lblStatus->setText(RunEndText(end_));
    // From now on the same button closes the window (see OnButton), and it is re-enabled because a
    // Stop click disabled it.
    cmdStop->setText(QStringLiteral("&Close"));
    cmdStop->setEnabled(true);
}

void ExportProgressWindow::OnButton() {
    // After the run the button reads Close and accepts the dialog; during the run a click only
    // asks the run to stop, and the run ends later on its own.
    if (Finished()) {
        accept();
        return;
    }
    run_.RequestStop();
    // Disabled so Stop cannot be requested twice; this also makes Status drop further run
    // messages, so "Stopping Export ..." stays visible until JobEnded.
    cmdStop->setEnabled(false);
    lblStatus->setText(QStringLiteral("Stopping Export ..."));
}

void ExportProgressWindow::Status(const QString& text) {
    // Ignores status text once Stop has disabled the button, and skips text identical to what is
    // already shown.
    if (cmdStop->isEnabled() && lblStatus->text() != text) lblStatus->setText(text);
}

void ExportProgressWindow::Message(MessageIcon icon, const QString& text) {
    // Only Warning and Information have their own prompts; any other icon is shown as an error.
    if (icon == MessageIcon::Warning)
        prompter_.Warning(this, text, transfer::ui::MessageCaption());
    else if (icon == MessageIcon::Information)
        prompter_.Information(this, text, transfer::ui::MessageCaption());
    else
        prompter_.Error(this, text, transfer::ui::MessageCaption());
}

void ExportProgressWindow::Pump(const ExportCounters& c, qint64 value, qint64 maximum) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Throttles updates to one per 50 ms but always lets the final one (value equal to maximum)
    // through; lastPump_ starts at 0, so the first call always updates.
    if (now - lastPump_ < 50 && value != maximum) return;
    lastPump_ = now;
    // Both ends go through Scaled with the same maximum, so value and maximum stay on one scale.
    progress->setMaximum(Scaled(maximum, maximum));
    progress->setValue(Scaled(value, maximum));
    lblExported->setText(QString::number(c.exported));
    lblIgnored->setText(QString::number(c.ignored));
    // Lets queued events, a Stop click among them, be handled while Run is still executing in
    // RunJob.
    QApplication::processEvents();
}

// --------------------------------------------------------------- export view

ExportView::ExportView(QString folder, ExportSource source, const QString& group,
                       ExportViewServices services, core::ui::Prompter& prompter, QWidget* parent)
    : QDialog(parent),
      folder_(std::move(folder)),
      services_(std::move(services)),
      prompter_(prompter) {
    setObjectName(QStringLiteral("frmExport"));
    setWindowTitle(QStringLiteral("Export a Group..."));

    cmbSource = new QComboBox(this);
    cmbSource->setObjectName(QStringLiteral("cmboutput"));
    txtOutput = new QLineEdit(this);
    txtOutput->setObjectName(QStringLiteral("txtOutput"));
    cmdSelect = new QPushButton(QStringLiteral("&Select"), this);
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Group:"), this), 0, 0);
    top->addWidget(cmbSource, 0, 1, 1, 2);
    top->addWidget(new QLabel(QStringLiteral("Output:"), this), 1, 0);
    top->addWidget(txtOutput, 1, 1);
    top->addWidget(cmdSelect, 1, 2);
    top->setColumnStretch(1, 1);

    cmbDelimiter = new QComboBox(this);
    cmbDelimiter->setObjectName(QStringLiteral("Combo1"));
    cmbDelimiter->addItems(transfer::DelimiterNames());
    cmbDelimiter->setCurrentIndex(0);
    chkHeader = new QCheckBox(QStringLiteral("&Include Field Names on First Row"), this);
    chkHeader->setObjectName(QStringLiteral("Check1"));

    lstFields = new QListWidget(this);
    lstFields->setObjectName(QStringLiteral("List1"));
    cmdSelectAll = new QPushButton(kSelectAll, this);
    cmdUp = new QPushButton(QStringLiteral("Up"), this);
    cmdDown = new QPushButton(QStringLiteral("Down"), this);
    cmdUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    cmdDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    auto* fieldButtons = new QVBoxLayout;
    fieldButtons->addWidget(cmdUp);
    fieldButtons->addWidget(cmdDown);
    fieldButtons->addStretch();
    auto* fieldsBox = new QGroupBox(QStringLiteral("Fields to Export"), this);
    auto* fieldsGrid = new QGridLayout(fieldsBox);
    fieldsGrid->addWidget(lstFields, 0, 0);
    fieldsGrid->addLayout(fieldButtons, 0, 1);
    fieldsGrid->addWidget(cmdSelectAll, 1, 0);

    chkSort = new QCheckBox(QStringLiteral("Sort using the following Field:"), this);
    chkSort->setObjectName(QStringLiteral("Check2"));
    cmbSortField = new QComboBox(this);
    cmbSortField->setObjectName(QStringLiteral("Combo2"));
    // Stays disabled until the sort box is ticked; SortToggled decides.
    cmbSortField->setEnabled(false);

    filters = new transfer::ui::FilterListEditor(
        transfer::ui::ExportFilterSetup(
            prompter_,
            [this] {
                // Evaluated whenever the editor asks for fields, so it follows the source selected
                // at that moment; for a group it offers the labels currently listed, in their
                // current order.
                return IsExclusion() ? transfer::ExclusionExportFilterFields()
                                     : transfer::GroupExportFilterFields(ListedLabels());
            }),
        prompter_, this);

    auto* options = new QVBoxLayout;
    options->addWidget(
        new QLabel(QStringLiteral("Delimit the Data using the following Character:"), this));
    options->addWidget(cmbDelimiter);
    options->addWidget(chkHeader);
    options->addWidget(chkSort);
    options->addWidget(cmbSortField);
    options->addWidget(new QLabel(QStringLiteral("Filters:"), this));
    options->addWidget(filters, 1);

    auto* middle = new QHBoxLayout;
    middle->addWidget(fieldsBox, 1);
    middle->addLayout(options, 1);

    cmdStart = new QPushButton(QStringLiteral("S&tart"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdStart->setDefault(true);
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdStart);
    buttons->addWidget(cmdClose);

    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(middle, 1);
    v->addLayout(buttons);
    resize(640, 460);

    // The sources.
    if (source == ExportSource::SearchResults) {
        // Search results are the sole source; no groups or exclusion list are offered.
        cmbSource->addItem(QLatin1String(kSearchResultsSource));
    } else {
        cmbSource->addItems(groups::CatalogueGroups(folder_));
        cmbSource->addItem(QLatin1String(kExclusionSource));
        // The exclusion list is added last, so ExclusionList opens on the final entry. Otherwise
        // the named group is chosen if it is non-empty and found, else index 0: with groups
        // Friends and Work, group "Gone" opens on Friends.
        int index = 0;
        if (source == ExportSource::ExclusionList)
            index = cmbSource->count() - 1;
        else if (const int named = cmbSource->findText(group); !group.isEmpty() && named >= 0)
            index = named;
        cmbSource->setCurrentIndex(index);
    }
    // Signals are connected only further down, so setting the index above did not run
    // SourceChanged; the field list and output path are filled here directly instead.
    ResetList();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Done before ExportFile is asked, since the proposed output depends on what AddToExportList
    // recorded in earlier runs, as the tests show.
    OpenExportMemory(folder_);
    QApplication::restoreOverrideCursor();
    txtOutput->setText(ExportFile(folder_, cmbSource->currentText()));

    connect(cmbSource, &QComboBox::currentIndexChanged, this, &ExportView::SourceChanged);
    connect(cmdSelectAll, &QPushButton::clicked, this, &ExportView::SelectAllFields);
    connect(cmdUp, &QPushButton::clicked, this, &ExportView::MoveUp);
    connect(cmdDown, &QPushButton::clicked, this, &ExportView::MoveDown);
    connect(cmdSelect, &QPushButton::clicked, this, &ExportView::SelectFile);
    connect(chkSort, &QCheckBox::toggled, this, &ExportView::SortToggled);
    connect(cmdStart, &QPushButton::clicked, this, &ExportView::Start);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

bool ExportView::IsExclusion() const {
    // The exclusion list is recognised by its combo text alone.
    return cmbSource->currentText() == QLatin1String(kExclusionSource);
}

QStringList ExportView::ListedLabels() const {
    QStringList out;
    // Every listed label, ticked or not, in on-screen order.
    for (int i = 0; i < lstFields->count(); ++i) out << lstFields->item(i)->text();
    return out;
}

void ExportView::ResetList() {
    // Replaces the field list with unticked checkable items and replaces the sort choices.
    auto fill = [this](const QStringList& fields, const QStringList& sort) {
        lstFields->clear();
        for (const QString& label : fields) {
            auto* item = new QListWidgetItem(label, lstFields);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        cmbSortField->clear();
        cmbSortField->addItems(sort);
    };
    // The exclusion list uses its labels as both fields and sort choices. For a group the current
    // list, its order and its ticks are kept when it already holds more than two labels. That is a
    // group's list (22 in the tests), not the exclusion list's 2 or the empty list at
    // construction.
    if (IsExclusion())
        fill(ExclusionFieldLabels(), ExclusionFieldLabels());
    else if (lstFields->count() <= 2)
        fill(GroupFieldLabels(), GroupSortLabels());
    // Reset even when the list was kept, so a fully ticked list can show Select all; the next
    // click then ticks everything again.
    cmdSelectAll->setText(kSelectAll);
    cmbSortField->setCurrentIndex(0);
}

void ExportView::SourceChanged() {
    ResetList();
    txtOutput->setText(ExportFile(folder_, cmbSource->currentText()));
}

void ExportView::SelectAllFields() {
    // Select all ticks every item and relabels the button to De-select; any other text unticks
    // every item.
    const bool tick = cmdSelectAll->text() == kSelectAll;
    for (int i = 0; i < lstFields->count(); ++i)
        lstFields->item(i)->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
    cmdSelectAll->setText(tick ? kDeselectAll : kSelectAll);
    if (lstFields->count() > 0) lstFields->setCurrentRow(0);
}

void ExportView::MoveUp() {
    const int row = lstFields->currentRow();
    // currentRow is -1 with nothing selected and 0 at the top; both leave the list unchanged.
    if (row <= 0) return;
    // takeItem and insertItem move the same item object, so its check state moves with it.
    QListWidgetItem* item = lstFields->takeItem(row);
    lstFields->insertItem(row - 1, item);
    lstFields->setCurrentRow(row - 1);
}

void ExportView::MoveDown() {
    const int row = lstFields->currentRow();
    // No selection (-1) or the last row cannot move down: with 22 items, row 21 returns here.
    if (row < 0 || row >= lstFields->count() - 1) return;
    QListWidgetItem* item = lstFields->takeItem(row);
    lstFields->insertItem(row + 1, item);
    lstFields->setCurrentRow(row + 1);
}

void ExportView::SortToggled(bool on) {
    // An empty service allows sorting. With safety on the sort field stays disabled, although the
    // checkbox itself stays ticked.
    if (on && services_.doubleByteSafe && services_.doubleByteSafe()) {
        prompter_.Information(this,
                              QStringLiteral("Sorry but Sort is unavailable to you because "
                                             "you have enabled double byte safety."),
                              transfer::ui::MessageCaption());
        cmbSortField->setEnabled(false);
        return;
    }
    cmbSortField->setEnabled(on);
}

void ExportView::SelectFile() {
    QString dir = services_.lastExportDir ? services_.lastExportDir() : QString();
    // Adds a separator so the suggested name joins correctly, e.g. "/data" becomes "/data/" before
    // "Friends.txt" is appended.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    const QString chosen = prompter_.SaveFileName(
        this, QStringLiteral("Export"), dir + cmbSource->currentText() + QStringLiteral(".txt"),
        QStringLiteral("Text Files (*.txt);;All Files (*)"));
    // An empty answer means the dialog was cancelled; the output box and the remembered folder
    // stay as they were.
    if (chosen.isEmpty()) return;
    txtOutput->setText(chosen);
    // Remembers the folder with its trailing slash: "/data/out/friends.csv" gives "/data/out/". A
    // name with no slash gives lastIndexOf -1 and so an empty string.
    if (services_.setLastExportDir)
        services_.setLastExportDir(chosen.left(chosen.lastIndexOf(QLatin1Char('/')) + 1));
}

ExportSettings ExportView::Settings() const {
    ExportSettings s;
    s.source = cmbSource->currentText();
    // Trimmed so stray spaces around a typed path are ignored; Start writes the trimmed text back
    // to the box.
    s.output = txtOutput->text().trimmed();
    // A delimiter name that is not recognised falls back to a comma.
    s.delimiter = transfer::DelimiterFromName(cmbDelimiter->currentText())
                      .value_or(transfer::Delimiter::Comma);
    s.header = chkHeader->isChecked();
    // Only ticked fields are exported, in list order, which Up and Down change.
    for (int i = 0; i < lstFields->count(); ++i)
        if (lstFields->item(i)->checkState() == Qt::Checked) s.fields << lstFields->item(i)->text();
    // sortLabel stays empty when sorting is off.
    if (chkSort->isChecked()) s.sortLabel = cmbSortField->currentText();
    // False when no double-byte service was provided.
    s.doubleByteSafe = services_.doubleByteSafe && services_.doubleByteSafe();
    s.filters = filters->List().Rules();
    return s;
}

void ExportView::Start() {
    const ExportSettings s = Settings();
    txtOutput->setText(s.output);
    // The checks run in order (empty output, no ticked fields, then RefusedOutput) and stop at the
    // first failure, focusing the control to correct.
    if (s.output.isEmpty()) {
        prompter_.Error(this, QStringLiteral("Please select a File to Export the Group to."),
                        transfer::ui::MessageCaption());
        txtOutput->setFocus();
        return;
    }
    if (s.fields.isEmpty()) {
        prompter_.Error(this, QStringLiteral("Please select the Fields you wish to Export first."),
                        transfer::ui::MessageCaption());
        lstFields->setFocus();
        return;
    }
    if (const auto refused = RefusedOutput(folder_, s.output)) {
        prompter_.Error(this, *refused, transfer::ui::MessageCaption());
        txtOutput->setFocus();
        return;
    }
    // Recorded before the run, so the next view proposes this path through ExportFile even if the
    // run does not complete.
    AddToExportList(folder_, s.source, s.output);
    // The window lives on the stack for this call only; the runWindow service lets tests drive it
    // in place of exec's modal loop.
    ExportProgressWindow window(s, folder_, prompter_, this);
    if (services_.runWindow)
        services_.runWindow(window);
    else
        window.exec();
}

}  // namespace transfer::exporter::ui
