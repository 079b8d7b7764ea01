// Whole-file writes: the new bytes arrive whole or the old file stays as it was.
#include "core/AtomicFile.h"
#include "testkit/TempFolder.h"

#include <QDir>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

using namespace core;
using testkit::FileBytes;
using testkit::WriteFile;

namespace {

// Lowers the file size limit (as a full disk would stop a write) while it lives.
class FileSizeLimit {
  public:
    // SIGXFSZ is ignored so that exceeding the limit makes write fail with EFBIG instead of
    // killing the test process.
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &oldAction_);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = bytes;
        // Only the soft limit is lowered, so the destructor can raise it back.
        ok_ = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    // Restores the limit and then the signal action, both as saved by the constructor.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    bool Ok() const { return ok_; }

  private:
    struct sigaction oldAction_ {};
    rlimit saved_{};
    bool ok_ = false;
};

// Each row says how to break the folder, which errno is expected, which file the error must name
// and whether root would bypass the case.
struct FailCase {
    const char* name;
    // Prepares the folder (which holds "data.txt" with the old bytes); false skips the case.
    std::function<bool(const QString& folder)> prepare;
    int expectedCode;
    const char* failingName;  // the file the error names
    bool rootSkips;           // root ignores folder permissions
};
void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

const QByteArray kOld = "old contents\r\n";
// The new contents are 4096 bytes, so they exceed the 1024-byte limit of the EFBIG case while the
// old contents fit.
const QByteArray kNew = QByteArray(4096, 'n');

class ShellAtomicWriteFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(ShellAtomicWriteFailure, TheOldFileSurvivesAndTheErrorSaysWhy) {
    const FailCase& c = GetParam();
    if (c.rootSkips && ::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    testkit::ScratchFolder dir;
    const QString path = dir.Path("data.txt");
    WriteFile(path, kOld);
    std::optional<WriteError> error;
    {
        ASSERT_TRUE(c.prepare(dir.Dir()));
        // The limit lives only around the write, so the preparation and the later checks are not
        // constrained by it.
        if (c.expectedCode == EFBIG) {
            FileSizeLimit limit(1024);  // the old file fits, the new one does not
            ASSERT_TRUE(limit.Ok());
            error = WriteFileAtomically(path, kNew);
        } else {
            error = WriteFileAtomically(path, kNew);
        }
    }
    // Write rights come back before any check, so the scratch folder can still be removed when an
    // assertion fails.
    QFile::setPermissions(dir.Dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, c.expectedCode);
    EXPECT_EQ(error->path, dir.Path(c.failingName));
    EXPECT_FALSE(error->reason.isEmpty());
    EXPECT_EQ(error->Text(), error->path + ": " + error->reason);
    // After any failure the target still holds its old bytes and no scratch file is left behind.
    EXPECT_EQ(FileBytes(path), kOld);
    EXPECT_FALSE(QFileInfo(dir.Path("data.txt.new")).isFile());
}

INSTANTIATE_TEST_SUITE_P(
    ShellTable, ShellAtomicWriteFailure,
    ::testing::Values(FailCase{"FileSizeLimitLikeAFullDisk", [](const QString&) { return true; },
                               EFBIG, "data.txt", false},
                      FailCase{"ScratchNameTakenByAFolder",
                               [](const QString& f) { return QDir(f).mkdir("data.txt.new"); },
                               EISDIR, "data.txt.new", false},
                      FailCase{"UnwritableFolder",
                               [](const QString& f) {
                                   // Dropping write rights on the folder makes creating the
                                   // scratch file fail with EACCES.
                                   return QFile::setPermissions(f,
                                                                QFile::ReadOwner | QFile::ExeOwner);
                               },
                               EACCES, "data.txt.new", true}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

TEST(ShellAtomicWrite, MissingFolderFailsWithoutCreatingAnything) {
    testkit::ScratchFolder dir;
    const auto error = WriteFileAtomically(dir.Path("absent/data.txt"), kNew);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, ENOENT);
    // Missing folders are not created: the call fails with ENOENT and no "absent" folder appears.
    EXPECT_FALSE(QFileInfo::exists(dir.Path("absent")));
}

// Returns 0 when the file cannot be examined, which matches no mode the tests expect.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(ShellAtomicWrite, OwnerOnlyAndAsBeforeSetTheRights) {
    testkit::ScratchFolder dir;
    const QString path = dir.Path("data.txt");
    WriteFile(path, kOld);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // AsBefore keeps the existing 0640, and the default call after it narrows the file to 0600.
    ASSERT_FALSE(WriteFileAtomically(path, "kept\n", FileAccess::AsBefore));
    EXPECT_EQ(FileBytes(path), "kept\n");
    EXPECT_EQ(ModeOf(path), 0640u);
    ASSERT_FALSE(WriteFileAtomically(path, "private\n"));
    EXPECT_EQ(FileBytes(path), "private\n");
    EXPECT_EQ(ModeOf(path), 0600u);
    // A stale scratch file with wider rights does not pass them on.
    WriteFile(path + ".new", "stale");
    ASSERT_EQ(::chmod(QFile::encodeName(path + ".new").constData(), 0666), 0);
    ASSERT_FALSE(WriteFileAtomically(path, "again\n"));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(QDir(dir.Dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.txt"});
}

TEST(ShellAtomicWrite, AsBeforeReplacesTheTargetOfALink) {
    testkit::ScratchFolder dir;
    const QString real = dir.Path("real.txt");
    const QString link = dir.Path("link.txt");
    WriteFile(real, kOld);
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_FALSE(WriteFileAtomically(link, "through\n", FileAccess::AsBefore));
    // The link stays a link while its target receives the new bytes.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(FileBytes(real), "through\n");
}

}  // namespace
