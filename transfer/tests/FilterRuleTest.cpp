// Rule texts: building from the editor's choices and reading back.
#include <gtest/gtest.h>

#include "transfer/FilterEditing.h"
#include "transfer/FilterRule.h"

using namespace transfer;

namespace {

RuleParts parts(RuleKind kind, const char* field, const char* cmp, const char* value, bool cs) {
    return RuleParts{kind, QString::fromUtf8(field), QString::fromUtf8(cmp),
                     QString::fromUtf8(value), cs};
}

}  // namespace

TEST(TransferFilterRule, BuildsBothFormsWithEachPrefix) {
    struct Case {
        RulePurpose purpose;
        RuleParts parts;
        const char* text;
    } cases[] = {
        {RulePurpose::Import, parts(RuleKind::Include, "City", "Equals", "Leeds", false),
         "Import where 'City'  Equals 'Leeds'"},
        {RulePurpose::Export, parts(RuleKind::Include, "Country", "Contains", "uk", false),
         "Export where 'Country'  Contains 'uk'"},
        {RulePurpose::Send, parts(RuleKind::Include, "Email Address", "Ends with", ".org", true),
         "Send where 'Email Address'  Ends with '.org' -CS"},
        {RulePurpose::Send, parts(RuleKind::Ignore, "First Name", "Starts with", "Jo", false),
         "IGNORE where 'First Name' Starts with 'Jo'"},
        {RulePurpose::Import, parts(RuleKind::Ignore, "City", "Equals", "", true),
         "IGNORE where 'City' Equals '' -CS"},
        // The value is trimmed of spaces; a value of spaces only becomes empty.
        {RulePurpose::Import, parts(RuleKind::Include, "City", "Equals", "  Leeds ", false),
         "Import where 'City'  Equals 'Leeds'"},
        {RulePurpose::Import, parts(RuleKind::Include, "City", "Contains", "   ", false),
         "Import where 'City'  Contains ''"},
        {RulePurpose::Send, parts(RuleKind::Include, "Last Name", "Equals", "O'Brien", false),
         "Send where 'Last Name'  Equals 'O'Brien'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(buildRuleText(c.purpose, c.parts).toStdString(), c.text);
    }
}

TEST(TransferFilterRule, ReadsBackWhatWasBuilt) {
    const RuleParts samples[] = {
        parts(RuleKind::Include, "City", "Equals", "Leeds", false),
        parts(RuleKind::Ignore, "Email Address", "Contains", "@example.com", true),
        parts(RuleKind::Include, "Last Name", "Starts with", "O'Brien", false),
        parts(RuleKind::Include, "Last Name", "Equals", "O'Brien", true),
        parts(RuleKind::Ignore, "Company Name", "Ends with", "it's 'quoted'", false),
        parts(RuleKind::Include, "City", "Equals", "", false),
        parts(RuleKind::Include, "Job Title", "Contains", "Head -CS of", false),
        parts(RuleKind::Include, "Job Title", "Ends with", "-CS", false),
        parts(RuleKind::Include, "City", "Equals", "Zürich ǅ", true),
    };
    for (RulePurpose purpose : {RulePurpose::Import, RulePurpose::Export, RulePurpose::Send}) {
        for (const RuleParts& p : samples) {
            const QString text = buildRuleText(purpose, p);
            const auto back = parseRuleText(text);
            ASSERT_TRUE(back.has_value()) << text.toStdString();
            EXPECT_EQ(*back, p) << text.toStdString();
        }
    }
}

TEST(TransferFilterRule, ReadsOldAndHandWrittenTexts) {
    // The comparison is trimmed, so both separators read alike; only a
    // trailing " -CS" counts, blanks after it tolerated.
    auto r = parseRuleText(u"IGNORE where 'City'   Equals   'Leeds' -CS  ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, RuleKind::Ignore);
    EXPECT_EQ(r->comparison, u"Equals");
    EXPECT_EQ(r->value, u"Leeds");
    EXPECT_TRUE(r->caseSensitive);

    // "-CS" inside the value no longer makes a rule case-sensitive.
    r = parseRuleText(u"Import where 'City'  Equals 'x -CS y'");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->caseSensitive);
    EXPECT_EQ(r->value, u"x -CS y");

    // The value is not trimmed when read back; text after its closing
    // apostrophe is ignored.
    r = parseRuleText(u"Send where 'City'  Contains ' ds ' trailing");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, u" ds ");

    // "ignore" in lower case is an include rule: only "IGNORE" marks the kind.
    r = parseRuleText(u"ignore where 'City' Equals 'x'");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, RuleKind::Include);

    // Unknown comparison words are kept as read.
    r = parseRuleText(u"Import where 'City'  Resembles 'x'");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->comparison, u"Resembles");
}

TEST(TransferFilterRule, RefusesTextsWithoutFourApostrophes) {
    for (const char16_t* bad : {u"", u"City Equals Leeds", u"Import where 'City'  Equals Leeds",
                                u"Import where 'City'  Equals 'Leeds", u"'a'b'",
                                u"Import where 'City'  Equals ' -CS", u"''' -CS"}) {
        EXPECT_FALSE(parseRuleText(bad).has_value()) << QString::fromUtf16(bad).toStdString();
    }
    // The smallest well-formed text.
    EXPECT_TRUE(parseRuleText(u"''''").has_value());
}

TEST(TransferFilterEditorLogic, OkStepChecksValueAndDuplicates) {
    FilterList list;
    EditorChoice c{RuleKind::Include, "City", "Contains", "", false};
    EXPECT_EQ(checkEditorChoice(RulePurpose::Import, c, list).outcome, EditorCheck::NeedValue);
    c.comparison = "Equals";  // an empty value compares with an empty field
    EditorCheck r = checkEditorChoice(RulePurpose::Import, c, list);
    ASSERT_EQ(r.outcome, EditorCheck::Accepted);
    EXPECT_EQ(r.rule, u"Import where 'City'  Equals ''");
    storeEditorRule(list, r.rule);

    c.comparison = "Contains";
    c.typedValue = "  ";  // spaces pass the check and are stored as empty
    r = checkEditorChoice(RulePurpose::Import, c, list);
    ASSERT_EQ(r.outcome, EditorCheck::Accepted);
    EXPECT_EQ(r.rule, u"Import where 'City'  Contains ''");
    storeEditorRule(list, r.rule);

    c.comparison = "Equals";
    c.typedValue = "";
    EXPECT_EQ(checkEditorChoice(RulePurpose::Import, c, list).outcome, EditorCheck::Duplicate);
    c.caseSensitive = true;  // with and without " -CS" are two rules
    EXPECT_EQ(checkEditorChoice(RulePurpose::Import, c, list).outcome, EditorCheck::Accepted);

    // In a Modify the rule being changed is not its own duplicate, and the
    // modified rule moves to the end.
    c.caseSensitive = false;
    r = checkEditorChoice(RulePurpose::Import, c, list, 0);
    ASSERT_EQ(r.outcome, EditorCheck::Accepted);
    EXPECT_EQ(storeEditorRule(list, r.rule, 0), 1);
    EXPECT_EQ(list.rules(),
              (QStringList{"Import where 'City'  Contains ''", "Import where 'City'  Equals ''"}));
}

TEST(TransferFilterEditorLogic, FieldListsByContext) {
    EXPECT_EQ(sendFilterFields().size(), 20);
    EXPECT_EQ(sendFilterFields().first(), u"Email Address");
    EXPECT_EQ(sendFilterFields().last(), u"Additional Field 4");
    const QStringList oneName = importFilterFields(true);
    EXPECT_EQ(oneName.size(), 17);
    EXPECT_EQ(oneName.mid(0, 3), (QStringList{"Email Address", "Full Name Macro", "Address1"}));
    EXPECT_EQ(importFilterFields(false), sendFilterFields());
    EXPECT_EQ(groupExportFilterFields({"Date Added", "City", "Full Name", "Email Address"}),
              (QStringList{"City", "Email Address"}));
    EXPECT_EQ(editorContextFromMarker("AD"), EditorContext::SendFilters);
    EXPECT_EQ(editorContextFromMarker("EX"), EditorContext::ExclusionImport);
    EXPECT_EQ(editorContextFromMarker("Leeds group"), EditorContext::ImportWizard);
}
