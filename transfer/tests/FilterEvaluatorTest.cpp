// Evaluating filter lists against records: a table of rule lists, records and
// the verdict each gives.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "transfer/FilterEvaluator.h"

using namespace transfer;

namespace {

using Record = std::map<QString, QString>;

// Builds a record the way the editor-side tests need it: the filter is compiled first, the
// NamedValuesRecord is made from that compiled filter, and only then are the record's pairs set on
// it. Names the map leaves out are never set, and the table expects them to read as an empty
// field, as in "unknown field is empty".
FilterVerdict Evaluate(const QStringList& rules, const Record& record) {
    const CompiledFilter filter = CompiledFilter::Compile(rules);
    NamedValuesRecord values(filter);
    for (const auto& [name, value] : record) values.Set(name, value);
    return filter.Evaluate(values);
}

// Expected verdicts: 'K' keep, 'D' drop by rule n, 'E' error at rule n.
struct Case {
    // Printed with each failed expectation, so a failing row can be found in the table.
    const char* why;
    QStringList rules;
    Record record;
    // One of 'K', 'D' or 'E', compared with the letter made from the verdict in the loop below.
    char outcome;
    // Left at -1 for kept rows: the loop also checks the verdict's rule index on kept verdicts, so
    // a kept verdict must report -1.
    int rule = -1;
};

// Shared record for most rows. The apostrophe in "O'Brien" drives the apostrophe cases, and the
// two-letter Country lets 'xUK' be longer than the field.
const Record kLeeds{{"City", "Leeds"},
                    {"Email Address", "ann@example.co.uk"},
                    {"Last Name", "O'Brien"},
                    {"Country", "UK"}};

}  // namespace

TEST(TransferFilterEval, TableOfRulesAndRecords) {
    // Rows worth tracing: in "indexes count real rules" the blank entry is not a rule, so the York
    // rule is index 0. In "mixed case-sensitivity per rule" rule 0 passes case-insensitively, but
    // 'uk' with -CS fails against "UK", so index 1 drops. In "bad rule after a drop is not
    // reached" evaluation stops at rule 0, so the malformed rule 1 never produces an error.
    const Case cases[] = {
        {"empty list keeps", {}, kLeeds, 'K'},
        {"empty entries are no rules", {"", "  "}, kLeeds, 'K'},
        {"indexes count real rules", {"", "Send where 'City'  Equals 'York'"}, kLeeds, 'D', 0},
        {"equals, any case", {"Send where 'City'  Equals 'LEEDS'"}, kLeeds, 'K'},
        {"equals mismatch drops", {"Send where 'City'  Equals 'York'"}, kLeeds, 'D', 0},
        {"equals is whole text", {"Send where 'City'  Equals 'Lee'"}, kLeeds, 'D', 0},
        {"contains", {"Send where 'Email Address'  Contains 'EXAMPLE'"}, kLeeds, 'K'},
        {"starts with", {"Send where 'City'  Starts with 'le'"}, kLeeds, 'K'},
        {"starts with mismatch", {"Send where 'City'  Starts with 'eds'"}, kLeeds, 'D', 0},
        {"ends with", {"Send where 'Email Address'  Ends with '.UK'"}, kLeeds, 'K'},
        {"ends with longer than field", {"Send where 'Country'  Ends with 'xUK'"}, kLeeds, 'D', 0},
        {"ignore drops on match", {"IGNORE where 'City' Equals 'leeds'"}, kLeeds, 'D', 0},
        {"ignore keeps on mismatch", {"IGNORE where 'City' Equals 'York'"}, kLeeds, 'K'},
        {"case-sensitive mismatch", {"Send where 'City'  Equals 'leeds' -CS"}, kLeeds, 'D', 0},
        {"case-sensitive match", {"Send where 'City'  Equals 'Leeds' -CS"}, kLeeds, 'K'},
        {"-CS inside the value is text",
         {"Send where 'City'  Contains 'x-CS'"},
         {{"City", "AX-cs"}},
         'K'},
        {"apostrophe in the value", {"Send where 'Last Name'  Equals 'o'brien'"}, kLeeds, 'K'},
        {"apostrophe value, no cut at the first one",
         {"Send where 'Last Name'  Equals 'O'"},
         kLeeds,
         'D',
         0},
        {"empty equals keeps only empty", {"Import where 'City'  Equals ''"}, kLeeds, 'D', 0},
        {"empty equals on empty field", {"Import where 'City'  Equals ''"}, {{"City", ""}}, 'K'},
        {"BLANK stands for empty", {"Import where 'City'  Equals 'BLANK'"}, {}, 'K'},
        {"blank in any case", {"Import where 'City'  Equals 'blank'"}, {{"City", ""}}, 'K'},
        {"BLANK still matches the word",
         {"Import where 'City'  Equals 'BLANK'"},
         {{"City", "Blank"}},
         'K'},
        {"BLANK does not match a city", {"Import where 'City'  Equals 'BLANK'"}, kLeeds, 'D', 0},
        {"ignore BLANK drops empty", {"IGNORE where 'City' Equals 'BLANK'"}, {}, 'D', 0},
        {"empty contains matches all", {"Import where 'City'  Contains ''"}, {}, 'K'},
        {"unknown field is empty", {"Import where 'Shoe Size'  Equals ''"}, kLeeds, 'K'},
        {"unknown field, starts with",
         {"Import where 'Shoe Size'  Starts with 'x'"},
         kLeeds,
         'D',
         0},
        {"unknown comparison drops include", {"Import where 'City'  Like 'Leeds'"}, kLeeds, 'D', 0},
        {"unknown comparison drops ignore", {"IGNORE where 'City' Like 'York'"}, kLeeds, 'D', 0},
        {"comparison word is exact", {"Import where 'City'  equals 'Leeds'"}, kLeeds, 'D', 0},
        {"rules combine as AND",
         {"Send where 'Country'  Equals 'uk'", "IGNORE where 'City' Equals 'Leeds'"},
         kLeeds,
         'D',
         1},
        {"all pass",
         {"Send where 'Country'  Equals 'uk'", "IGNORE where 'City' Equals 'York'",
          "Send where 'Email Address'  Contains '@'"},
         kLeeds,
         'K'},
        {"first dropping rule reported",
         {"Send where 'City'  Equals 'York'", "Send where 'Country'  Equals 'FR'"},
         kLeeds,
         'D',
         0},
        {"mixed case-sensitivity per rule",
         {"Send where 'City'  Equals 'LEEDS'", "Send where 'Country'  Equals 'uk' -CS"},
         kLeeds,
         'D',
         1},
        {"bad rule fails when reached",
         {"Send where 'City'  Equals 'Leeds'", "no apostrophes here"},
         kLeeds,
         'E',
         1},
        {"bad rule after a drop is not reached",
         {"Send where 'City'  Equals 'York'", "no apostrophes here"},
         kLeeds,
         'D',
         0},
        {"field not trimmed", {"Send where 'City'  Equals 'Leeds'"}, {{"City", " Leeds"}}, 'D', 0},
        {"non-ASCII upper-cased",
         {"Send where 'City'  Equals 'ZÜRICH'"},
         {{"City", "zürich"}},
         'K'},
        {"prefix does not matter",
         {"Import where 'City'  Equals 'Leeds'", "Export where 'Country'  Equals 'UK'"},
         kLeeds,
         'K'},
    };
    for (const Case& c : cases) {
        const FilterVerdict v = Evaluate(c.rules, c.record);
        // A verdict that is neither kept nor dropped counts as an error.
        const char got = v.Kept() ? 'K' : v.Dropped() ? 'D' : 'E';
        EXPECT_EQ(got, c.outcome) << c.why;
        EXPECT_EQ(v.rule, c.rule) << c.why;
    }
}

// The same rules over UTF-8 values (as a table cursor gives them) and with a
// host resolver that maps every name to one field (the exclusion import).
namespace {

// Gives field text as UTF-8 bytes through ToText, which is the form the table-cursor record reads.
struct FakeValue {
    std::string text;
    std::string ToText() const { return text; }
};

// A name with no entry yields empty text, so an absent column reads as an empty field.
struct FakeBox {
    std::map<std::string, std::string> fields;
    FakeValue Field(std::string_view name) const {
        auto it = fields.find(std::string(name));
        return {it == fields.end() ? std::string() : it->second};
    }
};

}  // namespace

TEST(TransferFilterEval, TableCursorAndResolver) {
    FakeBox box{{{"CITY", "Zürich"}, {"EMAILADDRESS", "ann@example.org"}}};
    // The resolver below returns positions in this vector: 0 is EMAILADDRESS and 1 is CITY. The
    // box keys are the column names, not the rule labels.
    const std::vector<std::string> columns{"EMAILADDRESS", "CITY"};
    // Unknown labels give -1. The 'FAX' check further down expects such a field to compare as
    // empty, so Equals '' keeps.
    const FieldResolver resolve = [](QStringView name) {
        if (name == u"Email Address") return 0;
        if (name == u"City") return 1;
        return -1;
    };
    TableCursorRecord<FakeBox> record(box, columns);
    auto eval = [&](const QStringList& rules) {
        return CompiledFilter::Compile(rules, resolve).Evaluate(record);
    };
    EXPECT_TRUE(eval({"Send where 'City'  Equals 'ZÜRICH'"}).Kept());
    // With -CS, "Zürich" no longer equals "ZÜRICH", which shows that the upper-casing above is
    // what made the match.
    EXPECT_TRUE(eval({"Send where 'City'  Equals 'ZÜRICH' -CS"}).Dropped());
    EXPECT_TRUE(eval({"Send where 'Email Address'  Ends with '.ORG'"}).Kept());
    EXPECT_TRUE(eval({"Send where 'FAX'  Equals ''"}).Kept());

    // Bad UTF-8 bytes compare as replacement characters, never crash.
    box.fields["CITY"] = std::string("Z\xC3", 2) + "rich\xF0\x9F";
    // The leading 'Z' survives the broken bytes, so a case-insensitive 'z' prefix still matches.
    EXPECT_TRUE(eval({"Send where 'City'  Starts with 'z'"}).Kept());
    // The ASCII run "rich" survives between the bad bytes, so Contains finds it.
    EXPECT_TRUE(eval({"Send where 'City'  Contains 'rich'"}).Kept());

    // Exclusion import: every rule compares the address, whatever it names.
    const CompiledFilter ex = CompiledFilter::Compile(
        {"Import where 'Email Address'  Ends with '.org'", "IGNORE where 'City' Starts with 'ann'"},
        [](QStringView) { return 0; });
    // A single column, because this resolver sends every label to index 0.
    TableCursorRecord<FakeBox> addressOnly(box, {"EMAILADDRESS"});
    const FilterVerdict v = ex.Evaluate(addressOnly);
    EXPECT_TRUE(v.Dropped());
    EXPECT_EQ(v.rule, 1);
    // RuleText gives back the rule's text exactly as it was compiled, for reporting the dropping
    // rule.
    EXPECT_EQ(ex.RuleText(v.rule), u"IGNORE where 'City' Starts with 'ann'");
}

TEST(TransferFilterEval, TableBindingByFieldName) {
    FakeBox box{{{"EMailAddress", "bob@example.org"}, {"City", "York"}}};
    // Maps each rule label to a cursor column name. An empty name marks a label with no column,
    // here "Full Name".
    const TableBinding binding = BindTableFields([](QStringView label) -> std::string {
        if (label == u"Email Address") return "EMailAddress";
        if (label == u"City") return "City";
        return {};
    });
    const CompiledFilter filter = CompiledFilter::Compile(
        {"Send where 'City'  Equals 'york'", "Send where 'Email Address'  Contains '@'",
         "IGNORE where 'City' Starts with 'L'", "Send where 'Full Name'  Equals ''"},
        binding.resolver);
    // The column list is read after Compile and filled in the order labels are first used: City
    // from rule 0, then EMailAddress. "Full Name" has no column and adds none. The record must be
    // built after this point.
    EXPECT_EQ(*binding.columns, (std::vector<std::string>{"City", "EMailAddress"}));
    TableCursorRecord<FakeBox> record(box, *binding.columns);
    // York equals 'york' and the address has '@'. City does not start with 'L', and the unmapped
    // Full Name reads empty.
    EXPECT_TRUE(filter.Evaluate(record).Kept());
    box.fields["City"] = "Leeds";
    // With "Leeds", rule 0 fails first; rule 2 would also drop, but only the first dropping rule
    // is reported.
    EXPECT_EQ(filter.Evaluate(record).rule, 0);
}

TEST(TransferFilterEval, LongFieldsAndErrorMessages) {
    // The match sits 300 characters into a 606-character value, and the value ends in 300 'b's.
    const QString longValue = QString(300, u'a') + QStringLiteral("needle") + QString(300, u'b');
    EXPECT_TRUE(Evaluate({"Send where 'City'  Contains 'NEEDLE'"}, {{"City", longValue}}).Kept());
    EXPECT_TRUE(Evaluate({"Send where 'City'  Ends with 'BBB'"}, {{"City", longValue}}).Kept());

    // A text with no apostrophes, so it fails when evaluated.
    const CompiledFilter bad = CompiledFilter::Compile({"Send where City"});
    // No values are set; the verdict fails on the malformed rule, not on a missing field.
    NamedValuesRecord none(bad);
    const FilterVerdict v = bad.Evaluate(none);
    ASSERT_TRUE(v.Failed());
    // The expected message is the send-run prefix, a fixed description, the rule text, and a
    // trailing number.
    EXPECT_EQ(FilterErrorMessage(FilterHost::SendRun, bad, v),
              u"IsFilteredError: The filter rule is not well formed: Send where City - 5");
    // Each host has its own prefix; the next lines fix the strings for the other hosts.
    EXPECT_EQ(FilterErrorPrefix(FilterHost::Import), u"RunFilters Error: ");
    EXPECT_EQ(FilterErrorPrefix(FilterHost::GroupExport), u"RunFilters (Export) Error: ");
    EXPECT_EQ(FilterErrorPrefix(FilterHost::ExclusionExport), u"RunEXFilters (Export) Error: ");
    EXPECT_EQ(FilterErrorPrefix(FilterHost::ExclusionImport), u"EXRunFilters Error: ");
}
