/*
 * Joins prefix and description directly, then " - " and the number.
 */
#include "core/ErrorLine.h"

namespace core {

QString ErrorLine(const QString& prefix, const QString& description, int number) {
    return prefix + description + QStringLiteral(" - ") + QString::number(number);
}

}  // namespace core
