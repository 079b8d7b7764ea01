// Import data as UTF-8 text: a file read in chunks (memory stays small whatever
// the file's size) or clipboard text. A UTF-8 byte-order mark is dropped;
// a UTF-16 byte-order mark selects UTF-16; otherwise the bytes are UTF-8
// unless another encoding is named. Lines end at LF, CR LF or CR.
#pragma once

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace transfer::importer {

// The encodings the wizard offers besides the automatic choice ("" = UTF-8,
// or UTF-16 when the file starts with its byte-order mark), filtered to those
// this build can decode.
QStringList AvailableEncodings();
bool EncodingAvailable(const QString& name);

class TextSource {
  public:
    // A file; nothing (with the reason in *error) when it can't be opened or
    // the encoding is unknown.
    static std::unique_ptr<TextSource> OpenFile(const QString& path, const QString& encoding,
                                                QString* error);
    static std::unique_ptr<TextSource> FromText(const QString& text);

    // The next line without its line end; the view stays valid until the next
    // call. False at the end of the data (or on a read error, see error()).
    bool NextLine(std::string_view& line);
    // The line end that followed the last line: "\r\n", "\n", "\r", or ""
    // for a last line without one.
    const char* LineEnd() const { return lineEnd_; }
    // The next block of at most `maxBytes` bytes of text (a character is never
    // split). False at the end.
    bool NextBlock(std::string_view& block, size_t maxBytes);

    // Bytes of the source consumed so far and in all (for the progress bar).
    qint64 Position() const { return consumed_; }
    qint64 Size() const { return size_; }
    // A read error that ended the data early; empty when none.
    const QString& Error() const { return error_; }

  private:
    TextSource() = default;
    bool Fill();  // appends decoded text to buf_; false at the end
    void Compact();

    std::unique_ptr<QFile> file_;
    std::optional<QStringDecoder> decoder_;  // none: bytes are UTF-8
    QString highSurrogate_;                  // decoded, waiting for its other half
    bool started_ = false;
    bool eof_ = false;
    std::string buf_;
    size_t pos_ = 0;
    std::string line_;
    qint64 size_ = 0;
    qint64 consumed_ = 0;  // source bytes whose text was handed out
    qint64 read_ = 0;      // source bytes read
    QString encoding_;
    QString error_;
    const char* lineEnd_ = "";
};

// True when the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view s);
// Invalid sequences replaced by U+FFFD.
std::string RepairUtf8(std::string_view s);

}  // namespace transfer::importer
