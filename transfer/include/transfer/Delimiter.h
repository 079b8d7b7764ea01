// The field delimiters of delimited text, as the import wizard, the export
// view and the command line name them.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace transfer {

// The delimiter lists of the import wizard and the export view, in their
// order (positions 0..3).
enum class Delimiter { Comma, Tab, Spaces, Semicolon };

// ',', '\t', ' ' or ';'.
char DelimiterChar(Delimiter d);

// The list entries in order: "COMMA", "TAB", "SPACES", ";".
QStringList DelimiterNames();

// The list entry of a delimiter.
QString DelimiterName(Delimiter d);

// The delimiter of a list entry (exactly as DelimiterNames() spells it);
// nothing for another text.
std::optional<Delimiter> DelimiterFromName(const QString& name);

// Position in the list; any other position reads as ";".
Delimiter DelimiterAt(int position);

// From a list entry ("COMMA" ...) or a command-line word ("comma", "tab",
// "spaces", "semicolon", ";"), in any letter case; nothing for another text.
std::optional<Delimiter> DelimiterFromText(const QString& text);

}  // namespace transfer
