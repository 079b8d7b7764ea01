// The one evaluator of filter lists, used by every host (send run, import,
// export, exclusion import and export).
//
// A list is compiled once: every rule text is read into its parts, its value
// prepared for comparison, and its field name resolved to an id of the host's
// choosing. Evaluating a record then only asks the host for field values by id
// and compares; it allocates nothing for fields up to 256 characters.
//
// Semantics, for each rule from the top:
//   - an ignore rule begins with "IGNORE"; any other rule is an include rule;
//   - the rule compares with letter case respected when its text ends in
//     " -CS"; otherwise field and value are both compared in upper case;
//   - the field's value is the host's value for the rule's field name, or the
//     empty text for a name the host does not know;
//   - "Equals": the field equals the value; "Contains": the value occurs in the
//     field (an empty value occurs in every text); "Starts with" / "Ends with":
//     the field begins / ends with the value; the value "BLANK" (any case, or
//     exactly "BLANK" in a case-sensitive rule) with "Equals" also matches an
//     empty field, as the filter editor tells users to type it;
//   - any other comparison word drops the record, whatever the rule's kind;
//   - an include rule drops the record when there is no match, an ignore rule
//     when there is one; the first rule that drops ends the evaluation;
//   - a rule text that is not well formed makes the evaluation fail when it is
//     reached (the host reports it with its own prefix and stops its run).
// An empty list keeps every record.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/FilterRule.h"

namespace transfer {

// One field value as the host keeps it: UTF-8 bytes or UTF-16 text. A view:
// the host keeps the text alive until the evaluation of the record returns.
class FieldText {
  public:
    FieldText() = default;
    FieldText(std::string_view utf8) : u8_(utf8.data()), size_(utf8.size()) {}
    FieldText(QStringView utf16) : u16_(utf16.utf16()), size_(size_t(utf16.size())) {}
    FieldText(const QString& utf16) : FieldText(QStringView(utf16)) {}
    FieldText(const std::string& utf8) : FieldText(std::string_view(utf8)) {}

    bool IsEmpty() const { return size_ == 0; }
    bool IsUtf16() const { return u16_ != nullptr; }
    std::string_view Utf8() const {
        return u8_ ? std::string_view(u8_, size_) : std::string_view();
    }
    QStringView Utf16() const { return u16_ ? QStringView(u16_, qsizetype(size_)) : QStringView(); }

  private:
    const char* u8_ = nullptr;
    const char16_t* u16_ = nullptr;
    size_t size_ = 0;
};

// The host's record: field values by the ids its resolver gave (see compile()).
class FilterRecord {
  public:
    virtual ~FilterRecord() = default;
    virtual FieldText Value(int fieldId) const = 0;
};

// Turns a field name as a rule spells it (e.g. "Email Address") into the
// host's field id, or -1 for a name the host does not know.
using FieldResolver = std::function<int(QStringView fieldName)>;

// The outcome of evaluating one record.
struct FilterVerdict {
    enum Outcome { Keep, Drop, Error };
    Outcome outcome = Keep;
    int rule = -1;  // the rule that dropped the record or failed; -1 for Keep

    bool Kept() const { return outcome == Keep; }
    bool Dropped() const { return outcome == Drop; }
    bool Failed() const { return outcome == Error; }
};

// The error a rule that is not well formed raises, reported by hosts as their
// prefix, the description, " - " and the number.
inline constexpr int kBadRuleErrorNumber = 5;

// A filter list prepared for evaluation. Copyable; evaluate() is const and
// keeps no state, so one compiled list may serve several threads.
class CompiledFilter {
  public:
    CompiledFilter() = default;

    // Compiles the rule texts, leaving out empty or blank entries (so a list
    // holding one empty entry, as an unset send filter list does, keeps every
    // record); rule indexes count the rules kept. With a resolver the ids are
    // the host's; without one, every distinct field name gets the next id from
    // 0 in order of first use, and fieldNames() lists them by id.
    static CompiledFilter Compile(const QStringList& rules, const FieldResolver& resolve = {});

    bool IsEmpty() const { return rules_.empty(); }
    int Size() const { return int(rules_.size()); }
    // The original text of rule i (the reason a send run logs for a drop).
    const QString& RuleText(int i) const { return rules_[size_t(i)].text; }
    // The distinct field names of the rules, by id, when compiled without a
    // resolver; empty otherwise.
    const QStringList& FieldNames() const { return names_; }

    // Evaluates the list against one record.
    FilterVerdict Evaluate(const FilterRecord& record) const;

    // The description of the error of a failed verdict, e.g. for the send run
    // "IsFilteredError: " + description + " - " + number.
    QString ErrorDescription(const FilterVerdict& verdict) const;

  private:
    enum class Match : unsigned char { Equals, Contains, StartsWith, EndsWith, Unknown, Bad };
    struct Rule {
        QString text;
        Match match = Match::Bad;
        bool ignore = false;
        bool caseSensitive = false;
        bool blankWord = false;  // "Equals" with the value BLANK
        int fieldId = -1;
        std::u32string value;  // upper-cased unless case-sensitive
    };
    std::vector<Rule> rules_;
    QStringList names_;
};

// A record given as name/value pairs, for hosts that hold their values by name
// (the import's match-up values, the exclusion list's address and group, and
// tests). Built for one compiled filter (compiled without a resolver).
class NamedValuesRecord : public FilterRecord {
  public:
    explicit NamedValuesRecord(const CompiledFilter& filter)
        : names_(&filter.FieldNames()), values_(size_t(filter.FieldNames().size())) {}
    // Sets the value of a field name; names no rule uses are ignored.
    void Set(QStringView name, const QString& value);
    void Clear();
    FieldText Value(int fieldId) const override;

  private:
    const QStringList* names_;
    std::vector<QString> values_;
};

// A record read on demand from a table cursor such as recbox::RecBox: any type
// whose Field(name) gives something with ToText() returning std::string. The
// resolver of the host maps rule field names to indexes into `fieldNames`,
// the table's own field names (e.g. "City", "EMailAddress").
template <class Box>
class TableCursorRecord : public FilterRecord {
  public:
    TableCursorRecord(const Box& box, std::vector<std::string> fieldNames)
        : box_(box), names_(std::move(fieldNames)), cache_(names_.size()) {}
    FieldText Value(int fieldId) const override {
        std::string& slot = cache_[size_t(fieldId)];
        slot = box_.Field(names_[size_t(fieldId)]).ToText();
        return FieldText(std::string_view(slot));
    }

  private:
    const Box& box_;
    std::vector<std::string> names_;
    mutable std::vector<std::string> cache_;
};

// Binds rule field names to a table's own field names for TableCursorRecord:
// `fieldNameOf` turns a name as rules spell it into the table's field name
// (CleanName for recipient labels: "Email Address" -> "EMailAddress"), empty
// for a name the table lacks. Compile with `resolver`; afterwards `columns`
// holds the table field names by id.
struct TableBinding {
    FieldResolver resolver;
    std::shared_ptr<std::vector<std::string>> columns;
};
TableBinding BindTableFields(std::function<std::string(QStringView fieldName)> fieldNameOf);

// The prefix each host shows before an evaluation error.
enum class FilterHost { Import, GroupExport, ExclusionExport, ExclusionImport, SendRun };
QString FilterErrorPrefix(FilterHost host);
// prefix + description + " - " + number, ready for the host's message.
QString FilterErrorMessage(FilterHost host, const CompiledFilter& filter,
                           const FilterVerdict& verdict);

}  // namespace transfer
