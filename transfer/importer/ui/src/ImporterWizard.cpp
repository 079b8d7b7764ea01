/*
 * Builds a six-page wizard that gathers import choices and hands them to an ImportRun. A stacked
 * widget holds one page per step. Next validates the current page before moving on, and Previous
 * moves back; both skip step 3 when addresses are only extracted. Leaving step 1 probes the source
 * to guess the format, field count, delimiter, header and name layout. Leaving step 2 fills the
 * match-up lists from the same probe, refilling only when the count or the name or header box has
 * changed. Settings() reads every control into ImportSettings, and Start runs them in a RunWindow,
 * then offers the review file when illegal lines were counted.
 */
#include "transfer/importer/ui/ImporterWizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "groups/Catalogue.h"
#include "groups/GroupManager.h"
#include "groups/ui/GroupDialog.h"
#include "settings/AppSettings.h"
#include "transfer/FilterEditing.h"
#include "transfer/importer/HeaderRow.h"
#include "transfer/importer/Layout.h"
#include "transfer/importer/TextSource.h"
#include "transfer/importer/ui/RunWindow.h"
#include "transfer/ui/FilterListEditor.h"
#include "transfer/ui/MessageCaption.h"

namespace transfer::importer::ui {

namespace {

// Bold, word-wrapped label, used for each page's heading and for the step title in the side panel.
QLabel* Heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

// Plain word-wrapped label, used for explanatory text, the side panel's explanation and the note
// shown after a run.
QLabel* Note(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// The folder part of a path, ending in "/".
QString FolderOf(const QString& path) {
    // Example: "C:/data/list.csv" gives "C:/data/", while a path without '/' gives an empty
    // string. Callers store the result as the last folder in the settings.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash + 1) : QString();
}

// Shown when a key other than a digit or an allowed editing or navigation key reaches the
// field-count box.
const char* kNumbersOnly = "Numbers only please!";

}  // namespace

// The default runner and opener are the real blocking exec and the desktop open; the setters
// replace them before anything runs.
ImporterWizard::ImporterWizard(const QString& folder, const QString& preselectedGroup,
                               core::ui::Prompter* prompter, QWidget* parent)
    : QDialog(parent),
      folder_(folder),
      prompter_(prompter),
      runDialog_(ExecDialog),
      openDocument_(OpenWithDesktop) {
    setObjectName(QStringLiteral("frmImporter"));
    setWindowTitle(QStringLiteral("Group Importer"));
    // The clipboard is read each time it is needed, so text copied while the wizard is open is
    // seen by Probe and Settings.
    clipboard_ = [] { return QGuiApplication::clipboard()->text(); };

    // The dark panel on the left: the step's title and explanation.
    auto* side = new QFrame(this);
    side->setObjectName(QStringLiteral("sidePanel"));
    side->setFixedWidth(170);
    side->setAutoFillBackground(true);
    QPalette pal = side->palette();
    pal.setColor(QPalette::Window, QColor(0x1F, 0x2A, 0x44));
    pal.setColor(QPalette::WindowText, Qt::white);
    side->setPalette(pal);
    lblTitle = Heading(QString(), side);
    QFont tf = lblTitle->font();
    // The step title is drawn a quarter larger than the page headings.
    tf.setPointSizeF(tf.pointSizeF() * 1.25);
    lblTitle->setFont(tf);
    lblExplain = Note(QString(), side);
    auto* sv = new QVBoxLayout(side);
    sv->addWidget(lblTitle);
    sv->addSpacing(12);
    sv->addWidget(lblExplain);
    sv->addStretch();

    pages_ = new QStackedWidget(this);
    using Build = void (ImporterWizard::*)(QWidget*);
    // Pages are added in step order, so page index = step - 1, which Step and ShowStep rely on.
    // Every control is created here, so LoadGroups and the Update calls below must come after this
    // loop.
    for (Build b :
         {&ImporterWizard::BuildStep1, &ImporterWizard::BuildStep2, &ImporterWizard::BuildStep3,
          &ImporterWizard::BuildStep4, &ImporterWizard::BuildStep5, &ImporterWizard::BuildStep6}) {
        auto* page = new QWidget(pages_);
        (this->*b)(page);
        pages_->addWidget(page);
    }

    cmdPrevious = new QPushButton(QStringLiteral("<< Previous"), this);
    cmdNext = new QPushButton(QStringLiteral("Next >>"), this);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdPrevious->setObjectName(QStringLiteral("cmdPrevious"));
    cmdNext->setObjectName(QStringLiteral("cmdNext"));
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Next is the default button, so Enter advances the wizard.
    cmdNext->setDefault(true);
    connect(cmdPrevious, &QPushButton::clicked, this, &ImporterWizard::Previous);
    connect(cmdNext, &QPushButton::clicked, this, &ImporterWizard::Next);
    // Cancel always rejects the dialog, even after Start has relabelled it "&Close".
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdPrevious);
    buttons->addWidget(cmdNext);
    buttons->addSpacing(16);
    buttons->addWidget(cmdCancel);

    auto* right = new QVBoxLayout;
    right->addWidget(pages_, 1);
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(0, 0, 8, 8);
    top->addWidget(side);
    top->addLayout(right, 1);
    resize(640, 470);

    // Needs lstGroups, which BuildStep5 creates. An empty or unknown preselected name selects the
    // first group.
    LoadGroups(preselectedGroup);
    ShowStep(1, "Input Selection",
             "Select the data which you wish to extract recipient information from.");
    cmdPrevious->setEnabled(false);
    // The radios were checked before their toggled signals were connected, so the dependent
    // controls are brought in line here.
    UpdateSourceControls();
    UpdateFormatControls();
}

// Falls back to the application-wide prompter when none was passed to the constructor.
core::ui::Prompter& ImporterWizard::UsedPrompter() const {
    return prompter_ ? *prompter_ : core::ui::CurrentPrompter();
}

// Gives empty text when SetClipboardSource was passed an empty function.
QString ImporterWizard::ClipboardText() const {
    return clipboard_ ? clipboard_() : QString();
}

// --- the steps -------------------------------------------------------------

void ImporterWizard::BuildStep1(QWidget* page) {
    // The file radio starts checked; UpdateSourceControls enables the file row only while it stays
    // checked.
    auto* v = new QVBoxLayout(page);
    v->addWidget(Heading(
        QStringLiteral("Select the data source you wish to import recipient information from:"),
        page));
    optFile = new QRadioButton(QStringLiteral("Import recipient data from a file:"), page);
    optClipboard =
        new QRadioButton(QStringLiteral("Import recipient data from the clipboard"), page);
    optFile->setObjectName(QStringLiteral("Option3"));
    optClipboard->setObjectName(QStringLiteral("Option4"));
    optFile->setChecked(true);
    lblImport = new QLabel(QStringLiteral("Import File:"), page);
    txtImport = new QLineEdit(page);
    txtImport->setObjectName(QStringLiteral("txtImport"));
    cmdSelect = new QPushButton(QStringLiteral("Select ..."), page);
    cmdSelect->setObjectName(QStringLiteral("cmdSelect"));
    auto* row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(lblImport);
    row->addWidget(txtImport, 1);
    row->addWidget(cmdSelect);
    v->addSpacing(8);
    v->addWidget(optFile);
    v->addLayout(row);
    v->addSpacing(8);
    v->addWidget(optClipboard);
    v->addStretch();
    v->addWidget(Note(QStringLiteral("Click next to proceed. At anytime you can return to this "
                                     "section by using the Previous button below."),
                      page));
    // Connecting optFile alone catches both choices, because the two radios share a parent and are
    // auto-exclusive.
    connect(optFile, &QRadioButton::toggled, this, &ImporterWizard::UpdateSourceControls);
    connect(cmdSelect, &QPushButton::clicked, this, &ImporterWizard::SelectFile);
}

// Step 2 offers delimited data, with its count, delimiter, character set and name and header
// boxes, or address extraction. The duplicate-check box below applies to both.
void ImporterWizard::BuildStep2(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    v->addWidget(Heading(QStringLiteral("Specify the format of the import data"), page));
    optDelimited = new QRadioButton(QStringLiteral("Delimited Text format"), page);
    optExtractAddresses = new QRadioButton(QStringLiteral("All other File/Data formats"), page);
    optDelimited->setObjectName(QStringLiteral("Option2"));
    optExtractAddresses->setObjectName(QStringLiteral("Option1"));
    optDelimited->setChecked(true);
    v->addWidget(optDelimited);

    auto* count = new QHBoxLayout;
    count->addSpacing(20);
    count->addWidget(new QLabel(QStringLiteral("Each line in the import data contains"), page));
    // Starts at 3; AutoChoose replaces it when the probe reports a changed format.
    txtFieldCount = new QLineEdit(QStringLiteral("3"), page);
    txtFieldCount->setObjectName(QStringLiteral("txtFieldCount"));
    txtFieldCount->setMaximumWidth(50);
    // The event filter refuses non-digit keys typed into this box.
    txtFieldCount->installEventFilter(this);
    cmdCountUp = new QToolButton(page);
    cmdCountDown = new QToolButton(page);
    cmdCountUp->setArrowType(Qt::UpArrow);
    cmdCountDown->setArrowType(Qt::DownArrow);
    auto* updown = new QVBoxLayout;
    updown->setSpacing(0);
    updown->addWidget(cmdCountUp);
    updown->addWidget(cmdCountDown);
    count->addWidget(txtFieldCount);
    count->addLayout(updown);
    count->addWidget(new QLabel(QStringLiteral("fields"), page));
    count->addStretch();
    v->addLayout(count);
    auto step = [this](int by) {
        // The arrows clamp to 0..kMaxFieldCount: "3" with up gives "4", and "0" with down stays
        // "0". Text that isn't a number reads as 0, and Next later raises any count below 1 to
        // "1".
        const int n = std::clamp(txtFieldCount->text().toInt() + by, 0, kMaxFieldCount);
        txtFieldCount->setText(QString::number(n));
    };
    connect(cmdCountUp, &QToolButton::clicked, this, [step] { step(1); });
    connect(cmdCountDown, &QToolButton::clicked, this, [step] { step(-1); });

    auto* delim = new QHBoxLayout;
    delim->addSpacing(20);
    delim->addWidget(new QLabel(QStringLiteral("Fields are delimited by the following:"), page));
    cmbDelimited = new QComboBox(page);
    cmbDelimited->setObjectName(QStringLiteral("cmbDelimited"));
    // Item indices go through transfer::DelimiterAt and are set from int(f.delimiter), so this
    // order has to follow that delimiter enumeration.
    cmbDelimited->addItems({QStringLiteral("COMMA"), QStringLiteral("TAB"),
                            QStringLiteral("SPACES"), QStringLiteral(";")});
    delim->addWidget(cmbDelimited);
    delim->addStretch();
    v->addLayout(delim);

    auto* enc = new QHBoxLayout;
    enc->addSpacing(20);
    enc->addWidget(new QLabel(QStringLiteral("Character set of the data:"), page));
    cmbEncoding = new QComboBox(page);
    cmbEncoding->setObjectName(QStringLiteral("cmbEncoding"));
    // The first entry carries no encoding name, and its label offers automatic detection. Every
    // other entry carries its own name as data, which Probe and Settings read.
    cmbEncoding->addItem(QStringLiteral("Automatic (UTF-8 or UTF-16)"), QString());
    for (const QString& e : AvailableEncodings()) {
        // UTF-8 is left out because the first entry's label already names it.
        if (e != QLatin1String("UTF-8")) cmbEncoding->addItem(e, e);
    }
    enc->addWidget(cmbEncoding);
    enc->addStretch();
    v->addLayout(enc);

    chkNameInOneField = new QCheckBox(
        QStringLiteral("Recipient name information is contained in one field."), page);
    chkNameInOneField->setObjectName(QStringLiteral("Check1"));
    auto* c1 = new QHBoxLayout;
    c1->addSpacing(20);
    c1->addWidget(chkNameInOneField);
    v->addLayout(c1);
    // clicked fires only on user clicks, not on setChecked, so AutoChoose sets nameBoxClicked_
    // itself when it changes this box. The flag makes the next pass through step 2 refill the
    // match-up lists.
    connect(chkNameInOneField, &QCheckBox::clicked, this, [this] { nameBoxClicked_ = true; });

    chkHeader = new QCheckBox(
        QStringLiteral("The first line holds field names: skip it and match up by its names."),
        page);
    chkHeader->setObjectName(QStringLiteral("chkHeader"));
    auto* hd = new QHBoxLayout;
    hd->addSpacing(20);
    hd->addWidget(chkHeader);
    v->addLayout(hd);
    // A header change also forces a refill, because FillMatchUpLists applies the header's matches
    // only while this box is ticked.
    connect(chkHeader, &QCheckBox::clicked, this, [this] { nameBoxClicked_ = true; });

    v->addSpacing(10);
    v->addWidget(optExtractAddresses);
    lblExtractNote = Note(QStringLiteral("This option will only extract the email addresses from "
                                         "the selected import data source"),
                          page);
    auto* n = new QHBoxLayout;
    n->addSpacing(20);
    n->addWidget(lblExtractNote);
    v->addLayout(n);
    v->addStretch();
    chkNoDuplicateCheck = new QCheckBox(
        QStringLiteral("Do Not check for Duplicates     *This is Not Recommended"), page);
    chkNoDuplicateCheck->setObjectName(QStringLiteral("Check2"));
    v->addWidget(chkNoDuplicateCheck);
    // As on step 1, one radio of the pair catches both changes.
    connect(optDelimited, &QRadioButton::toggled, this, &ImporterWizard::UpdateFormatControls);
}

// Builds one combo per entry of MatchUpFields(), in the same order as cmbMatchUp. Each combo holds
// only "(blank)" until FillMatchUpLists runs.
void ImporterWizard::BuildStep3(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    v->addWidget(Heading(QStringLiteral("Match the layout of the import data with the layout of "
                                        "a Flockpost database:"),
                         page));
    auto* panel = new QWidget;
    auto* form = new QFormLayout(panel);
    for (int i = 0; i < kMatchUpLists; ++i) {
        auto* c = new QComboBox(panel);
        // Index 0 is named Combo1, index 1 Combo2, and so on.
        c->setObjectName(QStringLiteral("Combo%1").arg(i + 1));
        c->addItem(QStringLiteral("(blank)"));
        c->setMinimumWidth(240);
        cmbMatchUp[size_t(i)] = c;
        form->addRow(QString::fromLatin1(MatchUpFields()[size_t(i)].label), c);
    }
    matchPanel = new QScrollArea(page);
    matchPanel->setWidget(panel);
    matchPanel->setWidgetResizable(true);
    matchPanel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    matchPanel->verticalScrollBar()->setSingleStep(10);  // 150 twips
    matchPanel->verticalScrollBar()->setPageStep(20);    // 300 twips
    v->addWidget(matchPanel, 1);
    cmdOpenLayout = new QPushButton(QStringLiteral("Open previously saved Layout"), page);
    cmdSaveLayout = new QPushButton(QStringLiteral("Save Layout"), page);
    auto* row = new QHBoxLayout;
    row->addWidget(cmdOpenLayout);
    row->addStretch();
    row->addWidget(cmdSaveLayout);
    v->addLayout(row);
    connect(cmdOpenLayout, &QPushButton::clicked, this, &ImporterWizard::OpenLayout);
    connect(cmdSaveLayout, &QPushButton::clicked, this, &ImporterWizard::SaveLayout);
}

void ImporterWizard::BuildStep4(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    v->addWidget(
        Heading(QStringLiteral("Choose the filters you wish to use on the Import data:"), page));
    // The editor calls this each time it needs its fields, so they follow the format and name box
    // chosen on step 2 at that moment.
    auto fields = [this] {
        return optExtractAddresses->isChecked()
                   ? transfer::ExclusionImportFilterFields()
                   : transfer::ImportFilterFields(chkNameInOneField->isChecked());
    };
    settings::AppSettings& s = settings::GlobalSettings();
    // The editor reads and stores its last folder in the global settings through the two lambdas.
    filters = new transfer::ui::FilterListEditor(
        transfer::ui::ImportWizardFilterSetup(
            UsedPrompter(), fields, [&s] { return s.LastIFilterDir; },
            [&s](const QString& f) { s.LastIFilterDir = f; }),
        UsedPrompter(), page);
    filters->setObjectName(QStringLiteral("List1"));
    v->addWidget(filters, 1);
    v->addWidget(
        Note(QStringLiteral(
                 "Please note that the filters you have selected will be applied in sequence"),
             page));
}

void ImporterWizard::BuildStep5(QWidget* page) {
    // LoadGroups fills this list; Next will not leave step 5 without a current item.
    auto* v = new QVBoxLayout(page);
    v->addWidget(Heading(QStringLiteral("Select the Destination Group"), page));
    lstGroups = new QListWidget(page);
    lstGroups->setObjectName(QStringLiteral("list4"));
    v->addWidget(lstGroups, 1);
    cmdNewGroup = new QPushButton(QStringLiteral("Create a New Group"), page);
    cmdNewGroup->setObjectName(QStringLiteral("cmdNewGroup"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cmdNewGroup);
    v->addLayout(row);
    connect(cmdNewGroup, &QPushButton::clicked, this, &ImporterWizard::CreateGroup);
}

void ImporterWizard::BuildStep6(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    v->addWidget(Heading(QStringLiteral("Start the Import process"), page));
    v->addWidget(Note(QStringLiteral("Click the Start button to begin the import process or use "
                                     "the Previous button (below) to check all settings and "
                                     "options"),
                      page));
    cmdStart = new QPushButton(QStringLiteral("Start"), page);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cmdStart);
    row->addStretch();
    v->addSpacing(20);
    v->addLayout(row);
    v->addSpacing(20);
    lblDone = Note(QStringLiteral("To Import more Recipient information please use the "
                                  "'Previous' button below and select the options you desire."),
                   page);
    lblDone->setObjectName(QStringLiteral("lblDone"));
    // Start shows lblDone after a run, and Previous hides it again.
    lblDone->hide();
    v->addWidget(lblDone);
    v->addStretch();
    connect(cmdStart, &QPushButton::clicked, this, &ImporterWizard::Start);
}

// --- moving between steps ----------------------------------------------------

int ImporterWizard::Step() const {
    return pages_->currentIndex() + 1;
}

void ImporterWizard::ShowStep(int step, const char* title, const char* explanation) {
    // ShowStep only changes the page and the side texts; Next and Previous manage the buttons'
    // enabled states.
    pages_->setCurrentIndex(step - 1);
    lblTitle->setText(QString::fromLatin1(title));
    lblExplain->setText(QString::fromLatin1(explanation));
}

void ImporterWizard::Next() {
    // Validates the current step and then moves on. A failed check warns, puts the focus on the
    // control at issue and stays on the step.
    switch (Step()) {
        case 1:
            // A file source needs an existing regular file; a clipboard source needs non-empty
            // text at this moment.
            if (optFile->isChecked()) {
                if (!QFileInfo(txtImport->text()).isFile()) {
                    UsedPrompter().Warning(
                        this, QStringLiteral("Please select a valid file to import first."),
                        transfer::ui::MessageCaption());
                    txtImport->setFocus();
                    return;
                }
            } else if (ClipboardText().isEmpty()) {
                WarnEmptyClipboard(UsedPrompter(), this);
                return;
            }
            ShowStep(2, "Import options",
                     "Specify the layout of the Import data which you wish to extract information "
                     "from.");
            cmdPrevious->setEnabled(true);
            // Each pass from step 1 probes the source again, so the guesses may replace format
            // choices made earlier on step 2.
            AutoChoose();
            return;
        case 2:
            // Only delimited data goes to step 3; extraction jumps straight to step 4, and
            // Previous mirrors that skip.
            if (optDelimited->isChecked()) {
                // Example: "0", or text that isn't a number (toInt gives 0), becomes "1"; a count
                // above kMaxFieldCount becomes "200".
                const int n = txtFieldCount->text().toInt();
                if (n < 1) txtFieldCount->setText(QStringLiteral("1"));
                if (n > kMaxFieldCount) txtFieldCount->setText(QStringLiteral("200"));
                ShowStep(3, "Import Field Match Up",
                         "Match Up all the fields with their Flockpost equivalent.");
                // Refilling resets every match-up choice. The lists are therefore rebuilt only
                // when the count differs from the one they were filled for, or when the name or
                // header box has changed since.
                if (txtFieldCount->text() != filledFor_ || nameBoxClicked_) {
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                    matchPanel->hide();
                    FillMatchUpLists();
                    matchPanel->show();
                    QApplication::restoreOverrideCursor();
                }
                // Runs on every pass so that the enabled lists match the name box even when no
                // refill took place.
                UpdateNameLists();
            } else {
                ShowStep(4, "Choose Filters",
                         "Filter out un-wanted addresses from the selected import data.");
            }
            return;
        case 3:
            // Index 0 is "(blank)", so the first list, the email address, must point at a real
            // field.
            if (cmbMatchUp[0]->currentIndex() <= 0) {
                UsedPrompter().Warning(
                    this,
                    QStringLiteral("You must match up the Email Address field in the import "
                                   "file to the Email Address field in the Flockpost "
                                   "database."),
                    transfer::ui::MessageCaption());
                cmbMatchUp[0]->setFocus();
                return;
            }
            ShowStep(4, "Choose Filters",
                     "Filter out un-wanted addresses from the selected import data.");
            return;
        case 4:
            ShowStep(5, "Select Destination", "Select or create the destination group.");
            return;
        case 5:
            // No current item is possible, for example when the catalogue has no groups.
            if (!lstGroups->currentItem()) {
                UsedPrompter().Warning(this,
                                       QStringLiteral("Please select a valid destination Group "
                                                      "for the data to be imported."),
                                       transfer::ui::MessageCaption());
                lstGroups->setFocus();
                return;
            }
            ShowStep(6, "Start Importing",
                     "Import the recipient information from the selected Import data now!");
            // Step 6 is the last step; Previous from here enables Next again.
            cmdNext->setEnabled(false);
            return;
        default:
            return;
    }
}

void ImporterWizard::Previous() {
    // Going back undoes the end-of-run state that Start sets (Close label, done note, disabled
    // Start), so the options can be changed and imported again.
    cmdCancel->setText(QStringLiteral("&Cancel"));
    lblDone->hide();
    cmdStart->setEnabled(true);  // a new run, once the options have been looked at again
    switch (Step()) {
        case 2:
            ShowStep(
                1, "Input Selection",
                "Select the data source which you wish to extract recipient information from.");
            cmdPrevious->setEnabled(false);
            break;
        case 3:
            ShowStep(2, "Import options",
                     "Specify the layout of the data which you wish to extract information from.");
            break;
        case 4:
            // Step 4 was reached straight from step 2 when addresses are only extracted.
            if (optExtractAddresses->isChecked())
                ShowStep(
                    2, "Import options",
                    "Specify the layout of the data which you wish to extract information from.");
            else
                ShowStep(3, "Import Field Match Up",
                         "Match Up all the fields with the Flockpost equivalent.");
            break;
        case 5:
            ShowStep(4, "Choose Filters",
                     "Filter out un-wanted addresses from the selected import data.");
            break;
        case 6:
            ShowStep(5, "Select Destination", "Select or create the destination group.");
            cmdNext->setEnabled(true);
            break;
        default:
            break;
    }
}

// --- source and format ---------------------------------------------------------

void ImporterWizard::UpdateSourceControls() {
    const bool file = optFile->isChecked();
    lblImport->setEnabled(file);
    txtImport->setEnabled(file);
    cmdSelect->setEnabled(file);
}

void ImporterWizard::UpdateFormatControls() {
    lblExtractNote->setEnabled(optExtractAddresses->isChecked());
}

void ImporterWizard::SelectFile() {
    // The dialog starts in the last import folder. Choosing a file remembers its folder, and
    // cancelling changes nothing.
    settings::AppSettings& s = settings::GlobalSettings();
    const QString path =
        UsedPrompter().OpenFileName(this, QStringLiteral("Select input file to import data from"),
                                    s.LastImportDir, QStringLiteral("All files (*)"));
    if (path.isEmpty()) return;
    txtImport->setText(path);
    s.LastImportDir = FolderOf(path);
}

ProbeLine ImporterWizard::Probe() const {
    // Reads a sample line from the chosen source, which AutoChoose and FillMatchUpLists both base
    // their guesses on. Only a file probe is given the chosen character set.
    const QString encoding = cmbEncoding->currentData().toString();
    return optFile->isChecked() ? ProbeFile(txtImport->text(), encoding)
                                : ProbeText(ClipboardText());
}

void ImporterWizard::AutoChoose() {
    // Sets the format radio from ChooseFormat. The count and delimiter are replaced only when the
    // guess reports a change; otherwise the user's entries stay.
    const ProbeLine p = Probe();
    const FormatChoice f = ChooseFormat(p);
    (f.delimited ? optDelimited : optExtractAddresses)->setChecked(true);
    if (f.changed) {
        txtFieldCount->setText(QString::number(f.fieldCount));
        cmbDelimited->setCurrentIndex(int(f.delimiter));
    }
    // The header check reads the delimiter combo after it may have been set above, so these steps
    // must stay in this order.
    const HeaderRow h = DetectHeader(
        p, transfer::DelimiterChar(transfer::DelimiterAt(cmbDelimited->currentIndex())));
    chkHeader->setChecked(h.present && !h.oneColumn);
    // A single column of addresses under its name: every address is taken.
    if (h.oneColumn) optExtractAddresses->setChecked(true);
    if (h.present && !h.oneColumn) {
        // Ticks the name box when the header matched the full-name list and left entries 3 and 5
        // unmatched. A change is flagged so the next pass through step 2 refills the lists.
        const bool fullNameOnly =
            h.matchUp[kFullNameList] != 0 && h.matchUp[3] == 0 && h.matchUp[5] == 0;
        if (fullNameOnly != chkNameInOneField->isChecked()) {
            chkNameInOneField->setChecked(fullNameOnly);
            nameBoxClicked_ = true;
        }
    }
    UpdateFormatControls();
}

void ImporterWizard::FillMatchUpLists() {
    // Every list gets the same entries: "(blank)" at index 0, then one entry per field 1..n built
    // from the probed line. A combo index therefore equals a field number; n = 3 gives indices
    // 0..3.
    const ProbeLine p = Probe();
    const char d = transfer::DelimiterChar(transfer::DelimiterAt(cmbDelimited->currentIndex()));
    // Clamped to 1..kMaxFieldCount, so an empty box still gives one field.
    const int n = std::clamp(txtFieldCount->text().toInt(), 1, kMaxFieldCount);
    QStringList entries{QStringLiteral("(blank)")};
    for (int i = 1; i <= n; ++i) entries << MatchUpEntry(i, ReturnField(p, d, i));
    for (QComboBox* c : cmbMatchUp) {
        c->clear();
        c->addItems(entries);
        c->setCurrentIndex(0);
    }
    // The email list is preselected at the index FindAddress returns for the probed line.
    cmbMatchUp[0]->setCurrentIndex(FindAddress(p, d));
    if (chkHeader->isChecked()) {
        const HeaderRow h = DetectHeader(p, d);
        // Header matches outside 1..n are ignored, so those lists stay at "(blank)".
        for (int i = 0; i < kMatchUpLists; ++i) {
            const int field = h.matchUp[size_t(i)];
            if (field > 0 && field <= n) cmbMatchUp[size_t(i)]->setCurrentIndex(field);
        }
    }
    // Records what the lists were built for; Next and OpenLayout compare against it to avoid
    // needless refills.
    filledFor_ = txtFieldCount->text();
    nameBoxClicked_ = false;
}

void ImporterWizard::UpdateNameLists() {
    // List 1 is used when the name is in one field, lists 2 to 5 when it is split. The other side
    // is disabled but keeps its choice, and Settings still reads every list.
    const bool one = chkNameInOneField->isChecked();
    cmbMatchUp[1]->setEnabled(one);
    for (int i = 2; i <= 5; ++i) cmbMatchUp[size_t(i)]->setEnabled(!one);
}

bool ImporterWizard::eventFilter(QObject* watched, QEvent* event) {
    // Only keys typed into txtFieldCount are checked. Digits, Backspace, keys that produce no
    // text, Tab, Backtab, Return and Enter pass through; any other key is swallowed with a beep
    // and a warning.
    if (watched == txtFieldCount && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const QString t = k->text();
        // A digit is a single character '0'..'9': "7" passes, while "a" or "-" is refused.
        const bool digit = t.size() == 1 && t[0] >= QLatin1Char('0') && t[0] <= QLatin1Char('9');
        if (k->key() == Qt::Key_Backspace || digit || t.isEmpty() || k->key() == Qt::Key_Tab ||
            k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            return false;
        QApplication::beep();
        UsedPrompter().Warning(this, QString::fromLatin1(kNumbersOnly),
                               transfer::ui::MessageCaption());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// --- layouts -------------------------------------------------------------------

void ImporterWizard::SaveLayout() {
    // Saves the match-up choices as combo indices together with the count text, so a layout
    // matches lists filled for that count.
    settings::AppSettings& s = settings::GlobalSettings();
    QString path =
        UsedPrompter().SaveFileName(this, QStringLiteral("Save Layout"), s.LastILayoutDir,
                                    QStringLiteral("Flockpost Import Layouts (*.gil)"));
    if (path.isEmpty()) return;
    // A name typed without an extension gets ".gil"; for example, "mine" becomes "mine.gil".
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".gil");
    const QFileInfo info(path);
    // An existing read-only file is refused before writing; a new file passes because it doesn't
    // exist yet.
    if (info.exists() && !info.isWritable()) {
        UsedPrompter().Warning(
            this, QStringLiteral("This file is read-only and can't be replaced:\r\n") + path,
            transfer::ui::MessageCaption());
        return;
    }
    // Entries beyond kMatchUpLists stay 0.
    std::array<int, kLayoutLists> positions{};
    for (int i = 0; i < kMatchUpLists; ++i)
        positions[size_t(i)] = cmbMatchUp[size_t(i)]->currentIndex();
    QString error;
    if (!WriteLayoutFile(path, txtFieldCount->text(), positions, &error)) {
        UsedPrompter().Error(this, QStringLiteral("Save Layout: ") + error,
                             transfer::ui::MessageCaption());
        return;
    }
    // The folder is remembered only after a successful write.
    s.LastILayoutDir = FolderOf(path);
    UsedPrompter().Information(this, QStringLiteral("Import Layout List saved to \r\n") + path,
                               transfer::ui::MessageCaption());
}

void ImporterWizard::OpenLayout() {
    settings::AppSettings& s = settings::GlobalSettings();
    QString path;
    // Keeps asking until the user picks an existing file or cancels.
    for (;;) {
        path = UsedPrompter().OpenFileName(this, QStringLiteral("Select an existing Import Layout"),
                                           s.LastILayoutDir,
                                           QStringLiteral("Flockpost Filter lists (*.gil)"));
        if (path.isEmpty()) return;
        if (QFileInfo(path).isFile()) break;
        UsedPrompter().Warning(this, QStringLiteral("Please select a valid Filter list!"),
                               transfer::ui::MessageCaption());
    }
    s.LastILayoutDir = FolderOf(path);
    ParsedLayout layout;
    QString error;
    const QString invalid = QStringLiteral("This is an Invalid Import Layout List.");
    // A layout that can't be read, or has no positive field count, is rejected before any control
    // changes.
    if (!ReadLayoutFile(path, &layout, &error) || layout.fieldCount <= 0) {
        UsedPrompter().Error(this, invalid, transfer::ui::MessageCaption());
        return;
    }
    // A different count needs the user's confirmation; on yes, the count box takes the layout's
    // count.
    if (layout.fieldCount != txtFieldCount->text().toInt()) {
        if (!UsedPrompter().Question(
                this,
                QStringLiteral("This Import layout file contains a different number of "
                               "fields to that which you have currently selected\r\n\r\nAre "
                               "you sure you wish to use this layout file?"),
                transfer::ui::MessageCaption()))
            return;
        txtFieldCount->setText(QString::number(layout.fieldCount));
    }
    if (!layout.hasT2) {
        UsedPrompter().Error(this, invalid, transfer::ui::MessageCaption());
        return;
    }
    // The lists are refilled for the layout's count, so every position it
    // names can be chosen.
    if (txtFieldCount->text() != filledFor_) FillMatchUpLists();
    // Positions outside a list's range are skipped, leaving that list's choice as it was.
    for (size_t i = 0; i < layout.positions.size(); ++i) {
        const int p = layout.positions[i];
        if (p >= 0 && p < cmbMatchUp[i]->count()) cmbMatchUp[i]->setCurrentIndex(p);
    }
}

// --- destination -----------------------------------------------------------------

void ImporterWizard::LoadGroups(const QString& select) {
    // Reloads the catalogue's groups. With no groups nothing is selected; otherwise the exact
    // match for `select` is chosen, or row 0 when there is none.
    lstGroups->clear();
    lstGroups->addItems(groups::CatalogueGroups(folder_));
    if (lstGroups->count() == 0) return;
    const QList<QListWidgetItem*> found = lstGroups->findItems(select, Qt::MatchExactly);
    if (!select.isEmpty() && !found.isEmpty()) {
        lstGroups->setCurrentItem(found.first());
    } else {
        lstGroups->setCurrentRow(0);
    }
}

void ImporterWizard::CreateGroup() {
    // The dialog runs through runDialog_, so a replaced runner can answer it without blocking.
    groups::ui::GroupDialog dialog(folder_, groups::GroupDialogMode::Add, {}, nullptr, this);
    dialog.setWindowTitle(QStringLiteral("Add New Group"));
    const int result = runDialog_(dialog);
    const groups::GroupChange& change = dialog.Change();
    // Nothing changes when the dialog was not accepted, reported a cancel or gave no new path.
    if (result != QDialog::Accepted || change.cancelled || change.newPath.isEmpty()) return;
    QStringList rows;
    for (int i = 0; i < lstGroups->count(); ++i) rows << lstGroups->item(i)->text();
    // The current rows go along with the change, and every message that comes back is shown as an
    // error.
    const groups::Outcome o = groups::ApplyGroupChange(folder_, rows, change);
    for (const groups::Message& m : o.messages) {
        QString text = m.text;
        // Example: "UpdateGroupList: x" becomes "IMPORTUpdateGroupList: x"; 17 is the length of
        // the replaced prefix.
        if (text.startsWith(QLatin1String("UpdateGroupList: ")))
            text = QStringLiteral("IMPORTUpdateGroupList: ") + text.mid(17);
        UsedPrompter().Error(this, text, transfer::ui::MessageCaption());
    }
    // Reloading with no name selects row 0, which the next line replaces with the last row.
    LoadGroups(QString());
    lstGroups->setCurrentRow(lstGroups->count() - 1);
}

// --- the run -----------------------------------------------------------------------

ImportSettings ImporterWizard::Settings() const {
    // Reads every control, whichever step is shown; Start calls this once, so the run works from a
    // fixed copy.
    ImportSettings s;
    s.source = optClipboard->isChecked() ? ImportSettings::Source::Clipboard
                                         : ImportSettings::Source::File;
    s.filePath = txtImport->text();
    // Clipboard text is captured here, so the run imports what is on the clipboard when Start is
    // pressed, not what was probed at step 1.
    if (s.source == ImportSettings::Source::Clipboard) s.clipboardText = ClipboardText();
    s.encoding = cmbEncoding->currentData().toString();
    s.delimited = optDelimited->isChecked();
    // Clamped as in FillMatchUpLists, so a blank count still runs with one field.
    s.fieldCount = std::clamp(txtFieldCount->text().toInt(), 1, kMaxFieldCount);
    s.delimiter = transfer::DelimiterAt(cmbDelimited->currentIndex());
    for (int i = 0; i < kMatchUpLists; ++i)
        s.matchUp[size_t(i)] = MatchUpFieldNumber(cmbMatchUp[size_t(i)]->currentText());
    // The first line is skipped as a header only for delimited data.
    s.firstLineIsHeader = s.delimited && chkHeader->isChecked();
    s.checkDuplicates = !chkNoDuplicateCheck->isChecked();
    s.filters = filters->List().Rules();
    // The group stays empty when no list item is current.
    if (lstGroups->currentItem()) s.group = lstGroups->currentItem()->text();
    return s;
}

void ImporterWizard::Start() {
    const ImportSettings s = Settings();
    RunWindow::Captions c;
    c.source = s.source == ImportSettings::Source::Clipboard ? QStringLiteral("From Clipboard")
                                                             : s.filePath;
    c.destination = s.group;
    // Extraction shows fixed captions instead: one field and no delimiter.
    if (s.delimited) {
        c.type = QStringLiteral("Type: Delimited");
        c.fields = QStringLiteral("Fields: ") + QString::number(s.fieldCount);
        c.delimiter = QStringLiteral("Delimiter: ") + transfer::DelimiterName(s.delimiter);
    } else {
        c.type = QStringLiteral("Type:");
        c.fields = QStringLiteral("Fields: 1");
        c.delimiter = QStringLiteral("Delimiter: none");
    }
    RunWindow window(c, UsedPrompter(), this);
    // The run is created inside the run callback, with the window as its observer. The stop and
    // close-at-once callbacks can be called before that happens, so they check it for null.
    std::unique_ptr<ImportRun> run;
    window.SetRun(
        [&](ImportObserver& observer) {
            run = std::make_unique<ImportRun>(s, folder_, observer);
            return run->Run();
        },
        [&] {
            if (run) run->RequestStop();
        },
        [&] { return run && run->CloseWindow(); });
    // After the run, and only when illegal lines were counted, the user is asked about opening the
    // review file. A failed open is reported over the run window.
    window.SetAfterRun([&](RunWindow& w) {
        if (!run || run->Counters().illegal <= 0) return;
        if (!UsedPrompter().Question(&w, ReviewQuestion(), transfer::ui::MessageCaption())) return;
        if (!openDocument_(run->ReviewPath()))
            UsedPrompter().Warning(&w, EditorFailedMessage(run->ReviewPath()),
                                   transfer::ui::MessageCaption());
    });
    // The callbacks hold s and run by reference, so they are valid only while Start runs; the
    // default exec blocks until the run window is closed.
    runDialog_(window);
    // The run is over: a second click would import the same data again.
    cmdStart->setEnabled(false);
    // Previous undoes this relabelling, the done note and the disabled Start.
    cmdCancel->setText(QStringLiteral("&Close"));
    lblDone->show();
    cmdCancel->setFocus();
}

}  // namespace transfer::importer::ui
