/*
 * Turns source lines into records, joining lines while a quoted value is still open. Pull takes
 * lines first from replay_, which holds lines read ahead for an earlier record, and then from the
 * source, and it numbers each line. Next joins lines until the quotes close; when they never
 * close, it returns the first line flagged and queues the rest for replay.
 */
#include "transfer/importer/RecordReader.h"

#include <vector>

#include "transfer/importer/Parsing.h"

namespace transfer::importer {

bool RecordReader::Pull(std::string_view& line, const char*& end) {
    if (!replay_.empty()) {
        current_ = std::move(replay_.front().text);
        end = replay_.front().end;
        replay_.pop_front();
        line = current_;
    } else if (source_.NextLine(line)) {
        end = source_.LineEnd();
    } else {
        return false;
    }
    ++lineNumber_;
    return true;
}

bool RecordReader::Next(Record& record) {
    std::string_view line;
    const char* end = "";
    if (!Pull(line, end)) return false;
    record = {line, lineNumber_, false};
    if (!EndsInsideQuotes(line, delimiter_)) return true;

    // A quoted value runs on: join the following lines until it closes.
    joined_.assign(line);
    const size_t firstLength = joined_.size();
    std::vector<Line> ahead;
    while (ahead.size() < kMaxRecordLines && joined_.size() < kMaxRecordBytes) {
        const char* lastEnd = end;
        std::string_view more;
        if (!Pull(more, end)) break;
        ahead.push_back({std::string(more), end});
        // The previous line's own end goes between the two lines, so "1 High St\r\nLeeds" keeps
        // its CRLF.
        joined_ += lastEnd;
        joined_ += more;
        if (!EndsInsideQuotes(joined_, delimiter_)) {
            record.text = joined_;
            return true;
        }
    }
    // The quote never closes: only the first line is lost to it.
    lineNumber_ -= qint64(ahead.size());
    replay_.insert(replay_.begin(), std::make_move_iterator(ahead.begin()),
                   std::make_move_iterator(ahead.end()));
    record.text = std::string_view(joined_).substr(0, firstLength);
    record.unclosedQuote = true;
    return true;
}

}  // namespace transfer::importer
