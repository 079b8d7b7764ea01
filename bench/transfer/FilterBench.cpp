// Filter evaluation over 1,000,000 recipient records held as UTF-8 text (as
// the record engine gives them): the compiled evaluator side by side with the
// straightforward way, which reads every rule text again and upper-cases
// field and value as QStrings for each record. Reports time per record, the
// ratio, and the heap allocations the compiled evaluator made.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "transfer/FilterEvaluator.h"

static std::atomic<long> gAllocations{0};
void* operator new(size_t n) {
    ++gAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

using namespace transfer;

namespace {

const QStringList kFields{"Email Address", "First Name", "Last Name",
                          "City",          "Country",    "Zip / Post Code"};

struct Row {
    std::string v[6];
};

struct RowRecord : FilterRecord {
    const Row* row = nullptr;
    FieldText Value(int id) const override { return FieldText(std::string_view(row->v[id])); }
};

std::vector<Row> MakeRows(size_t n) {
    const char* cities[] = {"Leeds", "London", "Zürich", "Lyon", "York", "Liverpool"};
    const char* countries[] = {"UK", "uk", "Switzerland", "France", "United Kingdom"};
    std::vector<Row> rows(n);
    for (size_t i = 0; i < n; ++i) {
        Row& r = rows[i];
        r.v[0] = "recipient" + std::to_string(i) + (i % 7 ? "@example.co.uk" : "@test.example.org");
        r.v[1] = "Firstname" + std::to_string(i % 100);
        r.v[2] = i % 11 ? "Lastname" + std::to_string(i % 1000) : "O'Brien";
        r.v[3] = cities[i % 6];
        r.v[4] = countries[i % 5];
        r.v[5] = "LS" + std::to_string(i % 30) + " 4AB";
    }
    return rows;
}

// The straightforward evaluator: parse, convert, upper-case, compare, per record.
bool NaiveKeeps(const QStringList& rules, const Row& row) {
    for (const QString& text : rules) {
        const auto parts = ParseRuleText(text);
        if (!parts) return false;
        const int id = int(kFields.indexOf(parts->field));
        QString field = id < 0 ? QString() : QString::fromUtf8(row.v[id]);
        QString value = parts->value;
        if (!parts->caseSensitive) {
            field = field.toUpper();
            value = value.toUpper();
        }
        bool m;
        if (parts->comparison == u"Equals")
            m = field == value;
        else if (parts->comparison == u"Contains")
            m = field.contains(value);
        else if (parts->comparison == u"Starts with")
            m = field.startsWith(value);
        else if (parts->comparison == u"Ends with")
            m = field.endsWith(value);
        else
            return false;
        if (m == (parts->kind == RuleKind::Ignore)) return false;
    }
    return true;
}

double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main() {
    const size_t n = 1'000'000;
    const std::vector<Row> rows = MakeRows(n);
    const QStringList rules{"Send where 'Country'  Contains 'U'",
                            "IGNORE where 'Email Address' Ends with '@test.example.org'",
                            "Send where 'City'  Starts with 'l'",
                            "IGNORE where 'Last Name' Equals 'O'Brien' -CS",
                            "Send where 'Zip / Post Code'  Contains '4ab'"};

    const CompiledFilter filter =
        CompiledFilter::Compile(rules, [](QStringView name) { return int(kFields.indexOf(name)); });
    RowRecord record;
    size_t keptCompiled = 0;
    const long allocBefore = gAllocations.load();
    auto t0 = std::chrono::steady_clock::now();
    for (const Row& row : rows) {
        record.row = &row;
        keptCompiled += filter.Evaluate(record).Kept();
    }
    const double compiled = Seconds(t0);
    const long allocations = gAllocations.load() - allocBefore;

    size_t keptNaive = 0;
    t0 = std::chrono::steady_clock::now();
    for (const Row& row : rows) keptNaive += NaiveKeeps(rules, row);
    const double naive = Seconds(t0);

    std::printf("records: %zu, rules: %lld, kept: %zu (straightforward: %zu)\n", n,
                static_cast<long long>(rules.size()), keptCompiled, keptNaive);
    std::printf("compiled evaluator:        %7.1f ns/record, %ld heap allocations\n",
                compiled * 1e9 / double(n), allocations);
    std::printf("parse per record (QString): %7.1f ns/record\n", naive * 1e9 / double(n));
    std::printf("ratio compiled/straightforward: %.3f\n", compiled / naive);
    return keptCompiled == keptNaive ? 0 : 1;
}
