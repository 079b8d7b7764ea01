/*
 * Supplies the field lists each filter editor offers and maps an editor context to the rule
 * purpose that picks the include prefix. It also checks and stores the rule chosen in an editor,
 * and gives the editor's captions and file-dialog texts. CheckEditorChoice builds the rule text
 * and refuses it when it needs a value or repeats another rule. StoreEditorRule then writes the
 * accepted text into the FilterList, so the check comes first and both calls take the same
 * modifyIndex. A modified rule always ends up last in the list.
 */
#include "transfer/FilterEditing.h"

namespace transfer {

QStringList SendFilterFields() {
    return {QStringLiteral("Email Address"),
            QStringLiteral("Salutation / Title"),
            QStringLiteral("First Name"),
            QStringLiteral("Initial"),
            QStringLiteral("Last Name"),
            QStringLiteral("Address1"),
            QStringLiteral("Address2"),
            QStringLiteral("City"),
            QStringLiteral("State / County"),
            QStringLiteral("Zip / Post Code"),
            QStringLiteral("Country"),
            QStringLiteral("Company Name"),
            QStringLiteral("Job Title"),
            QStringLiteral("WEB URL"),
            QStringLiteral("Telephone"),
            QStringLiteral("FAX"),
            QStringLiteral("Additional Field 1"),
            QStringLiteral("Additional Field 2"),
            QStringLiteral("Additional Field 3"),
            QStringLiteral("Additional Field 4")};
}

QStringList ImportFilterFields(bool fullNameInOneField) {
    QStringList fields = SendFilterFields();
    // Trace: removing index 1 three times leaves Email Address, Last Name, Address1 and so on, so
    // index 1 is now Last Name and is replaced; the result has 17 fields instead of 20.
    if (fullNameInOneField) {
        // The four name fields give way to the one full-name value.
        fields.removeAt(1);                             // Salutation / Title
        fields.removeAt(1);                             // First Name
        fields.removeAt(1);                             // Initial
        fields[1] = QStringLiteral("Full Name Macro");  // was Last Name
    }
    return fields;
}

QStringList ExclusionImportFilterFields() {
    return {QStringLiteral("Email Address")};
}

QStringList ExclusionExportFilterFields() {
    return {QStringLiteral("Email Address"), QStringLiteral("Group Name")};
}

QStringList GroupExportFilterFields(const QStringList& exportFieldLabels) {
    QStringList fields;
    for (const QString& label : exportFieldLabels) {
        // These two labels are never offered for an export filter; for example {"Full Name",
        // "City", "Date Added"} gives {"City"}.
        if (label != u"Full Name" && label != u"Date Added") fields.append(label);
    }
    return fields;
}

RulePurpose PurposeOf(EditorContext context) {
    switch (context) {
        case EditorContext::SendFilters:
            return RulePurpose::Send;
        case EditorContext::Export:
            return RulePurpose::Export;
        case EditorContext::ExclusionImport:
        // Both import contexts write rules with "Import where '".
        case EditorContext::ImportWizard:
            return RulePurpose::Import;
    }
    return RulePurpose::Import;
}

EditorCheck CheckEditorChoice(RulePurpose purpose, const EditorChoice& choice,
                              const FilterList& target, int modifyIndex) {
    // Only Equals may have an empty value, which then matches empty fields. The check looks at the
    // typed text before BuildRuleText trims it.
    if (choice.typedValue.isEmpty() && choice.comparison != u"Equals") {
        return {EditorCheck::NeedValue, {}};
    }
    const QString rule =
        BuildRuleText(purpose, RuleParts{choice.kind, choice.field, choice.comparison,
                                         choice.typedValue, choice.caseSensitive});
    // modifyIndex leaves the rule being edited out of the duplicate check, so pressing OK on an
    // unchanged rule is accepted; -1 compares against every rule.
    if (target.Contains(rule, modifyIndex)) return {EditorCheck::Duplicate, rule};
    return {EditorCheck::Accepted, rule};
}

int StoreEditorRule(FilterList& target, const QString& rule, int modifyIndex) {
    // The old rule is removed before the new text is appended, so an edited rule moves to the end.
    // The returned index is that last row, for the caller to select.
    if (modifyIndex >= 0) target.RemoveAt(modifyIndex);
    QStringList rules = target.Rules();
    rules.append(rule);
    target.Assign(std::move(rules));
    return target.Size() - 1;
}

QString EditorCaption(EditorContext context) {
    switch (context) {
        case EditorContext::SendFilters:
            return QStringLiteral("Create a new Send Filter");
        case EditorContext::Export:
            return QStringLiteral("Create an Export Filter");
        // Covers both ExclusionImport and ImportWizard.
        default:
            return QStringLiteral("Create a new Import Filter");
    }
}

QString EditorIncludeOption(EditorContext context) {
    switch (context) {
        case EditorContext::SendFilters:
            return QStringLiteral("Only Send to recipients where the following criteria is met:");
        case EditorContext::Export:
            return QStringLiteral("ONLY Export recipients where the following criteria is met:");
        default:
            return QStringLiteral("ONLY Import recipients where the following criteria is met:");
    }
}

QString OpenListTitle(FilterFileKind kind) {
    // Send lists use .gsf and other lists use .fkf, matching FilterFileExtension.
    return kind == FilterFileKind::Send ? QStringLiteral("Select an existing Send filter list")
                                        : QStringLiteral("Select an existing filter list");
}

QString OpenListFilter(FilterFileKind kind) {
    return kind == FilterFileKind::Send ? QStringLiteral("Flockpost Send Filters (*.gsf)")
                                        : QStringLiteral("Flockpost Filter lists (*.fkf)");
}

QString SaveListFilter(FilterFileKind kind) {
    return kind == FilterFileKind::Send ? QStringLiteral("Flockpost Send Filter lists (*.gsf)")
                                        : QStringLiteral("Flockpost Filter lists (*.fkf)");
}

QString ListSavedMessage(const QString& path) {
    // Gives the saved-to text, a CR LF, then the path; the list editor test expects the path in
    // native separators.
    return QLatin1String(texts::kListSavedTo) + QStringLiteral("\r\n") + path;
}

}  // namespace transfer
