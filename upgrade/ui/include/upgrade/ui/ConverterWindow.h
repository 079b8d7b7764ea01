// The converter's window: the explanation, the old groups found, the tick box
// for the exclusion list, the status line and counter, Update and Close.
// Thin: Update runs upgrade::RunUpdate and shows what it reports.
#pragma once

#include <QDate>
#include <QList>
#include <QWidget>

#include "upgrade/Conversion.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
namespace core::ui {
class Prompter;
}

namespace upgrade::ui {

class ConverterWindow : public QWidget {
    Q_OBJECT
  public:
    // Lists the old groups of `folder` and sets the exclusion tick box: ticked;
    // unticked and disabled when "Exclusion List.gdb" exists beside
    // "rlist.fkr". `prompter` (not owned) shows the messages; null for the
    // process-wide one.
    ConverterWindow(const QString& folder, bool unattended, core::ui::Prompter* prompter = nullptr,
                    QWidget* parent = nullptr);

    // The Update button: converts, shows the results and, in unattended mode,
    // closes the window. Both buttons are disabled meanwhile.
    void Update(const QDate& today = QDate::currentDate());

    QListWidget* GroupList() const { return groupList_; }
    QCheckBox* ExclusionBox() const { return exclusionBox_; }
    QLabel* StatusLine() const { return statusLine_; }
    QLabel* Counter() const { return counter_; }
    QPushButton* UpdateButton() const { return updateButton_; }
    QPushButton* CloseButton() const { return closeButton_; }

  private:
    QString folder_;
    bool unattended_;
    core::ui::Prompter* prompter_;
    QList<OldGroup> groups_;
    QListWidget* groupList_;
    QCheckBox* exclusionBox_;
    QLabel* statusLine_;
    QLabel* counter_;
    QPushButton* updateButton_;
    QPushButton* closeButton_;
};

}  // namespace upgrade::ui
