/*
 * A buffered CSV reader and writer over C stdio streams. CsvReader reads one megabyte at a time
 * through Fill, with Get and Peek handing out bytes as 0 to 255 or EOF. Next uses them to parse
 * one row per call, and it skips a byte-order mark on the first call only. CsvWriter builds rows
 * in pending_ and writes them when EndRow finds a megabyte or more waiting, and on Flush.
 */
#include "Csv.h"

#include <stdexcept>

namespace recbox::tool {

CsvReader::CsvReader(std::FILE* in) : in_(in), buffer_(size_t{1} << 20) {}

// Rewinds pos_ to the buffer's start and refills it; a short or zero read just lowers end_, and
// zero reports the end of the input.
bool CsvReader::Fill() {
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
    return end_ > 0;
}

int CsvReader::Get() {
    if (pos_ == end_ && !Fill()) return EOF;
    // The cast to unsigned char keeps bytes above 0x7F positive, so they never equal EOF and
    // compare right with 0xEF.
    return static_cast<unsigned char>(buffer_[pos_++]);
}

int CsvReader::Peek() {
    if (pos_ == end_ && !Fill()) return EOF;
    return static_cast<unsigned char>(buffer_[pos_]);
}

bool CsvReader::Next(std::vector<std::string>& cells) {
    if (first_) {
        first_ = false;
        if (Peek() == 0xEF) {  // byte-order mark EF BB BF
            Get();
            if (Peek() == 0xBB) Get();
            if (Peek() == 0xBF) Get();
        }
    }
    int c = Peek();
    if (c == EOF) {
        cells.clear();
        return false;
    }
    // Taken before the cells are read, so a row whose quoted cell spans lines reports the line it
    // began on.
    rowLine_ = line_;
    size_t count = 0;  // cells filled; the strings of the last row are reused
    for (;;) {
        if (count == cells.size()) cells.emplace_back();
        // Only a quote as the first byte opens a quoted cell; in a"b the quote is kept as ordinary
        // text.
        std::string& cell = cells[count++];
        cell.clear();
        c = Get();
        if (c == '"') {
            for (;;) {
                c = Get();
                if (c == EOF) throw std::runtime_error("a quoted cell is not closed");
                if (c == '"') {
                    if (Peek() == '"') {
                        Get();
                        cell.push_back('"');
                        continue;
                    }
                    break;
                }
                // Only LF counts a line inside quotes, so a CR LF break counts once.
                if (c == '\n') ++line_;
                cell.push_back(static_cast<char>(c));
            }
            c = Get();
            // Text after the closing quote is kept, as lenient readers do.
            while (c != ',' && c != '\n' && c != '\r' && c != EOF) {
                cell.push_back(static_cast<char>(c));
                c = Get();
            }
        } else {
            // Fast path: scan the buffer for the end of an unquoted cell.
            while (c != ',' && c != '\n' && c != '\r' && c != EOF) {
                cell.push_back(static_cast<char>(c));
                // Copies the run of ordinary bytes from the buffer in one append rather than byte
                // by byte; the scan stops at end_, and Get then refills.
                size_t start = pos_, i = pos_;
                while (i < end_) {
                    char b = buffer_[i];
                    if (b == ',' || b == '\n' || b == '\r') break;
                    ++i;
                }
                cell.append(buffer_.data() + start, i - start);
                pos_ = i;
                c = Get();
            }
        }
        if (c == ',') continue;
        // CR LF is taken as one line end; a lone CR also ends the row.
        if (c == '\r' && Peek() == '\n') Get();
        if (c == '\r' || c == '\n') ++line_;
        // Drops strings left over from a longer previous row; a last line without a line break
        // still yields its row.
        cells.resize(count);
        return true;
    }
}

void CsvWriter::Cell(std::string_view text) {
    if (rowStarted_) pending_.push_back(',');
    rowStarted_ = true;
    // Only a cell with a comma, quote, CR or LF is quoted, with each quote doubled, so a"b is
    // written as "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        pending_.append(text);
    } else {
        pending_.push_back('"');
        for (char ch : text) {
            if (ch == '"') pending_.push_back('"');
            pending_.push_back(ch);
        }
        pending_.push_back('"');
    }
}

void CsvWriter::EndRow() {
    pending_.append("\r\n");
    rowStarted_ = false;
    if (pending_.size() >= (size_t{1} << 20)) Flush();
}

void CsvWriter::Flush() {
    if (!pending_.empty()) std::fwrite(pending_.data(), 1, pending_.size(), out_);
    pending_.clear();
    // Also runs when nothing is pending, so bytes already handed to the stream go out.
    std::fflush(out_);
}

}  // namespace recbox::tool
