#include "groups/GroupNames.h"

#include "groups/Files.h"
#include "groups/Search.h"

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

bool IsSafeGroupFileName(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1String(".."))) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == '/' || u == '\\' || u < 0x20 || u == 0x7f || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool IsOldStyleGroupName(const QString& name) {
    return IsSafeGroupFileName(name) && !IsValidGroupName(name);
}

QString OldStyleNameNote() {
    return QStringLiteral(
        "This name comes from an earlier release and holds characters that new group names "
        "can't have. The group works as it is; you may give it a new name made of letters, "
        "numbers, spaces and hyphens.");
}

QString OldStyleNameHint(const QString& name) {
    return QStringLiteral(
               "The name of the group %1 comes from an earlier release: Modify "
               "offers to give it a new name.")
        .arg(name);
}

bool IsReservedGroupName(const QString& name) {
    // The search view's export replaces "Search Results.gdb" whole, so no group
    // may be stored under that name in any letter case.
    return name == QLatin1String(kExclusionName) ||
           name.compare(QLatin1String(kSearchResultsName), Qt::CaseInsensitive) == 0;
}

bool IsTargetGroupName(const QString& name) {
    return IsSafeGroupFileName(name) &&
           name.compare(QLatin1String(kExclusionName), Qt::CaseInsensitive) != 0 &&
           name.compare(QLatin1String(kSearchResultsName), Qt::CaseInsensitive) != 0;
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
