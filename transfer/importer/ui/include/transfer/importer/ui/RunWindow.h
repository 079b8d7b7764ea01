// The run windows of the import: "Import Progress" for the import wizard
// (frmImportProgress) and for the exclusion list's import (frmEIProgress).
// No close box; one button, "&Stop" while the run goes and "&Close" after it.
#pragma once

#include <QDialog>
#include <functional>

#include "transfer/importer/ImportRun.h"
#include "transfer/importer/ui/DialogRunner.h"
#include "transfer/ui/RunDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace core::ui {
class Prompter;
}

namespace transfer::importer::ui {

class RunWindow : public transfer::ui::RunDialog, private ImportObserver {
    Q_OBJECT
  public:
    // The labels of the window: source, destination and (import only) the
    // type, fields and delimiter lines.
    struct Captions {
        QString source;
        QString destination;
        QString type, fields, delimiter;  // empty: the lines are hidden
    };
    // `run` does the work with this window as its observer; `stop` asks it to
    // stop. `after` runs once the run has ended (the review question).
    RunWindow(const Captions& captions, core::ui::Prompter& prompter, QWidget* parent = nullptr);

    void SetRun(std::function<RunEnd(ImportObserver&)> run, std::function<void()> stop,
                std::function<bool()> closeAtOnce = {});
    void SetAfterRun(std::function<void(RunWindow&)> after) { after_ = std::move(after); }

    RunEnd End() const { return end_; }

    QLabel* lblSource = nullptr;
    QLabel* lblDestination = nullptr;
    QLabel* lblType = nullptr;
    QLabel* lblFields = nullptr;
    QLabel* lblDelimiter = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblAdded = nullptr;
    QLabel* lblDuplicates = nullptr;
    QLabel* lblDuplicatesCaption = nullptr;
    QLabel* lblIgnored = nullptr;
    QLabel* lblIllegal = nullptr;
    QPushButton* cmdStop = nullptr;

  private:
    bool HasJob() const override { return bool(run_); }
    void RunJob() override;
    void JobEnded() override;
    void Status(const QString& text) override;
    void Message(MessageIcon icon, const QString& text) override;
    void DuplicatesOff() override;
    void Pump(const ImportCounters& c, qint64 value, qint64 maximum) override;
    void ShowCounters(const ImportCounters& c, qint64 value, qint64 maximum);
    void OnButton();

    std::function<RunEnd(ImportObserver&)> run_;
    std::function<void()> stop_;
    std::function<bool()> closeAtOnce_;
    std::function<void(RunWindow&)> after_;
    RunEnd end_ = RunEnd::Completed;
    qint64 lastPump_ = 0;
    core::ui::Prompter& prompter_;
    ImportCounters last_;
    qint64 lastValue_ = 0, lastMax_ = 0;

  public:
    const ImportCounters& Counters() const { return last_; }
};

}  // namespace transfer::importer::ui
