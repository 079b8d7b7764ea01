#include "Rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Failure.h"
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
constexpr size_t kBatchBytes = size_t{8} << 20;
constexpr size_t kMaxPieces = 1024;  // IOV_MAX
// Write-back is started every so many bytes, so the final flush waits less.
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
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    scratchPath_ = name.data();
    Step(testing::kScratchCreated);
}

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!replaced_ && !scratchPath_.empty()) ::unlink(scratchPath_.c_str());
}

void ScratchFile::Append(const void* data, size_t length) {
    if (length == 0) return;
    char* p = static_cast<char*>(const_cast<void*>(data));
    if (!queued_.empty()) {
        iovec& last = queued_.back();
        if (static_cast<char*>(last.iov_base) + last.iov_len == p) {
            last.iov_len += length;  // continues the previous piece
            queuedBytes_ += length;
            if (queuedBytes_ >= kBatchBytes) Flush();
            return;
        }
    }
    queued_.push_back(iovec{p, length});
    queuedBytes_ += length;
    if (queued_.size() >= kMaxPieces || queuedBytes_ >= kBatchBytes) Flush();
}

void ScratchFile::Flush() {
    size_t first = 0;
    while (first < queued_.size()) {
        const int pieces = static_cast<int>(std::min(queued_.size() - first, kMaxPieces));
        ssize_t n = ::writev(fd_, queued_.data() + first, pieces);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailErrno(errno, scratchPath_);
        }
        written_ += n;
        // Skip what was written; a short write leaves part of a piece.
        size_t left = static_cast<size_t>(n);
        while (first < queued_.size() && left >= queued_[first].iov_len) {
            left -= queued_[first].iov_len;
            ++first;
        }
        if (left > 0) {
            queued_[first].iov_base = static_cast<char*>(queued_[first].iov_base) + left;
            queued_[first].iov_len -= left;
        }
    }
    queued_.clear();
    queuedBytes_ = 0;
    if (written_ - flushedUpTo_ >= kWritebackChunk) {
        ::sync_file_range(fd_, flushedUpTo_, written_ - flushedUpTo_, SYNC_FILE_RANGE_WRITE);
        flushedUpTo_ = written_;
    }
}

void ScratchFile::Replace() {
    Flush();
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
