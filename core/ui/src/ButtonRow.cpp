/*
 * Builds a right-aligned row holding an OK button with caller-given text and a Cancel button,
 * returns both through the reference arguments, and makes OK the default button so Enter activates
 * it.
 */
#include "core/ui/ButtonRow.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace core::ui {

QHBoxLayout* OkCancelRow(QWidget* parent, const QString& okText, QPushButton*& ok,
                         QPushButton*& cancel) {
    ok = new QPushButton(okText, parent);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), parent);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

}  // namespace core::ui
