#include "shell/ErrorLine.h"

namespace shell {

QString ErrorLine(const QString& prefix, const QString& description, int number) {
    return prefix + description + QStringLiteral(" - ") + QString::number(number);
}

}  // namespace shell
