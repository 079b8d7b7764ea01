#include "transfer/ui/RunDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>

namespace transfer::ui {

void RunDialog::RunNow() {
    if (started_ || !HasJob()) return;
    started_ = true;
    RunJob();
    finished_ = true;
    JobEnded();
}

void RunDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!started_) QTimer::singleShot(0, this, &RunDialog::RunNow);
}

void RunDialog::closeEvent(QCloseEvent* e) {
    if (!finished_)
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void RunDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && !finished_) return;
    QDialog::keyPressEvent(e);
}

}  // namespace transfer::ui
