#include "Rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Failure.h"
#include "recbox/Errors.h"
#include "recbox/Testing.h"

namespace recbox {

namespace {
void (*g_replaceHook)(int) = nullptr;
}

void testing::SetReplaceHook(void (*hook)(int step)) {
    g_replaceHook = hook;
}

namespace detail {

namespace {
// The write buffer; a multiple of the block size that direct writes need.
constexpr size_t kBufferSize = size_t{8} << 20;
constexpr size_t kBlock = 4096;
// Buffered (non-direct) writes start write-back every so many bytes.
constexpr long long kWritebackChunk = 32LL << 20;

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

void ScratchFile::Step(int step) {
    if (g_replaceHook != nullptr) g_replaceHook(step);
}

ScratchFile::ScratchFile(const std::string& tablePath) : tablePath_(tablePath) {
    std::string folder = FolderOf(tablePath);
    std::string templ = folder + "/." + BaseNameOf(tablePath) + ".XXXXXX.tmp";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    fd_ = ::mkstemps(name.data(), 4);
    if (fd_ < 0) FailErrno(errno, folder);
    scratchPath_ = name.data();
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    void* buffer = nullptr;
    if (::posix_memalign(&buffer, kBlock, kBufferSize) != 0) {
        ::close(fd_);
        ::unlink(scratchPath_.c_str());
        Fail(err::kOutOfMemory);
    }
    buffer_ = static_cast<unsigned char*>(buffer);
    // A new table is written once and read later: going past the page cache
    // saves copying every byte into it (and is much faster on some systems).
    // Where the file system can't, plain writes are used.
    direct_ = ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_DIRECT) == 0;
    Step(testing::kScratchCreated);
}

ScratchFile::~ScratchFile() {
    std::free(buffer_);
    if (fd_ >= 0) ::close(fd_);
    if (!replaced_ && !scratchPath_.empty()) ::unlink(scratchPath_.c_str());
}

void ScratchFile::Append(const void* data, size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        if (used_ == kBufferSize) WriteOut(false);
        const size_t n = std::min(length, kBufferSize - used_);
        std::memcpy(buffer_ + used_, p, n);
        used_ += n;
        p += n;
        length -= n;
    }
}

unsigned char* ScratchFile::Reserve(size_t length) {
    if (used_ + length > kBufferSize) WriteOut(false);
    return buffer_ + used_;
}

void ScratchFile::WriteRaw(const unsigned char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd_, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL && direct_) {
            // The file system refuses direct writes after all: write normally.
            direct_ = false;
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_DIRECT);
            continue;
        }
        if (n < 0) FailErrno(errno, scratchPath_);
        data += n;
        length -= static_cast<size_t>(n);
        written_ += n;
    }
}

// Writes the buffer out: every whole block, or with all set everything, the
// last block padded for a direct write (the padding is cut off afterwards).
void ScratchFile::WriteOut(bool all) {
    size_t length = direct_ ? used_ / kBlock * kBlock : used_;
    if (all && length < used_) {
        const size_t padded = (used_ + kBlock - 1) / kBlock * kBlock;
        std::memset(buffer_ + used_, 0, padded - used_);
        const long long exact = written_ + static_cast<long long>(used_);
        WriteRaw(buffer_, padded);
        if (::ftruncate(fd_, exact) != 0) FailErrno(errno, scratchPath_);
        written_ = exact;
        used_ = 0;
        return;
    }
    WriteRaw(buffer_, length);
    std::memmove(buffer_, buffer_ + length, used_ - length);
    used_ -= length;
    if (!direct_ && written_ - flushedUpTo_ >= kWritebackChunk) {
        // Start writing the chunk to disk now, so the final flush is short.
        ::sync_file_range(fd_, flushedUpTo_, written_ - flushedUpTo_, SYNC_FILE_RANGE_WRITE);
        flushedUpTo_ = written_;
    }
}

void ScratchFile::Replace() {
    WriteOut(true);
    Step(testing::kAllWritten);
    struct stat st {};
    if (::stat(tablePath_.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
    if (::fsync(fd_) != 0) FailErrno(errno, scratchPath_);
    if (::close(fd_) != 0) {
        fd_ = -1;
        FailErrno(errno, scratchPath_);
    }
    fd_ = -1;
    Step(testing::kScratchSynced);
    if (::rename(scratchPath_.c_str(), tablePath_.c_str()) != 0) FailErrno(errno, tablePath_);
    replaced_ = true;
    Step(testing::kRenamed);
    int dir = ::open(FolderOf(tablePath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace detail
}  // namespace recbox
