/*
 * Compiles rule texts into comparisons over Unicode code points and applies them to recipient
 * records. Compile parses each non-blank text with ParseRuleText and maps its comparison word. It
 * upper-cases the value unless the rule is case-sensitive, and gives each field an id, either from
 * a FieldResolver or from its own names_ table. Evaluate runs the rules in order. For each rule it
 * decodes the record's field (UTF-16 or UTF-8) with the same case folding, and it stops at the
 * first rule that drops the record or fails. The ids fixed at compile time are the ids the record
 * must answer, so NamedValuesRecord and BindTableFields must be set up from the same compilation.
 */
#include "transfer/FilterEvaluator.h"

#include "core/ErrorLine.h"

#include <QChar>
#include <QHash>

namespace transfer {

namespace {

// U+FFFD, pushed in place of any malformed input.
constexpr char32_t kReplacement = 0xFFFD;

// Appends the code points of UTF-8 text to out; a malformed sequence gives one
// replacement character per byte that cannot start a well-formed sequence.
template <class Out>
void DecodeUtf8(std::string_view s, Out& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            out.Push(c);
            ++p;
            continue;
        }
        int extra = 0;
        char32_t cp = 0, min = 0;
        // The lead byte gives the number of continuation bytes, its payload bits, and the smallest
        // code point that length may encode; anything smaller is an overlong form.
        if ((c & 0xE0) == 0xC0)
            extra = 1, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, cp = c & 0x07, min = 0x10000;
        else {
            out.Push(kReplacement);
            ++p;
            continue;
        }
        // end - p counts the lead byte as well, so a three-byte lead with only two bytes left (end
        // - p == 2) is cut short.
        if (end - p <= extra) {
            out.Push(kReplacement);
            ++p;
            continue;
        }
        bool ok = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Only the lead byte is consumed on failure. Each continuation byte after it then fails
        // the lead-byte tests and gives its own replacement: for example C0 80 decodes to 0 < 0x80
        // and yields two replacement characters.
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.Push(kReplacement);
            ++p;
            continue;
        }
        out.Push(cp);
        p += extra + 1;
    }
}

template <class Out>
void DecodeUtf16(QStringView s, Out& out) {
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        // A high surrogate followed by a low one is combined into one code point; a surrogate
        // without its partner becomes the replacement character.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            out.Push(QChar::surrogateToUcs4(c, s[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            out.Push(kReplacement);
        } else {
            out.Push(c);
        }
    }
}

// Code points of one field, upper-cased on request. Short fields stay on the
// stack; longer ones spill into a string.
class CodePoints {
  public:
    explicit CodePoints(bool upper) : upper_(upper) {}
    void Push(char32_t cp) {
        // ASCII takes a fast path. As unsigned arithmetic, cp - U'a' < 26 holds only for a to z,
        // so 'q' (0x71) becomes 0x51 'Q'. Other ASCII stays as is, and anything above goes through
        // QChar::toUpper.
        if (upper_) cp = cp < 0x80 ? (cp - U'a' < 26u ? cp - 32 : cp) : QChar::toUpper(cp);
        // The first 256 code points fill inline_; the 257th copies them into heap_, and every
        // later one is appended there, which is why View prefers heap_ when it is non-empty.
        if (heap_.empty() && size_ < kInline) {
            inline_[size_++] = cp;
            return;
        }
        if (heap_.empty()) heap_.assign(inline_, size_);
        heap_.push_back(cp);
    }
    std::u32string_view View() const {
        return heap_.empty() ? std::u32string_view(inline_, size_) : std::u32string_view(heap_);
    }

  private:
    static constexpr size_t kInline = 256;
    bool upper_;
    // Left uninitialised; only the first size_ entries are ever read.
    char32_t inline_[kInline];
    size_t size_ = 0;
    std::u32string heap_;
};

std::u32string ToCodePoints(QStringView s, bool upper) {
    CodePoints cps(upper);
    DecodeUtf16(s, cps);
    // The view points into cps's own storage, so it is copied into an owned string before cps goes
    // away.
    return std::u32string(cps.View());
}

}  // namespace

CompiledFilter CompiledFilter::Compile(const QStringList& rules, const FieldResolver& resolve) {
    CompiledFilter filter;
    // Without a resolver, each distinct field name gets the next free id, equal to its position in
    // names_.
    QHash<QString, int> ownIds;
    filter.rules_.reserve(size_t(rules.size()));
    for (const QString& text : rules) {
        // Skipped texts take no slot, so a verdict's rule index counts only the non-blank texts.
        if (text.trimmed().isEmpty()) continue;  // e.g. the empty entry of an unset list
        Rule rule;
        rule.text = text;
        const std::optional<RuleParts> parts = ParseRuleText(text);
        // A text that does not parse is still kept with Rule's default settings, so it holds its
        // place in the order.
        if (parts) {
            rule.ignore = parts->kind == RuleKind::Ignore;
            rule.caseSensitive = parts->caseSensitive;
            const QString& cmp = parts->comparison;
            if (cmp == u"Equals")
                rule.match = Match::Equals;
            else if (cmp == u"Contains")
                rule.match = Match::Contains;
            else if (cmp == u"Starts with")
                rule.match = Match::StartsWith;
            else if (cmp == u"Ends with")
                rule.match = Match::EndsWith;
            else
                rule.match = Match::Unknown;
            rule.value = ToCodePoints(parts->value, !rule.caseSensitive);
            // Case-insensitive values are upper-cased already, so one test serves both.
            rule.blankWord = rule.match == Match::Equals && rule.value == U"BLANK";
            if (resolve) {
                // A resolver may return -1, as BindTableFields does for a name without a column;
                // such a rule then compares against an empty field.
                rule.fieldId = resolve(parts->field);
            } else {
                auto it = ownIds.find(parts->field);
                if (it == ownIds.end()) {
                    it = ownIds.insert(parts->field, int(filter.names_.size()));
                    filter.names_.append(parts->field);
                }
                rule.fieldId = it.value();
            }
        }
        filter.rules_.push_back(std::move(rule));
    }
    return filter;
}

FilterVerdict CompiledFilter::Evaluate(const FilterRecord& record) const {
    for (size_t i = 0; i < rules_.size(); ++i) {
        const Rule& rule = rules_[i];
        // Evaluation stops at this rule, and its index goes into the verdict so the caller can
        // report the rule text.
        if (rule.match == Match::Bad) return {FilterVerdict::Error, int(i)};
        // A comparison word outside the four known ones drops every record at this rule.
        if (rule.match == Match::Unknown) return {FilterVerdict::Drop, int(i)};

        CodePoints field(!rule.caseSensitive);
        // With a negative id the field stays empty.
        if (rule.fieldId >= 0) {
            const FieldText text = record.Value(rule.fieldId);
            if (text.IsUtf16())
                DecodeUtf16(text.Utf16(), field);
            else
                DecodeUtf8(text.Utf8(), field);
        }
        const std::u32string_view f = field.View();
        const std::u32string_view v = rule.value;
        bool matched = false;
        switch (rule.match) {
            case Match::Equals:
                // An Equals rule with an empty value matches only empty fields.
                matched = f == v || (rule.blankWord && f.empty());
                break;
            case Match::Contains:
                // An empty value in Contains, Starts with or Ends with matches every field.
                matched = f.find(v) != std::u32string_view::npos;
                break;
            case Match::StartsWith:
                matched = f.starts_with(v);
                break;
            case Match::EndsWith:
                matched = f.ends_with(v);
                break;
            default:
                break;
        }
        // An include rule drops when it does not match, and an ignore rule drops when it does. For
        // example, case-insensitive IGNORE 'City' Equals 'Leeds' against "leeds" gives matched ==
        // ignore == true, so Drop. A record is kept only when no rule drops it, which is the
        // default verdict below.
        if (matched == rule.ignore) return {FilterVerdict::Drop, int(i)};
    }
    return {};
}

QString CompiledFilter::ErrorDescription(const FilterVerdict& verdict) const {
    // A verdict that did not fail, or whose index is out of range, gives an empty description.
    if (!verdict.Failed() || verdict.rule < 0 || verdict.rule >= Size()) return {};
    return QStringLiteral("The filter rule is not well formed: ") + RuleText(verdict.rule);
}

void NamedValuesRecord::Set(QStringView name, const QString& value) {
    for (qsizetype i = 0; i < names_->size(); ++i) {
        // Every entry with this name gets the value; a name not in the list is ignored.
        if (names_->at(i) == name) values_[size_t(i)] = value;
    }
}

void NamedValuesRecord::Clear() {
    for (QString& v : values_) v.clear();
}

FieldText NamedValuesRecord::Value(int fieldId) const {
    // An unknown or negative id reads as an empty field.
    if (fieldId < 0 || size_t(fieldId) >= values_.size()) return {};
    return FieldText(values_[size_t(fieldId)]);
}

TableBinding BindTableFields(std::function<std::string(QStringView fieldName)> fieldNameOf) {
    // The resolver and the returned binding share columns. Compile fills it while resolving names,
    // and the record reader afterwards uses the same column order, so rules must be compiled
    // before records are read.
    auto columns = std::make_shared<std::vector<std::string>>();
    FieldResolver resolver = [columns, fieldNameOf = std::move(fieldNameOf)](QStringView name) {
        const std::string column = fieldNameOf(name);
        // A label with no column name resolves to -1 and reads as empty.
        if (column.empty()) return -1;
        for (size_t i = 0; i < columns->size(); ++i) {
            // Two labels that clean to the same column share one id.
            if ((*columns)[i] == column) return int(i);
        }
        columns->push_back(column);
        return int(columns->size() - 1);
    };
    return {std::move(resolver), std::move(columns)};
}

QString FilterErrorPrefix(FilterHost host) {
    switch (host) {
        case FilterHost::Import:
            return QStringLiteral("RunFilters Error: ");
        case FilterHost::GroupExport:
            return QStringLiteral("RunFilters (Export) Error: ");
        case FilterHost::ExclusionExport:
            return QStringLiteral("RunEXFilters (Export) Error: ");
        case FilterHost::ExclusionImport:
            return QStringLiteral("EXRunFilters Error: ");
        case FilterHost::SendRun:
            return QStringLiteral("IsFilteredError: ");
    }
    return {};
}

QString FilterErrorMessage(FilterHost host, const CompiledFilter& filter,
                           const FilterVerdict& verdict) {
    // The host prefix tells which run reported the bad rule; kBadRuleErrorNumber is the same for
    // every host.
    return core::ErrorLine(FilterErrorPrefix(host), filter.ErrorDescription(verdict),
                           kBadRuleErrorNumber);
}

}  // namespace transfer
