/*
 * Converts between the Delimiter enum and its separator character, its name in the delimiter list,
 * its list position and loosely typed text. The list order in DelimiterNames must match the enum
 * values, because DelimiterName indexes the list with int(d) and DelimiterFromName turns a found
 * index back into a Delimiter. Reordering either one breaks that round trip. Values or positions
 * outside the four known ones fall back to the semicolon.
 */
#include "transfer/Delimiter.h"

namespace transfer {

char DelimiterChar(Delimiter d) {
    switch (d) {
        case Delimiter::Comma:
            return ',';
        case Delimiter::Tab:
            return '\t';
        case Delimiter::Spaces:
            return ' ';
        case Delimiter::Semicolon:
            return ';';
    }
    // Reached only for a value outside the enum; it gives the semicolon, as DelimiterName does for
    // an index past the list.
    return ';';
}

QStringList DelimiterNames() {
    return {QStringLiteral("COMMA"), QStringLiteral("TAB"), QStringLiteral("SPACES"),
            QStringLiteral(";")};
}

QString DelimiterName(Delimiter d) {
    // For example Tab sits at index 1 of the list and gives "TAB"; an index past the list gives
    // ";".
    return DelimiterNames().value(int(d), QStringLiteral(";"));
}

std::optional<Delimiter> DelimiterFromName(const QString& name) {
    // The match is exact and case-sensitive, so "comma" finds nothing while "COMMA" gives Comma.
    const qsizetype i = DelimiterNames().indexOf(name);
    if (i < 0) return std::nullopt;
    return Delimiter(i);
}

Delimiter DelimiterAt(int position) {
    switch (position) {
        case 0:
            return Delimiter::Comma;
        case 1:
            return Delimiter::Tab;
        case 2:
            return Delimiter::Spaces;
        default:
            return Delimiter::Semicolon;
    }
}

std::optional<Delimiter> DelimiterFromText(const QString& text) {
    // Trimming and lower-casing let " TAB " and the list names "COMMA" or "SPACES" match the words
    // below; ";" and "," are accepted as themselves.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("comma") || t == QLatin1String(",")) return Delimiter::Comma;
    if (t == QLatin1String("tab")) return Delimiter::Tab;
    if (t == QLatin1String("spaces") || t == QLatin1String("space")) return Delimiter::Spaces;
    if (t == QLatin1String("semicolon") || t == QLatin1String(";")) return Delimiter::Semicolon;
    return std::nullopt;
}

}  // namespace transfer
