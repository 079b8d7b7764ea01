// Records of delimited import data: one line each, except that a value
// beginning with a double quote runs on across line ends until its closing
// quote (RFC 4180), so a record may span several lines.
#pragma once

#include <QtGlobal>
#include <deque>
#include <string>
#include <string_view>

#include "transfer/importer/TextSource.h"

namespace transfer::importer {

// A quoted value left open for this many lines, or bytes, is taken as a
// quote that never closes.
inline constexpr size_t kMaxRecordLines = 200;
inline constexpr size_t kMaxRecordBytes = 256 * 1024;

class RecordReader {
  public:
    struct Record {
        std::string_view text;  // line ends inside quoted values kept as read
        qint64 line = 0;        // number of the record's first line, from 1
        // A quoted value never closed: `text` is the record's first line
        // alone, and the lines after it are read again as records of their own.
        bool unclosedQuote = false;
    };

    RecordReader(TextSource& source, char delimiter) : source_(source), delimiter_(delimiter) {}

    // The next record; its text stays valid until the next call. False at
    // the end of the data.
    bool Next(Record& record);

  private:
    struct Line {
        std::string text;
        const char* end;
    };
    bool Pull(std::string_view& line, const char*& end);

    TextSource& source_;
    char delimiter_;
    std::deque<Line> replay_;  // lines read ahead for a quote that never closed
    std::string current_;
    std::string joined_;
    qint64 lineNumber_ = 0;
};

}  // namespace transfer::importer
