/*
 * Builds rule text from its parts and reads text back into parts, following the grammar in
 * FilterRule.h. BuildRuleText trims only spaces from the value and turns line breaks into spaces.
 * The include form puts two spaces after the field and the ignore form one; ParseRuleText trims
 * the comparison, so both forms read back alike. The value runs to the last apostrophe before an
 * optional " -CS", so apostrophes inside a value survive a round trip.
 */
#include "transfer/FilterRule.h"

namespace transfer {

namespace {

// Trims spaces (only spaces) at both ends.
QStringView TrimSpaces(QStringView s) {
    // Tabs and other blanks are kept; only U+0020 is removed.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ') ++b;
    while (e > b && s[e - 1] == u' ') --e;
    return s.mid(b, e - b);
}

}  // namespace

QStringList ComparisonWords() {
    QStringList words;
    for (const char* w : kComparisonWords) words << QString::fromLatin1(w);
    return words;
}

QString IncludePrefix(RulePurpose purpose) {
    switch (purpose) {
        case RulePurpose::Import:
            return QStringLiteral("Import where '");
        case RulePurpose::Export:
            return QStringLiteral("Export where '");
        case RulePurpose::Send:
            return QStringLiteral("Send where '");
    }
    return QStringLiteral("Import where '");
}

QString BuildRuleText(RulePurpose purpose, const RuleParts& parts) {
    // Trimming runs before the line-break swap, so "x\n" becomes "x " with a trailing space.
    QString value = TrimSpaces(parts.value).toString();
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    QString text;
    if (parts.kind == RuleKind::Ignore) {
        text = QLatin1String(kIgnorePrefix) + parts.field + QStringLiteral("' ");
    } else {
        text = IncludePrefix(purpose) + parts.field + QStringLiteral("'  ");
    }
    // For example Send, City, Contains, Leeds gives "Send where 'City'  Contains 'Leeds'".
    text += parts.comparison + QStringLiteral(" '") + value + u'\'';
    if (parts.caseSensitive) text += QLatin1String(kCaseSuffix);
    return text;
}

std::optional<RuleParts> ParseRuleText(QStringView text) {
    const qsizetype a1 = text.indexOf(u'\'');
    if (a1 < 0) return std::nullopt;
    const qsizetype a2 = text.indexOf(u'\'', a1 + 1);
    if (a2 < 0) return std::nullopt;
    const qsizetype a3 = text.indexOf(u'\'', a2 + 1);
    if (a3 < 0) return std::nullopt;

    // A trailing " -CS" (blanks after it tolerated) marks a case-sensitive rule.
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    const QLatin1String suffix(kCaseSuffix);
    // Trailing spaces and tabs were dropped first, so "... 'x' -CS  " is still case-sensitive.
    const bool caseSensitive = text.first(end).endsWith(suffix);
    if (caseSensitive) end -= suffix.size();
    // The closing apostrophe is the last one before end. In "IGNORE where 'Last Name' Equals
    // 'O'Brien' -CS" that is the one after "Brien", giving the value O'Brien. When nothing follows
    // the third apostrophe, a4 is -1.
    const qsizetype a4 = end > a3 + 1 ? text.first(end).lastIndexOf(u'\'') : -1;
    // a4 == a3 means the third apostrophe was also the last, so the value has no closing
    // apostrophe.
    if (a4 <= a3) return std::nullopt;

    RuleParts parts;
    // Only the IGNORE prefix is tested; any other prefix reads as an include rule whatever its
    // purpose.
    parts.kind = text.startsWith(u"IGNORE") ? RuleKind::Ignore : RuleKind::Include;
    parts.field = text.mid(a1 + 1, a2 - a1 - 1).toString();
    parts.comparison = TrimSpaces(text.mid(a2 + 1, a3 - a2 - 1)).toString();
    parts.value = text.mid(a3 + 1, a4 - a3 - 1).toString();
    parts.caseSensitive = caseSensitive;
    return parts;
}

}  // namespace transfer
