// The row of buttons at the foot of a dialog.
#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace core::ui {

// The confirm and cancel buttons of a dialog, right-aligned in that order:
// `ok` (text `okText`, the default button, object name "cmdOK") and `cancel`
// ("Cancel", object name "cmdCancel"), both children of `parent`. Returns
// the row for the dialog's layout to take.
QHBoxLayout* OkCancelRow(QWidget* parent, const QString& okText, QPushButton*& ok,
                         QPushButton*& cancel);

}  // namespace core::ui
