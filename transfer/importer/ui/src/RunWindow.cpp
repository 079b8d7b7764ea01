/*
 * Shows the progress of one import run in a modal dialog and lets the user stop it. The
 * constructor builds captions, a progress bar, four counters and one button. SetRun stores the
 * run, stop and close-at-once callbacks. RunJob calls the run with this window as its
 * ImportObserver and keeps the result. While the run works, Pump stores the latest counters and
 * now and then repaints them and handles events, so a click on Stop reaches OnButton. JobEnded
 * shows the stored counters and either accepts at once or turns the button into Close.
 */
#include "transfer/importer/ui/RunWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ui/Prompter.h"
#include "transfer/ui/MessageCaption.h"

namespace transfer::importer::ui {

namespace {
// The bar works in 32-bit steps; large files are scaled down.
int Scaled(qint64 v, qint64 max) {
    // Above a million the value is mapped onto 0..1000000, so maximum 5000000 and value 2500000
    // give 500000. A maximum of 1000000 or less is passed through unchanged.
    return max > 1000000 ? int(v * 1000000 / max) : int(v);
}
}  // namespace

RunWindow::RunWindow(const Captions& c, core::ui::Prompter& prompter, QWidget* parent)
    : RunDialog(parent), prompter_(prompter) {
    setObjectName(QStringLiteral("frmImportProgress"));
    setWindowTitle(QStringLiteral("Import Progress"));
    // No close box: the run ends by Stop, the window by Close.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    auto* grid = new QGridLayout;
    // Makes a right-aligned caption label for the left column of the grid.
    auto caption = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    lblSource = new QLabel(c.source, this);
    lblSource->setObjectName(QStringLiteral("lblSource"));
    lblSource->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDestination = new QLabel(c.destination, this);
    lblDestination->setObjectName(QStringLiteral("lblDestination"));
    progress = new QProgressBar(this);
    progress->setTextVisible(false);
    grid->addWidget(caption(QStringLiteral("Importing:")), 0, 0);
    grid->addWidget(lblSource, 0, 1);
    grid->addWidget(caption(QStringLiteral("To:")), 1, 0);
    grid->addWidget(lblDestination, 1, 1);
    grid->addWidget(caption(QStringLiteral("Progress:")), 2, 0);
    grid->addWidget(progress, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* info = new QHBoxLayout;
    lblType = new QLabel(c.type, this);
    lblFields = new QLabel(c.fields, this);
    lblDelimiter = new QLabel(c.delimiter, this);
    // All three labels show when either the type or the fields caption has text; a delimiter
    // caption alone shows none of them.
    for (QLabel* l : {lblType, lblFields, lblDelimiter}) {
        info->addWidget(l);
        l->setVisible(!c.type.isEmpty() || !c.fields.isEmpty());
    }
    info->addStretch();

    lblStatus = new QLabel(QStringLiteral("loading..."), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setFrameShape(QFrame::StyledPanel);

    auto* counters = new QGridLayout;
    // Puts the caption in column col*2 and the value, starting at "0", in column col*2+1, with one
    // tooltip on both. It returns the caption so the Duplicates caption can be kept for
    // DuplicatesOff.
    auto counter = [&](int col, const QString& text, const QString& tip, QLabel*& value) {
        auto* cap = new QLabel(text, this);
        value = new QLabel(QStringLiteral("0"), this);
        value->setMinimumWidth(70);
        cap->setToolTip(tip);
        value->setToolTip(tip);
        counters->addWidget(cap, 0, col * 2);
        counters->addWidget(value, 0, col * 2 + 1);
        return cap;
    };
    counter(0, QStringLiteral("Added:"), QStringLiteral("Legitimate Email Addresses"), lblAdded);
    lblDuplicatesCaption = counter(1, QStringLiteral("Duplicates:"),
                                   QStringLiteral("Duplicate Email Addresses"), lblDuplicates);
    counter(2, QStringLiteral("Ignored:"), QStringLiteral("Filtered Email Addresses"), lblIgnored);
    counter(3, QStringLiteral("Illegal:"), QStringLiteral("Illegal Email Addresses"), lblIllegal);
    lblAdded->setObjectName(QStringLiteral("lblAdded"));
    lblIllegal->setObjectName(QStringLiteral("lblIllegal"));

    cmdStop = new QPushButton(QStringLiteral("&Stop"), this);
    cmdStop->setObjectName(QStringLiteral("cmdStop"));
    connect(cmdStop, &QPushButton::clicked, this, &RunWindow::OnButton);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdStop);

    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(info);
    v->addWidget(lblStatus);
    v->addLayout(counters);
    v->addLayout(buttons);
    resize(520, 220);
}

void RunWindow::SetRun(std::function<RunEnd(ImportObserver&)> run, std::function<void()> stop,
                       std::function<bool()> closeAtOnce) {
    run_ = std::move(run);
    stop_ = std::move(stop);
    closeAtOnce_ = std::move(closeAtOnce);
}

void RunWindow::RunJob() {
    // end_ is kept for the status text that JobEnded shows.
    end_ = run_(*this);
}

void RunWindow::JobEnded() {
    // Pump may have skipped the last update inside its 40 ms gap, so the counters it stored are
    // shown here.
    ShowCounters(last_, lastValue_, lastMax_);
    // Without a closeAtOnce_ callback, or when it returns false, the window stays open and shows
    // how the run ended.
    if (closeAtOnce_ && closeAtOnce_()) {
        accept();
        return;
    }
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    lblStatus->setText(RunEndText(end_));
    if (after_) after_(*this);
    // From here on the same button closes the window, because OnButton accepts once Finished() is
    // true.
    cmdStop->setText(QStringLiteral("&Close"));
    cmdStop->setEnabled(true);
    cmdStop->setFocus();
}

void RunWindow::OnButton() {
    if (Finished()) {
        accept();
        return;
    }
    // stop_ may be empty; the button is disabled and the status changed either way.
    if (stop_) stop_();
    // A disabled button also makes Status drop new texts until the run finishes, so "Stopping
    // Import ..." stays visible.
    cmdStop->setEnabled(false);
    lblStatus->setText(QStringLiteral("Stopping Import ..."));
}

void RunWindow::Status(const QString& text) {
    if (cmdStop->isEnabled() || Finished()) lblStatus->setText(text);
}

void RunWindow::Message(MessageIcon icon, const QString& text) {
    switch (icon) {
        case MessageIcon::Error:
            prompter_.Error(this, text, transfer::ui::MessageCaption());
            break;
        case MessageIcon::Warning:
            prompter_.Warning(this, text, transfer::ui::MessageCaption());
            break;
        case MessageIcon::Information:
            prompter_.Information(this, text, transfer::ui::MessageCaption());
            break;
    }
}

void RunWindow::DuplicatesOff() {
    lblDuplicates->setEnabled(false);
    lblDuplicatesCaption->setEnabled(false);
}

void RunWindow::ShowCounters(const ImportCounters& c, qint64 value, qint64 maximum) {
    lblAdded->setText(QString::number(c.added));
    lblDuplicates->setText(QString::number(c.duplicates));
    lblIgnored->setText(QString::number(c.ignored));
    lblIllegal->setText(QString::number(c.illegal));
    // The maximum is kept at 1 or more, because a bar whose minimum and maximum are both 0 shows a
    // busy indicator. The value is clamped to the maximum.
    progress->setMaximum(std::max(1, Scaled(maximum, maximum)));
    progress->setValue(std::min(Scaled(value, maximum), progress->maximum()));
}

void RunWindow::Pump(const ImportCounters& c, qint64 value, qint64 maximum) {
    // Events run at most every 40 ms: Stop stays responsive without slowing
    // a run of a million lines.
    last_ = c;
    lastValue_ = value;
    lastMax_ = maximum;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With pumps at 1000 ms and 1030 ms, the second only stores its values; one at 1045 ms
    // repaints.
    if (now - lastPump_ < 40) return;
    lastPump_ = now;
    ShowCounters(c, value, maximum);
    // Lets Qt deliver the Stop click and repaint the labels from inside the running import.
    QApplication::processEvents();
}

}  // namespace transfer::importer::ui
