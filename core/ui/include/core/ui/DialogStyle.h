// What every settings window shares: a fixed size, no context help button,
// and (for the wizard and the double-byte dialog) no close button.
#pragma once

class QDialog;

namespace core::ui {

// Call once the layout is complete.
void FixDialogSize(QDialog* dialog);
void RemoveCloseButton(QDialog* dialog);

}  // namespace core::ui
