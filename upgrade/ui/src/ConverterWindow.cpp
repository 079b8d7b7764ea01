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
        : window_(window), prompter_(prompter), status_(status), counter_(counter) {}
    void Show(const groups::Message& m) override { groups::ui::Show(prompter_, window_, m); }
    bool AskYesNo(const QString& question) override {
        return prompter_.Ask(window_, QMessageBox::Question, question,
                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    void Progress(const QString& status, int count) override {
        status_->setText(status);
        counter_->setText(QString::number(count));
        status_->repaint();
        counter_->repaint();
    }

  private:
    QWidget* window_;
    core::ui::Prompter& prompter_;
    QLabel* status_;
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
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("lstGroups"));
    list_->setStyleSheet(QStringLiteral("QListWidget { color: #00ff00; background: black; }"));
    exclusion_ = new QCheckBox(QStringLiteral("Convert the Exclusion List"));
    exclusion_->setChecked(true);
    status_ = new QLabel(QStringLiteral("Press Update to Begin"));
    counter_ = new QLabel(QStringLiteral("0"));
    update_ = new QPushButton(QStringLiteral("Update"));
    close_ = new QPushButton(QStringLiteral("Close"));

    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of Recipients updated:")));
    countRow->addWidget(counter_);
    countRow->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(update_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(list_, 1);
    layout->addWidget(exclusion_);
    layout->addWidget(status_);
    layout->addLayout(countRow);
    layout->addLayout(buttons);
    resize(460, 380);

    groups_ = FindOldGroups(folder_);
    for (const OldGroup& g : groups_) list_->addItem(g.name);
    if (!FindOldExclusionList(folder_).isEmpty() && ExclusionTableExists(folder_)) {
        exclusion_->setChecked(false);
        exclusion_->setEnabled(false);
    }

    update_->setFocus();  // Enter starts the conversion
    connect(update_, &QPushButton::clicked, this, [this] { Update(); });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
}

void ConverterWindow::Update(const QDate& today) {
    update_->setEnabled(false);
    close_->setEnabled(false);
    WindowHost host(this, groups::ui::PrompterOr(prompter_), status_, counter_);
    UpdateOptions options;
    options.unattended = unattended_;
    options.convertExclusion = exclusion_->isChecked();
    RunUpdate(folder_, groups_, options, today, host);
    update_->setEnabled(true);
    close_->setEnabled(true);
    if (unattended_) close();
}

}  // namespace upgrade::ui
