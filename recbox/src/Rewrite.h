// The scratch file through which CompactDB and SortDB replace a table: a
// uniquely named file in the table's own folder, flushed to disk and renamed
// over the table, so a crash at any moment leaves the whole old table or the
// whole new one.
#pragma once

#include <sys/uio.h>

#include <string>
#include <vector>

namespace recbox::detail {

class ScratchFile {
  public:
    // Creates the scratch file beside the table at tablePath.
    explicit ScratchFile(const std::string& tablePath);
    // Removes the scratch file unless Replace succeeded.
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Appends bytes. They are written in batches straight from where they
    // lie (no copy), so data must stay valid until the next Flush or Replace.
    void Append(const void* data, size_t length);
    // Writes out what Append queued.
    void Flush();
    // Writes out the buffer, flushes the file to disk, gives it the table's
    // permissions and renames it over the table, then flushes the folder.
    void Replace();

    // Calls the test hook for a step (see recbox/Testing.h).
    static void Step(int step);

  private:
    std::string tablePath_;
    std::string scratchPath_;
    int fd_ = -1;
    std::vector<struct iovec> queued_;
    size_t queuedBytes_ = 0;
    long long written_ = 0;
    long long flushedUpTo_ = 0;
    bool replaced_ = false;
};

}  // namespace recbox::detail
