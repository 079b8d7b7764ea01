#include "groups/GroupNames.h"

#include "groups/Files.h"

namespace groups {

bool IsGroupNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ' ||
           u == '-';
}

bool IsValidGroupName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxGroupNameLength) return false;
    if (name.front() == ' ' || name.back() == ' ') return false;
    for (QChar c : name) {
        if (!IsGroupNameChar(c)) return false;
    }
    return true;
}

bool IsReservedGroupName(const QString& name) {
    return name == QLatin1String(kExclusionName);
}

QString InvalidGroupCharsText() {
    return QStringLiteral(
        "Please enter valid characters only.\n\nThese include: Spaces, letters a to z and A to Z, "
        "Numbers 0 to 9 and Hyphens");
}

QString FindNameIgnoringCase(const QStringList& existing, const QString& name) {
    for (const QString& e : existing) {
        if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
    }
    return {};
}

}  // namespace groups
