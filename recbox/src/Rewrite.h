// The scratch file through which CompactDB and SortDB replace a table: a
// uniquely named file in the table's own folder, flushed to disk and renamed
// over the table, so a crash at any moment leaves the whole old table or the
// whole new one.
#pragma once

#include <cstddef>
#include <string>

namespace recbox::detail {

// The most ScratchFile::Reserve hands out at once.
inline constexpr size_t kMaxReserve = size_t{1} << 20;

class ScratchFile {
  public:
    // Creates the scratch file beside the table at tablePath.
    explicit ScratchFile(const std::string& tablePath);
    // Removes the scratch file unless Replace succeeded.
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Appends bytes.
    void Append(const void* data, size_t length);
    // Room for length more bytes (at most 1 MiB) for the caller to fill, then
    // Advance(length) to append them; saves a copy when gathering records.
    unsigned char* Reserve(size_t length);
    void Advance(size_t length) { used_ += length; }
    // Writes out the buffer, flushes the file to disk, gives it the table's
    // permissions and renames it over the table, then flushes the folder.
    void Replace();

    // Calls the test hook for a step (see recbox/Testing.h).
    static void Step(int step);

  private:
    void WriteOut(bool all);
    void WriteRaw(const unsigned char* data, size_t length);
    std::string tablePath_;
    std::string scratchPath_;
    int fd_ = -1;
    bool direct_ = false;  // written past the page cache (O_DIRECT)
    unsigned char* buffer_ = nullptr;
    size_t used_ = 0;
    long long written_ = 0;
    long long flushedUpTo_ = 0;
    bool replaced_ = false;
};

}  // namespace recbox::detail
