// The Send Results window ("Send Results & Log Files"): the group, its size,
// how the run ended, the counters and the five logs with "View" and
// "Save As".
#pragma once

#include <QDialog>
#include <functional>

#include "sendrun/ui/SendingWindow.h"

class QListWidget;
class QLabel;

namespace sendrun::ui {

class SendResultsWindow : public QDialog {
    Q_OBJECT
  public:
    explicit SendResultsWindow(const ResultsInfo& info, QWidget* parent = nullptr);

    // The file a "Save As" writes to; the default asks with a save dialog.
    // An empty answer means cancelled.
    void setSaveChooser(std::function<QString(const QString& proposedName)> chooser) {
        chooseSave_ = std::move(chooser);
    }

    QString statusText() const;
    QListWidget* logList() const { return logs_; }
    // The path of the log selected in the list.
    QString SelectedLogPath() const;
    void View();
    void SaveAs();

  private:
    ResultsInfo info_;
    QLabel* status_ = nullptr;
    QListWidget* logs_ = nullptr;
    std::function<QString(const QString&)> chooseSave_;
};

}  // namespace sendrun::ui
