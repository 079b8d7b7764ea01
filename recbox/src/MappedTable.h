// One shared memory mapping per table file and process. Every RecBox that has
// the same file (same device and inode) open shares one MappedTable, so a write
// through one is seen by the others at once, and a field access is a plain
// memory access instead of a system call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace recbox::detail {

class MappedTable {
  public:
    ~MappedTable();
    MappedTable(const MappedTable&) = delete;
    MappedTable& operator=(const MappedTable&) = delete;

    // The file's bytes. The mapping spans the format's whole 2 GiB range, so
    // it never moves when the file grows; only bytes below Size() may be
    // touched.
    unsigned char* Bytes() const { return base_; }
    // The file length as last seen by this process (cheap).
    int64_t Size() const { return size_; }
    // Asks the file system for the current length (one fstat) and returns it;
    // catches growth by other processes.
    int64_t RefreshSize();
    bool Writable() const { return writable_; }
    const std::string& PathName() const { return path_; }

    // Maps the pages of a byte range in advance (one system call instead of
    // a page fault every few records); a hint, failures are ignored.
    void Populate(int64_t position, int64_t length) const;

    // Drops this process's page mappings of a byte range (the data stay in
    // the page cache and on disk), so a pass over a big table does not keep
    // it all counted in the process's resident memory.
    void Release(int64_t position, int64_t length) const;

    // The share (0..1) of a byte range's pages held in the page cache.
    double ResidentShare(int64_t position, int64_t length) const;

    // Opens the file once more for reading, past the page cache (O_DIRECT)
    // when direct is set; -1 where that can't be done. The caller closes the
    // descriptor.
    int OpenReader(bool direct) const;

    // Reads bytes at a position with pread (for scattered reads of big
    // tables, cheaper than a page fault per record); error 62 past the end.
    void ReadAt(int64_t position, void* data, size_t length) const;

    // Writes bytes at a position with pwrite (used to grow the file so that
    // the blocks are allocated and a full disk is reported as error 61).
    void WriteAt(int64_t position, const void* data, size_t length);

    // The advisory lock between processes (an open file description lock over
    // the whole file, so RecBox objects of one process never conflict). Each
    // holder in this process asks for a level; the file carries the strongest
    // level any holder asks for. Hold returns false when another process holds
    // a conflicting lock and wait is false; with wait set it blocks until the
    // lock is free. Drop gives back a level taken by Hold.
    enum class Lock { Shared, Exclusive };
    bool Hold(Lock level, bool wait);
    void Drop(Lock level);
    // True when path names this very file (it was not replaced or removed).
    bool StillAt(const std::string& path) const;

    // Opens (or joins the process's existing mapping of) a table file for
    // reading and writing; read-only when the file may not be written.
    static std::shared_ptr<MappedTable> Open(const std::string& path);
    // True when some RecBox of this process has the file at path open.
    static bool IsOpenInProcess(const std::string& path);

  private:
    MappedTable() = default;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    int fd_ = -1;
    unsigned char* base_ = nullptr;
    size_t mapLength_ = 0;
    int64_t size_ = 0;
    bool writable_ = false;
    std::string path_;
    int sharedHolders_ = 0;
    int exclusiveHolders_ = 0;
    bool SetLock(short type, bool wait);
};

}  // namespace recbox::detail
