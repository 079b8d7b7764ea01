// recbox: look into and change table files from the command line.
//
//   recbox info TABLE
//   recbox dump TABLE [--all]
//   recbox load TABLE [--create-group] < CSV
//   recbox find TABLE FIELD COMPARISON VALUE
//   recbox compact TABLE
//   recbox sort TABLE FIELD
//   recbox COMMAND --help
//
// Options may stand anywhere after the command.
//
// Errors print "recbox: " with the engine's number and description on
// standard error; the exit status is then 1 (2 for a wrong command line).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "csv/Csv.h"
#include "groups/layout/RecipientLayout.h"
#include "recbox/RecBox.h"

namespace recbox::tool {
namespace {

constexpr int kUsageError = 5;  // invalid procedure call or argument

const char kUsage[] =
    "usage: recbox info TABLE\n"
    "       recbox dump TABLE [--all]\n"
    "       recbox load TABLE [--create-group] < CSV\n"
    "       recbox find TABLE FIELD COMPARISON VALUE\n"
    "       recbox compact TABLE\n"
    "       recbox sort TABLE FIELD\n"
    "       recbox COMMAND --help\n";

const char* TypeName(int16_t type) {
    switch (type) {
        case kText:
            return "text";
        case kShort:
            return "short";
        case kLong:
            return "long";
        case kSingle:
            return "single";
        case kDouble:
            return "double";
        case kCurrency:
            return "currency";
        case kDate:
            return "date";
        case kByte:
            return "byte";
        default:
            return "empty";
    }
}

int Info(const std::string& table) {
    RecBox rb;
    rb.StartDb(table);
    std::printf("%-50s %-8s %6s %7s\n", "FIELD", "TYPE", "WIDTH", "OFFSET");
    for (const Fieldtype& f : rb.Fields())
        std::printf("%-50s %-8s %6d %7d\n", f.Name.c_str(), TypeName(f.Fieldtype), f.Length,
                    f.Offset);
    const int32_t count = rb.RecordCount();
    int32_t deleted = 0;
    for (int32_t i = 0; i < count; ++i) {
        rb.SetRecord(i);
        if (std::get<uint8_t>(rb.Field("DELETED").Stored()) == 1) ++deleted;
    }
    std::printf("header length: %zu\n", 6 + 54 * (rb.Fields().size() + 1));
    std::printf("record length: %d\n", rb.RecordLength());
    std::printf("records: %d\n", count);
    std::printf("deleted: %d\n", deleted);
    return 0;
}

// True for a number or date field that was never written: its bytes are
// still the spaces of a new record (a real value never spells those).
bool NeverWritten(const Value& v) {
    constexpr uint64_t kSpaces8 = 0x2020202020202020ULL;
    constexpr uint32_t kSpaces4 = 0x20202020U;
    uint64_t bits8 = 0;
    uint32_t bits4 = 0;
    if (const auto* d = std::get_if<OleDate>(&v.Stored())) {
        std::memcpy(&bits8, &d->days, 8);
        return bits8 == kSpaces8;
    }
    if (const auto* d = std::get_if<double>(&v.Stored())) {
        std::memcpy(&bits8, d, 8);
        return bits8 == kSpaces8;
    }
    if (const auto* c = std::get_if<Currency>(&v.Stored()))
        return static_cast<uint64_t>(c->scaled) == kSpaces8;
    if (const auto* f = std::get_if<float>(&v.Stored())) {
        std::memcpy(&bits4, f, 4);
        return bits4 == kSpaces4;
    }
    return false;
}

// CSV rows to standard output, a megabyte at a time; what is left goes out
// when the dump ends, also when an error ends it.
class StdoutCsv {
  public:
    ~StdoutCsv() { Flush(); }
    void Cell(std::string_view text) { csv_.Value(text); }
    void EndRow() {
        csv_.EndRow();
        if (csv_.Text().size() >= (size_t{1} << 20)) Flush();
    }
    void Flush() {
        std::string& text = csv_.Text();
        if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
        text.clear();
        std::fflush(stdout);
    }

  private:
    csv::Writer csv_;
};

int Dump(const std::string& table, bool all) {
    RecBox rb;
    rb.StartDb(table);
    StdoutCsv out;
    const auto& fields = rb.Fields();
    if (all) out.Cell("DELETED");
    for (size_t i = 1; i < fields.size(); ++i) out.Cell(fields[i].Name);
    out.EndRow();
    const int32_t count = rb.RecordCount();
    for (int32_t r = 0; r < count; ++r) {
        rb.SetRecord(r);
        const bool deleted = std::get<uint8_t>(rb.Field("DELETED").Stored()) == 1;
        if (deleted && !all) continue;
        if (all) out.Cell(deleted ? "1" : "0");
        for (size_t i = 1; i < fields.size(); ++i) {
            const Value v = rb.Field(fields[i].Name);
            out.Cell(NeverWritten(v) ? std::string() : v.ToText());
        }
        out.EndRow();
    }
    return 0;
}

// Rows are read in batches and each batch is appended with one write, after
// every row of it was converted; a row that can't be is reported with its
// line, and the rows before it are kept.
int Load(const std::string& table, bool createGroup) {
    RecBox rb;
    if (createGroup) groups::layout::CreateGroupTable(rb, table);
    rb.StartDb(table, Access::Write);
    // Text after a closing quote is kept, as spreadsheets read it.
    csv::Reader in(stdin, {.keepTextAfterQuote = true});
    std::vector<std::string> header;
    if (!in.Next(header)) return 0;
    if (header.empty()) header.emplace_back();  // a blank first line: one unnamed column
    // Columns matched to fields by name without regard to case; a DELETED
    // column (as "dump --all" writes it) marks records deleted.
    std::vector<int> positions;
    for (const std::string& column : header) {
        const std::string name = rb.FieldName(column);  // error 93 for an unknown column
        const auto& fields = rb.Fields();
        int position = 1;
        while (fields[static_cast<size_t>(position - 1)].Name != name) ++position;
        positions.push_back(position);
    }
    constexpr size_t kBatch = 4096;
    std::vector<std::vector<std::string>> rows(kBatch);  // reused from batch to batch
    std::vector<long> lines(kBatch);
    long loaded = 0;
    for (;;) {
        size_t n = 0;
        try {
            while (n < kBatch && in.Next(rows[n])) {
                const auto& cells = rows[n];
                if (cells.empty() || (cells.size() == 1 && cells[0].empty()))
                    continue;  // a blank line, or one empty cell
                if (cells.size() > positions.size())
                    throw RecBoxError(kUsageError, "CSV line " + std::to_string(in.Line()) +
                                                       " has " + std::to_string(cells.size()) +
                                                       " cells, the header " +
                                                       std::to_string(positions.size()));
                lines[n++] = in.Line();
            }
        } catch (const std::runtime_error& e) {
            const bool ours = dynamic_cast<const RecBoxError*>(&e) != nullptr;
            throw RecBoxError(ours ? static_cast<const RecBoxError&>(e).Number() : kUsageError,
                              std::string(ours ? "" : "CSV: ") + e.what() + " (" +
                                  std::to_string(loaded) + " rows were loaded)");
        }
        if (n == 0) break;
        const std::span<const std::vector<std::string>> batch(rows.data(), n);
        try {
            rb.AppendRows(batch, positions);
            loaded += static_cast<long>(n);
        } catch (const RecBoxError&) {
            // Find the row at fault, keeping the rows before it.
            for (size_t k = 0; k < n; ++k) {
                try {
                    rb.AppendRows(batch.subspan(k, 1), positions);
                    ++loaded;
                } catch (const RecBoxError& e) {
                    throw RecBoxError(e.Number(), e.Description() + " (CSV line " +
                                                      std::to_string(lines[k]) + "; " +
                                                      std::to_string(loaded) +
                                                      " rows were loaded before it)");
                }
            }
        }
    }
    return 0;
}

int Find(const std::string& table, const std::string& field, const std::string& comparison,
         const std::string& value) {
    RecBox rb;
    rb.StartDb(table);
    std::string out;
    for (bool found = rb.FindFirst(field, comparison, value); found; found = rb.FindNext()) {
        out += std::to_string(rb.Record());
        out += '\n';
        if (out.size() > 65536) {
            std::fputs(out.c_str(), stdout);
            out.clear();
        }
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

// A progress bar on standard error when it is a terminal.
std::function<void(int16_t)> ProgressBar() {
    if (!::isatty(STDERR_FILENO)) return {};
    return [](int16_t percent) {
        const int width = 40;
        const int filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), '.').c_str(), percent);
        std::fflush(stderr);
    };
}

int Rewrite(const std::string& table, const std::string* field) {
    RecBox rb;
    auto bar = ProgressBar();
    rb.SetProgressChange(bar);
    try {
        if (field) {
            rb.SortDB(table, *field);
        } else {
            rb.CompactDB(table);
        }
    } catch (...) {
        if (bar) std::fputc('\n', stderr);
        throw;
    }
    if (bar) {
        bar(100);
        std::fputc('\n', stderr);
    }
    return 0;
}

// One command of the tool: its words, the options it takes and its help.
struct Command {
    const char* name;
    size_t operands;
    const char* option;  // the one option it takes, or nullptr
    const char* help;
};

const Command kCommands[] = {
    {"info", 1, nullptr,
     "usage: recbox info TABLE\n"
     "Prints the fields of TABLE (name, type, width, offset), the header and record\n"
     "lengths and the numbers of records and of deleted records.\n"},
    {"dump", 1, "--all",
     "usage: recbox dump TABLE [--all]\n"
     "Writes the records of TABLE as CSV on standard output, a header row first.\n"
     "  --all   deleted records too, with a DELETED column first\n"},
    {"load", 1, "--create-group",
     "usage: recbox load TABLE [--create-group] < CSV\n"
     "Appends the CSV rows of standard input; the header row names the fields (any\n"
     "letter case); a DELETED column marks records deleted.\n"
     "  --create-group   create TABLE as a group table first\n"},
    {"find", 4, nullptr,
     "usage: recbox find TABLE FIELD COMPARISON VALUE\n"
     "Prints the number of every record whose FIELD compares with VALUE\n"
     "(COMPARISON: = <> < > <= >= HAS STARTS ENDS); a VALUE that begins with \"--\"\n"
     "follows \"--\".\n"},
    {"compact", 1, nullptr,
     "usage: recbox compact TABLE\n"
     "Rewrites TABLE without its deleted records.\n"},
    {"sort", 2, nullptr,
     "usage: recbox sort TABLE FIELD\n"
     "Rewrites TABLE with its records in the order of FIELD.\n"},
};

// Options (words beginning with "--", and -h) may stand anywhere after the
// command ("dump --all T" is "dump T --all"); "--" ends them. --help or -h
// prints the command's help.
int Run(const std::vector<std::string>& args) {
    auto usage = [] {
        std::fputs(kUsage, stderr);
        return 2;
    };
    if (args.empty()) return usage();
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (args[0] == c.name) command = &c;
    if (!command) return usage();
    std::vector<std::string> operands;
    bool option = false, optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || (a.rfind("--", 0) != 0 && a != "-h")) {
            operands.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(command->help, stdout);
            return 0;
        } else if (command->option && a == command->option) {
            option = true;
        } else {
            std::fprintf(stderr, "recbox %s: unknown option %s\n", command->name, a.c_str());
            std::fputs(command->help, stderr);
            return 2;
        }
    }
    if (operands.size() != command->operands) {
        std::fputs(command->help, stderr);
        return 2;
    }
    const std::string name = command->name;
    if (name == "info") return Info(operands[0]);
    if (name == "dump") return Dump(operands[0], option);
    if (name == "load") return Load(operands[0], option);
    if (name == "find") return Find(operands[0], operands[1], operands[2], operands[3]);
    if (name == "compact") return Rewrite(operands[0], nullptr);
    return Rewrite(operands[0], &operands[1]);
}

}  // namespace
}  // namespace recbox::tool

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A table another program has in hand is waited for, with a word on why.
    recbox::RecBox::SetLockWaitNotice([](const std::string& table) {
        std::fprintf(stderr, "recbox: %s is in use by another program; waiting for it\n",
                     table.c_str());
    });
    try {
        return recbox::tool::Run(args);
    } catch (const recbox::RecBoxError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "recbox: %d %s\n", e.Number(), e.Description().c_str());
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "recbox: 7 %s\n", e.what());
    }
    return 1;
}
