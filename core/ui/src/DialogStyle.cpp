/*
 * Adjusts dialog chrome: FixDialogSize drops the help button and size grip and locks the size to
 * the layout, while RemoveCloseButton keeps only a title bar.
 */
#include "core/ui/DialogStyle.h"

#include <QDialog>
#include <QLayout>

namespace core::ui {

void FixDialogSize(QDialog* d) {
    d->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (d->layout()) d->layout()->setSizeConstraint(QLayout::SetFixedSize);
    d->setSizeGripEnabled(false);
}

void RemoveCloseButton(QDialog* d) {
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

}  // namespace core::ui
