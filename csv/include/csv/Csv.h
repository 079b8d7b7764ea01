// CSV as RFC 4180 has it: values separated by commas, a value that holds the
// separator, a double quote or a line break enclosed in double quotes with
// its quotes doubled, rows ending in CR LF. Text is UTF-8 bytes; separators,
// quotes and line ends are ASCII, so no rule ever splits a character.
//
// The writer takes another separator (tab, semicolon, space) for the
// delimited exports, and can guard values against spreadsheet formulas. The
// reader takes LF or CR LF (or a lone CR) line ends and a UTF-8 byte-order
// mark at the start.
#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace csv {

struct WriteOptions {
    char separator = ',';
    // A value beginning with "=", "+", "-" or "@" is written with a leading
    // apostrophe (inside the quotes when it is quoted), so that a
    // spreadsheet shows it as text instead of running it as a formula.
    bool guardFormulas = false;
    // A value that begins or ends with a space is quoted as well, so that a
    // reader that trims unquoted values keeps its spaces.
    bool quoteOuterSpaces = false;
};

// Appends one value to `out` as the options say: as it is, or quoted.
void AppendValue(std::string& out, std::string_view value, const WriteOptions& options = {});

// Rows of values into a text that the caller takes out as it likes (all at
// the end, or whenever it has grown).
class Writer {
  public:
    explicit Writer(WriteOptions options = {}) : options_(options) {}
    // One value of the current row.
    void Value(std::string_view value) {
        if (rowStarted_) text_.push_back(options_.separator);
        rowStarted_ = true;
        AppendValue(text_, value, options_);
    }
    // Ends the current row with CR LF.
    void EndRow() {
        text_.append("\r\n", 2);
        rowStarted_ = false;
    }
    // What was written so far; the caller may empty it between rows, and may
    // append text of its own there (a line that is not CSV).
    std::string& Text() { return text_; }

  private:
    WriteOptions options_;
    std::string text_;
    bool rowStarted_ = false;
};

struct ReadOptions {
    char separator = ',';
    // Text after a closing quote ("ab"c) is kept in the value, as
    // spreadsheets read it, instead of being an error.
    bool keepTextAfterQuote = false;
};

// Text that is not CSV, with the line (counted from 1) on which it was found.
class ParseError : public std::runtime_error {
  public:
    enum class Kind {
        OpenQuote,       // a quoted value runs to the end of the input
        TextAfterQuote,  // (without keepTextAfterQuote)
    };
    ParseError(Kind kind, long line);
    Kind What() const { return kind_; }
    // For an open quote, the last line of the input.
    long Line() const { return line_; }

  private:
    Kind kind_;
    long line_;
};

// Reads rows from a text in memory or from a file, a block at a time.
class Reader {
  public:
    // The text must outlive the reader.
    explicit Reader(std::string_view text, ReadOptions options = {});
    explicit Reader(std::FILE* in, ReadOptions options = {});

    // Reads the next row into `cells`, reusing their storage. A blank line is
    // a row without cells (a line holding only "" is one empty cell). False
    // at the end of the input. Throws ParseError.
    bool Next(std::vector<std::string>& cells);
    // The line on which the last row read began, counted from 1.
    long Line() const { return rowLine_; }

  private:
    bool Fill();
    int Get() {
        if (pos_ == end_ && !Fill()) return EOF;
        return static_cast<unsigned char>(data_[pos_++]);
    }
    int Peek() {
        if (pos_ == end_ && !Fill()) return EOF;
        return static_cast<unsigned char>(data_[pos_]);
    }
    // Appends the bytes from the cursor up to the next quote or LF (or the
    // end of the block) to `cell`.
    void TakeQuoted(std::string& cell);

    ReadOptions options_;
    std::FILE* in_ = nullptr;
    std::vector<char> buffer_;  // for a file
    const char* data_ = nullptr;
    size_t pos_ = 0;
    size_t end_ = 0;
    long line_ = 1;
    long rowLine_ = 0;
    bool first_ = true;
};

}  // namespace csv
