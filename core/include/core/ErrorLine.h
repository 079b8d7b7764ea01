// The one form of an error line shown or logged for a failed step.
#pragma once

#include <QString>

namespace core {

// prefix + description + " - " + number, e.g.
// ErrorLine("UpdateGroupList: ", "Permission denied", 70) gives
// "UpdateGroupList: Permission denied - 70". The prefix may be empty; nothing
// is trimmed or added.
QString ErrorLine(const QString& prefix, const QString& description, int number);

}  // namespace core
