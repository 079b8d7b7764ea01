// CSV as RFC 4180 has it: comma-separated cells, cells with commas, quotes or
// line breaks in double quotes, a quote inside doubled. Reads LF or CR LF line
// ends and skips a UTF-8 byte-order mark; writes CR LF.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace recbox::tool {

class CsvReader {
  public:
    explicit CsvReader(std::FILE* in);
    // Reads the next row into cells; false at the end of the input. Throws
    // std::runtime_error for a quote left open at the end of the input.
    bool Next(std::vector<std::string>& cells);
    // The line on which the last row read began, counted from 1.
    long Line() const { return rowLine_; }

  private:
    int Get();
    int Peek();
    bool Fill();
    std::FILE* in_;
    std::vector<char> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    long line_ = 1;
    long rowLine_ = 0;
    bool first_ = true;
};

class CsvWriter {
  public:
    explicit CsvWriter(std::FILE* out) : out_(out) {}
    ~CsvWriter() { Flush(); }
    void Cell(std::string_view text);  // one cell of the current row
    void EndRow();
    void Flush();

  private:
    std::FILE* out_;
    std::string pending_;
    bool rowStarted_ = false;
};

}  // namespace recbox::tool
