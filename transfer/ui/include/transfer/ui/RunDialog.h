// The window of an import or export run: it starts the run once it is shown
// and stays open until the run has ended.
#pragma once

#include <QDialog>

namespace transfer::ui {

class RunDialog : public QDialog {
  public:
    using QDialog::QDialog;

    // Runs the job now, once (later calls do nothing); the window calls it
    // as soon as it is shown. Tests and screenshot tools call it directly.
    void RunNow();
    // True once the job has ended.
    bool Finished() const { return finished_; }

  protected:
    // Whether there is a job to run (RunNow does nothing without one).
    virtual bool HasJob() const { return true; }
    // The job itself; it pumps the window's events while it works.
    virtual void RunJob() = 0;
    // After the job: shows how it ended and turns Stop into Close.
    virtual void JobEnded() = 0;

    void showEvent(QShowEvent* e) override;
    // Closing and Escape are refused while the job runs: Stop is the only
    // way to end it early.
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace transfer::ui
