// Rule texts: building from the editor's choices and reading back.
#include <gtest/gtest.h>

#include "transfer/FilterEditing.h"
#include "transfer/FilterRule.h"

using namespace transfer;

namespace {

RuleParts Parts(RuleKind kind, const char* field, const char* cmp, const char* value, bool cs) {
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
        {RulePurpose::Import, Parts(RuleKind::Include, "City", "Equals", "Leeds", false),
         "Import where 'City'  Equals 'Leeds'"},
        {RulePurpose::Export, Parts(RuleKind::Include, "Country", "Contains", "uk", false),
         "Export where 'Country'  Contains 'uk'"},
        {RulePurpose::Send, Parts(RuleKind::Include, "Email Address", "Ends with", ".org", true),
         "Send where 'Email Address'  Ends with '.org' -CS"},
        {RulePurpose::Send, Parts(RuleKind::Ignore, "First Name", "Starts with", "Jo", false),
         "IGNORE where 'First Name' Starts with 'Jo'"},
        {RulePurpose::Import, Parts(RuleKind::Ignore, "City", "Equals", "", true),
         "IGNORE where 'City' Equals '' -CS"},
        // The value is trimmed of spaces; a value of spaces only becomes empty.
        {RulePurpose::Import, Parts(RuleKind::Include, "City", "Equals", "  Leeds ", false),
         "Import where 'City'  Equals 'Leeds'"},
        {RulePurpose::Import, Parts(RuleKind::Include, "City", "Contains", "   ", false),
         "Import where 'City'  Contains ''"},
        {RulePurpose::Send, Parts(RuleKind::Include, "Last Name", "Equals", "O'Brien", false),
         "Send where 'Last Name'  Equals 'O'Brien'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildRuleText(c.purpose, c.parts).toStdString(), c.text);
    }
}

TEST(TransferFilterRule, ReadsBackWhatWasBuilt) {
    const RuleParts samples[] = {
        Parts(RuleKind::Include, "City", "Equals", "Leeds", false),
        Parts(RuleKind::Ignore, "Email Address", "Contains", "@example.com", true),
        Parts(RuleKind::Include, "Last Name", "Starts with", "O'Brien", false),
        Parts(RuleKind::Include, "Last Name", "Equals", "O'Brien", true),
        Parts(RuleKind::Ignore, "Company Name", "Ends with", "it's 'quoted'", false),
        Parts(RuleKind::Include, "City", "Equals", "", false),
        Parts(RuleKind::Include, "Job Title", "Contains", "Head -CS of", false),
        Parts(RuleKind::Include, "Job Title", "Ends with", "-CS", false),
        Parts(RuleKind::Include, "City", "Equals", "Zürich ǅ", true),
    };
    for (RulePurpose purpose : {RulePurpose::Import, RulePurpose::Export, RulePurpose::Send}) {
        for (const RuleParts& p : samples) {
            const QString text = BuildRuleText(purpose, p);
            const auto back = ParseRuleText(text);
            ASSERT_TRUE(back.has_value()) << text.toStdString();
            EXPECT_EQ(*back, p) << text.toStdString();
        }
    }
}

TEST(TransferFilterRule, ReadsOldAndHandWrittenTexts) {
    // The comparison is trimmed, so both separators read alike; only a
    // trailing " -CS" counts, blanks after it tolerated.
    auto r = ParseRuleText(u"IGNORE where 'City'   Equals   'Leeds' -CS  ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, RuleKind::Ignore);
    EXPECT_EQ(r->comparison, u"Equals");
    EXPECT_EQ(r->value, u"Leeds");
    EXPECT_TRUE(r->caseSensitive);

    // "-CS" inside the value no longer makes a rule case-sensitive.
    r = ParseRuleText(u"Import where 'City'  Equals 'x -CS y'");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->caseSensitive);
    EXPECT_EQ(r->value, u"x -CS y");

    // The value is not trimmed when read back; text after its closing
    // apostrophe is ignored.
    r = ParseRuleText(u"Send where 'City'  Contains ' ds ' trailing");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, u" ds ");

    // "ignore" in lower case is an include rule: only "IGNORE" marks the kind.
    r = ParseRuleText(u"ignore where 'City' Equals 'x'");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, RuleKind::Include);

    // Unknown comparison words are kept as read.
    r = ParseRuleText(u"Import where 'City'  Resembles 'x'");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->comparison, u"Resembles");
}

TEST(TransferFilterRule, RefusesTextsWithoutFourApostrophes) {
    for (const char16_t* bad : {u"", u"City Equals Leeds", u"Import where 'City'  Equals Leeds",
                                u"Import where 'City'  Equals 'Leeds", u"'a'b'",
                                u"Import where 'City'  Equals ' -CS", u"''' -CS"}) {
        EXPECT_FALSE(ParseRuleText(bad).has_value()) << QString::fromUtf16(bad).toStdString();
    }
    // The smallest well-formed text.
    EXPECT_TRUE(ParseRuleText(u"''''").has_value());
}

TEST(TransferFilterEditorLogic, OkStepChecksValueAndDuplicates) {
    FilterList list;
    EditorChoice c{RuleKind::Include, "City", "Contains", "", false};
    EXPECT_EQ(CheckEditorChoice(RulePurpose::Import, c, list).outcome, EditorCheck::NeedValue);
    c.comparison = "Equals";  // an empty value compares with an empty field
    EditorCheck r = CheckEditorChoice(RulePurpose::Import, c, list);
    ASSERT_EQ(r.outcome, EditorCheck::Accepted);
    EXPECT_EQ(r.rule, u"Import where 'City'  Equals ''");
    StoreEditorRule(list, r.rule);

    c.comparison = "Contains";
    c.typedValue = "  ";  // spaces pass the check and are stored as empty
    r = CheckEditorChoice(RulePurpose::Import, c, list);
    ASSERT_EQ(r.outcome, EditorCheck::Accepted);
    EXPECT_EQ(r.rule, u"Import where 'City'  Contains ''");
    StoreEditorRule(list, r.rule);

    c.comparison = "Equals";
    c.typedValue = "";
    EXPECT_EQ(CheckEditorChoice(RulePurpose::Import, c, list).outcome, EditorCheck::Duplicate);
    c.caseSensitive = true;  // with and without " -CS" are two rules
    EXPECT_EQ(CheckEditorChoice(RulePurpose::Import, c, list).outcome, EditorCheck::Accepted);

    // In a Modify the rule being changed is not its own duplicate, and the
    // modified rule moves to the end.
    c.caseSensitive = false;
    r = CheckEditorChoice(RulePurpose::Import, c, list, 0);
    ASSERT_EQ(r.outcome, EditorCheck::Accepted);
    EXPECT_EQ(StoreEditorRule(list, r.rule, 0), 1);
    EXPECT_EQ(list.Rules(),
              (QStringList{"Import where 'City'  Contains ''", "Import where 'City'  Equals ''"}));
}

TEST(TransferFilterEditorLogic, FieldListsByContext) {
    EXPECT_EQ(SendFilterFields().size(), 20);
    EXPECT_EQ(SendFilterFields().first(), u"Email Address");
    EXPECT_EQ(SendFilterFields().last(), u"Additional Field 4");
    const QStringList oneName = ImportFilterFields(true);
    EXPECT_EQ(oneName.size(), 17);
    EXPECT_EQ(oneName.mid(0, 3), (QStringList{"Email Address", "Full Name Macro", "Address1"}));
    EXPECT_EQ(ImportFilterFields(false), SendFilterFields());
    EXPECT_EQ(GroupExportFilterFields({"Date Added", "City", "Full Name", "Email Address"}),
              (QStringList{"City", "Email Address"}));
}
