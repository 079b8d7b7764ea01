#include "MappedTable.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "Failure.h"
#include "Format.h"
#include "recbox/Errors.h"

namespace recbox::detail {

namespace {

// The mapping covers every position a table file can have.
constexpr size_t kMapLength = size_t{1} << 31;

struct Registry {
    std::recursive_mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<MappedTable>> tables;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: used from destructors
    return *registry;
}

}  // namespace

MappedTable::~MappedTable() {
    if (base_ != nullptr) ::munmap(base_, mapLength_);
    if (fd_ >= 0) ::close(fd_);
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.tables.find({dev_, ino_});
    if (it != r.tables.end() && it->second.expired()) r.tables.erase(it);
}

int64_t MappedTable::RefreshSize() {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        size_ = std::min<int64_t>(st.st_size, static_cast<int64_t>(mapLength_));
    }
    return size_;
}

void MappedTable::Populate(int64_t position, int64_t length) const {
#ifndef MADV_POPULATE_READ
    constexpr int MADV_POPULATE_READ = 22;
#endif
    position = std::max<int64_t>(position, 0);
    length = std::min(length, size_ - position);
    if (length <= 0) return;
    const int64_t page = 4096;
    const int64_t from = position / page * page;
    ::madvise(base_ + from, static_cast<size_t>(position + length - from), MADV_POPULATE_READ);
}

void MappedTable::Release(int64_t position, int64_t length) const {
    position = std::max<int64_t>(position, 0);
    length = std::min(length, size_ - position);
    if (length <= 0) return;
    const int64_t page = 4096;
    const int64_t from = position / page * page;
    ::madvise(base_ + from, static_cast<size_t>(position + length - from), MADV_DONTNEED);
}

double MappedTable::ResidentShare(int64_t position, int64_t length) const {
    position = std::max<int64_t>(position, 0);
    length = std::min(length, size_ - position);
    if (length <= 0) return 1.0;
    const int64_t page = 4096;
    const int64_t from = position / page * page;
    const size_t pages = static_cast<size_t>((position + length - from + page - 1) / page);
    std::vector<unsigned char> resident(pages);
    if (::mincore(base_ + from, pages * page, resident.data()) != 0) return 1.0;
    size_t held = 0;
    for (unsigned char r : resident) held += r & 1;
    return static_cast<double>(held) / static_cast<double>(pages);
}

int MappedTable::OpenReader(bool direct) const {
    return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | (direct ? O_DIRECT : 0));
}

void MappedTable::ReadAt(int64_t position, void* data, size_t length) const {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        ssize_t n = ::pread(fd_, p, length, position);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailErrno(errno, path_);
        }
        if (n == 0) Fail(err::kInputPastEnd, path_);
        p += n;
        position += n;
        length -= static_cast<size_t>(n);
    }
}

void MappedTable::WriteAt(int64_t position, const void* data, size_t length) {
    if (!writable_) FailErrno(EACCES, path_);
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::pwrite(fd_, p, length, position);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailErrno(errno, path_);
        }
        p += n;
        position += n;
        length -= static_cast<size_t>(n);
    }
    if (position > size_) size_ = std::min<int64_t>(position, static_cast<int64_t>(mapLength_));
}

std::shared_ptr<MappedTable> MappedTable::Open(const std::string& path) {
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) FailErrno(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        FailErrno(e, path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail(err::kInvalidFileFormat, path + " is not an ordinary file");
    }
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.tables[{st.st_dev, st.st_ino}];
    if (auto existing = slot.lock(); existing && (existing->writable_ || !writable)) {
        ::close(fd);
        existing->RefreshSize();
        return existing;
    }
    void* base = ::mmap(nullptr, kMapLength, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                        MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        int e = errno;
        ::close(fd);
        if (e == ENOMEM) Fail(err::kOutOfMemory, path);
        FailErrno(e, path);
    }
    // Whole-table passes (searches, marking deletions, compaction) go through
    // the file front to back. Sequential read-ahead on the mapping streams a
    // cold table in instead of reading it in one synchronous read-around per
    // fault (marking every tenth record of a cold 754 MB table deleted: 2.2 s
    // without, 0.6 s with); a fault at a random place still reads one
    // read-ahead window and costs what it did. The price: under memory
    // pressure the kernel does not count touches through this mapping as
    // recent use, so a big table's pages may leave the page cache sooner.
    // A hint: failure changes nothing.
    ::madvise(base, kMapLength, MADV_SEQUENTIAL);
    std::shared_ptr<MappedTable> table(new MappedTable);
    table->dev_ = st.st_dev;
    table->ino_ = st.st_ino;
    table->fd_ = fd;
    table->base_ = static_cast<unsigned char*>(base);
    table->mapLength_ = kMapLength;
    table->writable_ = writable;
    table->path_ = path;
    table->RefreshSize();
    slot = table;
    return table;
}

bool MappedTable::SetLock(short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file, however long it grows
    for (;;) {
        if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return false;
        FailErrno(errno, path_);
    }
}

bool MappedTable::Hold(Lock level, bool wait) {
    const bool exclusive = level == Lock::Exclusive;
    if (exclusive && exclusiveHolders_ == 0) {
        if (!SetLock(F_WRLCK, wait)) return false;
    } else if (!exclusive && exclusiveHolders_ == 0 && sharedHolders_ == 0) {
        if (!SetLock(F_RDLCK, wait)) return false;
    }
    ++(exclusive ? exclusiveHolders_ : sharedHolders_);
    return true;
}

void MappedTable::Drop(Lock level) {
    int& holders = level == Lock::Exclusive ? exclusiveHolders_ : sharedHolders_;
    if (holders == 0) return;
    --holders;
    if (exclusiveHolders_ > 0) return;
    // Lowering a lock never waits; closing the descriptor drops it anyway.
    try {
        if (sharedHolders_ > 0) {
            if (level == Lock::Exclusive) SetLock(F_RDLCK, false);
        } else {
            SetLock(F_UNLCK, false);
        }
    } catch (const RecBoxError&) {
    }
}

bool MappedTable::StillAt(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

bool MappedTable::IsOpenInProcess(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.tables.find({st.st_dev, st.st_ino});
    return it != r.tables.end() && !it->second.expired();
}

}  // namespace recbox::detail
