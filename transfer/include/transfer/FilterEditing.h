// What the filter editor and the filter list editors decide, without windows:
// the field names each host offers, the editor's OK step, and the texts the
// windows show.
#pragma once

#include <QString>
#include <QStringList>

#include "transfer/FilterList.h"
#include "transfer/FilterRule.h"

namespace transfer {

// Field names offered by the filter editor, in list order.
QStringList SendFilterFields();  // send filters; also the import with separate name fields
QStringList ImportFilterFields(bool fullNameInOneField);
QStringList ExclusionImportFilterFields();  // "Email Address" only
QStringList ExclusionExportFilterFields();  // "Email Address", "Group Name"
// The export's field labels in their current order, less "Full Name" and "Date Added".
QStringList GroupExportFilterFields(const QStringList& exportFieldLabels);

// Who the filter editor works for.
enum class EditorContext { SendFilters, ExclusionImport, ImportWizard, Export };
RulePurpose PurposeOf(EditorContext context);

// The choices of the editor's active row.
struct EditorChoice {
    RuleKind kind = RuleKind::Include;
    QString field;
    QString comparison;
    QString typedValue;  // as typed, before trimming
    bool caseSensitive = false;
};

struct EditorCheck {
    enum Outcome { Accepted, NeedValue, Duplicate };
    Outcome outcome = Accepted;
    QString rule;  // the built rule text (empty for NeedValue)
};

// The OK step: an empty value with a comparison other than "Equals" needs a
// value; the built rule must not be in `target` already (in a Modify, the rule
// at `modifyIndex` does not count).
EditorCheck CheckEditorChoice(RulePurpose purpose, const EditorChoice& choice,
                              const FilterList& target, int modifyIndex = -1);
// Stores an accepted rule: removes the modified rule (modifyIndex >= 0) and
// appends the new one at the end. Returns the new rule's index.
int StoreEditorRule(FilterList& target, const QString& rule, int modifyIndex = -1);

// The filter editor's texts.
namespace texts {
inline constexpr const char* kNeedValue =
    "Please enter a field comparison for this filter. if you wish to compare to an empty field "
    "then please enter the work BLANK.";
inline constexpr const char* kDuplicate =
    "This filter has already been created and added to the list.";
inline constexpr const char* kSelectFilterFirst = "Please select a valid Filter first.";
inline constexpr const char* kSelectValidList = "Please select a valid Filter list!";
inline constexpr const char* kEmptyListSave =
    "Please add some filters to the list brfore attempting to save it.";
inline constexpr const char* kListSavedTo = "Filter List saved to ";
inline constexpr const char* kCaseSensitive = "This filter is Case Sensitive";
inline constexpr const char* kIgnoreOption =
    "IGNORE recipients where the following criteria is met:";
inline constexpr const char* kWhere = "Where ";
}  // namespace texts

// Caption and include option text of the editor for a context.
QString EditorCaption(EditorContext context);
QString EditorIncludeOption(EditorContext context);

// The open and save dialogs of a filter list file kind (Qt name filters).
QString OpenListTitle(FilterFileKind kind);
QString OpenListFilter(FilterFileKind kind);
QString SaveListFilter(FilterFileKind kind);

// "Filter List saved to " CR LF path.
QString ListSavedMessage(const QString& path);

}  // namespace transfer
