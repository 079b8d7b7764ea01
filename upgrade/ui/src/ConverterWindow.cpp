/*
 * Builds the converter's window and runs a conversion from it. The constructor finds the old
 * groups once, lists them and sets the exclusion tick box; Update passes that stored list, the
 * box's state and the mode to RunUpdate. A WindowHost that exists only during that call routes the
 * run's messages and questions to the prompter and its progress to the status line and counter.
 * Both buttons are off while the run lasts, and in unattended mode the window closes afterwards.
 */
#include "upgrade/ui/ConverterWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/Prompter.h"
#include "groups/ui/Show.h"
#include "upgrade/Update.h"

namespace upgrade::ui {
namespace {

// The run's reports, shown in the window as they come.
class WindowHost : public UpdateHost {
  public:
    WindowHost(QWidget* window, core::ui::Prompter& prompter, QLabel* status, QLabel* counter)
        : window_(window), prompter_(prompter), statusLine_(status), counter_(counter) {}
    void Show(const groups::Message& m) override { groups::ui::Show(prompter_, window_, m); }
    // Only an explicit Yes counts; any other reply from the prompter is taken as No.
    bool AskYesNo(const QString& question) override {
        return prompter_.Ask(window_, QMessageBox::Question, question,
                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    void Progress(const QString& status, int count) override {
        statusLine_->setText(status);
        counter_->setText(QString::number(count));
        // The run executes synchronously on the GUI thread, so setText alone would not show until
        // it ended; repaint draws the labels at once.
        statusLine_->repaint();
        counter_->repaint();
    }

  private:
    QWidget* window_;
    core::ui::Prompter& prompter_;
    QLabel* statusLine_;
    QLabel* counter_;
};

}  // namespace

ConverterWindow::ConverterWindow(const QString& folder, bool unattended,
                                 core::ui::Prompter* prompter, QWidget* parent)
    : QWidget(parent), folder_(folder), unattended_(unattended), prompter_(prompter) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("flockupgrade"));

    auto* explanation = new QLabel(QStringLiteral(
        "The following Groups will be updated from v1.* (same as v2.*) format to v3. For this "
        "utility to work you must install Emberwing Flockpost v3.0 into the same directory as the "
        "existing older version."));
    explanation->setWordWrap(true);
    groupList_ = new QListWidget;
    groupList_->setObjectName(QStringLiteral("lstGroups"));
    groupList_->setStyleSheet(QStringLiteral("QListWidget { color: #00ff00; background: black; }"));
    exclusionBox_ = new QCheckBox(QStringLiteral("Convert the Exclusion List"));
    exclusionBox_->setChecked(true);
    statusLine_ = new QLabel(QStringLiteral("Press Update to Begin"));
    counter_ = new QLabel(QStringLiteral("0"));
    updateButton_ = new QPushButton(QStringLiteral("Update"));
    closeButton_ = new QPushButton(QStringLiteral("Close"));

    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of Recipients updated:")));
    countRow->addWidget(counter_);
    countRow->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(updateButton_);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(groupList_, 1);
    layout->addWidget(exclusionBox_);
    layout->addWidget(statusLine_);
    layout->addLayout(countRow);
    layout->addLayout(buttons);
    resize(460, 380);

    groups_ = FindOldGroups(folder_);
    for (const OldGroup& g : groups_) groupList_->addItem(g.name);
    // Only the pair disables the box: with just the table, or just the old list, it stays ticked.
    if (!FindOldExclusionList(folder_).isEmpty() && ExclusionTableExists(folder_)) {
        exclusionBox_->setChecked(false);
        exclusionBox_->setEnabled(false);
    }

    updateButton_->setFocus();  // Enter starts the conversion
    // The lambda calls Update with its default date, today; clicked's bool argument cannot be
    // passed as a date.
    connect(updateButton_, &QPushButton::clicked, this, [this] { Update(); });
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
}

void ConverterWindow::Update(const QDate& today) {
    updateButton_->setEnabled(false);
    closeButton_->setEnabled(false);
    // Uses the given prompter, or the process-wide one when the window was given null.
    WindowHost host(this, groups::ui::PrompterOr(prompter_), statusLine_, counter_);
    UpdateOptions options;
    options.unattended = unattended_;
    options.convertExclusion = exclusionBox_->isChecked();
    // Converts the groups found at construction; files added since are not picked up by this
    // window.
    RunUpdate(folder_, groups_, options, today, host);
    updateButton_->setEnabled(true);
    closeButton_->setEnabled(true);
    // Closing happens after the buttons are re-enabled; attended mode leaves the window open so
    // Update can be pressed again.
    if (unattended_) close();
}

}  // namespace upgrade::ui
