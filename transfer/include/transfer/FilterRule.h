// Filter rules: one line of text keeps or drops a recipient by comparing one of
// its fields with a value. The text is the only form a rule has; lists, files
// and evaluators all work on it.
//
//   include rule:  <prefix>Field'  Comparison 'Value'        e.g.
//                  Send where 'City'  Equals 'Leeds'
//   ignore rule:   IGNORE where 'Field' Comparison 'Value'
//   either form may end in " -CS" (compare with letter case respected).
//
// Reading a rule: the field is the text between the first and second
// apostrophes, the comparison the trimmed text between the second and third,
// and the value runs from the third apostrophe to the LAST apostrophe before an
// optional trailing " -CS". So a value may itself hold apostrophes ("O'Brien"),
// and only a trailing " -CS" makes a rule case-sensitive; rules written by
// earlier releases read the same.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace transfer {

// Which host a rule is made for; decides the include prefix.
enum class RulePurpose {
    Import,  // import wizard and exclusion import: "Import where '"
    Export,  // export of a group or of the exclusion list: "Export where '"
    Send,    // send filters: "Send where '"
};

enum class RuleKind {
    Include,  // the record is kept only when the comparison matches
    Ignore,   // the record is dropped when the comparison matches
};

// The comparison words, in the order the editor offers them ("Equals" first).
inline constexpr const char* kComparisonWords[] = {"Equals", "Contains", "Starts with",
                                                   "Ends with"};
QStringList ComparisonWords();

// The include prefix for a purpose, e.g. "Send where '".
QString IncludePrefix(RulePurpose purpose);
inline constexpr const char* kIgnorePrefix = "IGNORE where '";
inline constexpr const char* kCaseSuffix = " -CS";

// The parts of one rule as the editor shows them.
struct RuleParts {
    RuleKind kind = RuleKind::Include;
    QString field;       // a field name or label, e.g. "Email Address"
    QString comparison;  // one of comparisonWords(); other words are kept as read
    QString value;
    bool caseSensitive = false;
    friend bool operator==(const RuleParts&, const RuleParts&) = default;
};

// Builds the rule text. The value is trimmed of spaces at both ends; line breaks
// inside it become spaces so the rule stays one line of a filter list file.
QString BuildRuleText(RulePurpose purpose, const RuleParts& parts);

// Reads a rule text back into its parts (see the header comment). The value is
// not trimmed. Returns nothing when the text lacks the four apostrophes of a
// rule (three before the value, one after it).
std::optional<RuleParts> ParseRuleText(QStringView text);

}  // namespace transfer
