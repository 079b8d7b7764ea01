#include "csv/Csv.h"

#include <cstring>

namespace csv {

void AppendValue(std::string& out, std::string_view value, const WriteOptions& options) {
    const char sep = options.separator;
    bool quote = false;
    for (const char c : value) {
        if (c == sep || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (options.quoteOuterSpaces && !value.empty() && (value.front() == ' ' || value.back() == ' '))
        quote = true;
    const bool guard = options.guardFormulas && !value.empty() &&
                       (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@');
    if (!quote) {
        if (guard) out.push_back('\'');
        out.append(value);
        return;
    }
    out.push_back('"');
    if (guard) out.push_back('\'');
    size_t start = 0;
    for (size_t q; (q = value.find('"', start)) != std::string_view::npos; start = q + 1) {
        out.append(value.substr(start, q + 1 - start));
        out.push_back('"');
    }
    out.append(value.substr(start));
    out.push_back('"');
}

namespace {
const char* Describe(ParseError::Kind kind) {
    return kind == ParseError::Kind::OpenQuote ? "a quoted cell is not closed"
                                               : "text after a closing quote";
}
}  // namespace

ParseError::ParseError(Kind kind, long line)
    : std::runtime_error(Describe(kind)), kind_(kind), line_(line) {}

Reader::Reader(std::string_view text, ReadOptions options)
    : options_(options), data_(text.data()), end_(text.size()) {}

Reader::Reader(std::FILE* in, ReadOptions options)
    : options_(options), in_(in), buffer_(size_t{1} << 20), data_(buffer_.data()) {}

bool Reader::Fill() {
    if (!in_) return false;
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
    return end_ > 0;
}

void Reader::TakeQuoted(std::string& cell) {
    size_t i = pos_;
    while (i < end_ && data_[i] != '"' && data_[i] != '\n') ++i;
    cell.append(data_ + pos_, i - pos_);
    pos_ = i;
}

bool Reader::Next(std::vector<std::string>& cells) {
    if (first_) {
        first_ = false;
        // A byte-order mark EF BB BF; the first block of a file holds all of
        // it when the file does.
        if (Peek() != EOF && end_ - pos_ >= 3 && std::memcmp(data_ + pos_, "\xEF\xBB\xBF", 3) == 0)
            pos_ += 3;
    }
    const int sep = static_cast<unsigned char>(options_.separator);
    int c = Peek();
    if (c == EOF) {
        cells.clear();
        return false;
    }
    rowLine_ = line_;
    auto endLine = [this](int c) {
        if (c == '\r' && Peek() == '\n') Get();
        if (c == '\r' || c == '\n') ++line_;
    };
    if (c == '\r' || c == '\n') {  // a blank line
        endLine(Get());
        cells.clear();
        return true;
    }
    size_t count = 0;  // cells filled; the strings of the last row are reused
    for (;;) {
        if (count == cells.size()) cells.emplace_back();
        std::string& cell = cells[count++];
        cell.clear();
        c = Get();
        if (c == '"') {
            for (;;) {
                TakeQuoted(cell);
                c = Get();
                if (c == EOF) throw ParseError(ParseError::Kind::OpenQuote, line_);
                if (c == '"') {
                    if (Peek() != '"') break;
                    Get();
                } else {
                    ++line_;  // LF
                }
                cell.push_back(static_cast<char>(c));
            }
            c = Get();
            if (c != sep && c != '\n' && c != '\r' && c != EOF && !options_.keepTextAfterQuote)
                throw ParseError(ParseError::Kind::TextAfterQuote, line_);
        }
        while (c != sep && c != '\n' && c != '\r' && c != EOF) {
            cell.push_back(static_cast<char>(c));
            // The rest of the cell within the block, in one append.
            size_t i = pos_;
            while (i < end_) {
                const int b = static_cast<unsigned char>(data_[i]);
                if (b == sep || b == '\n' || b == '\r') break;
                ++i;
            }
            cell.append(data_ + pos_, i - pos_);
            pos_ = i;
            c = Get();
        }
        if (c == sep) continue;
        endLine(c);
        cells.resize(count);
        return true;
    }
}

}  // namespace csv
