// A compaction or sort killed at any point leaves the whole old table or the
// whole new one, never a mix.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "EngineFixture.h"
#include "recbox/Testing.h"

namespace recbox::testing {
namespace {

int g_crashAt = 0;

void CrashAtStep(int step) {
    if (step == g_crashAt) ::_exit(42);
}

int g_reportFd = -1;

// Tells the parent which step the rewrite has reached, then goes on.
void ReportStep(int step) {
    const unsigned char b = static_cast<unsigned char>(step);
    if (::write(g_reportFd, &b, 1) != 1) ::_exit(3);
}

class RecBoxCrashTest : public RecBoxEngineTest {
  protected:
    void SetUp() override {
        std::vector<Person> rows;
        for (int i = 0; i < 3000; ++i)
            rows.push_back({"name" + std::to_string((i * 7919) % 3000), i, OleDate{double(i)}});
        path = MakeTable(rows);
        RecBox rb;
        rb.StartDb(path);
        for (int i = 0; i < 3000; i += 3) {
            rb.SetRecord(i);
            rb.Delete();
        }
        rb.StopDb();
        before = ReadBytes(path);
    }

    // Runs op in a child that dies at the given step (0: runs to the end).
    void RunChild(int step, const std::function<void()>& op) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            g_crashAt = step;
            testing::SetReplaceHook(&CrashAtStep);
            try {
                op();
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), step == 0 ? 0 : 42) << "step " << step;
    }

    std::string path;
    std::string before;
};

TEST_F(RecBoxCrashTest, CompactionKilledAtEveryStepLeavesAWholeTable) {
    RunChild(0, [&] { RecBox().CompactDB(path); });
    const std::string after = ReadBytes(path);
    ASSERT_EQ(after.size(), 6 + 54 * 5 + 2000u * 33);
    for (int step = testing::kScratchCreated; step <= testing::kRenamed; ++step) {
        WriteBytes(path, before);
        RunChild(step, [&] { RecBox().CompactDB(path); });
        const std::string now = ReadBytes(path);
        EXPECT_EQ(now, step < testing::kRenamed ? before : after) << "step " << step;
        RecBox rb;
        EXPECT_TRUE(rb.StartDb(path)) << "step " << step;
    }
}

TEST_F(RecBoxCrashTest, SortKilledMidwayLeavesTheOldTable) {
    RunChild(0, [&] { RecBox().SortDB(path, "Name"); });
    const std::string sorted = ReadBytes(path);
    for (int step : {testing::kHalfWritten, testing::kScratchSynced, testing::kRenamed}) {
        WriteBytes(path, before);
        RunChild(step, [&] { RecBox().SortDB(path, "Name"); });
        EXPECT_EQ(ReadBytes(path), step == testing::kRenamed ? sorted : before) << step;
    }
}

// The child reports each step on a pipe as it passes it and goes on; the
// parent kills it with SIGKILL once the step it waits for is reported, so the
// kill lands at a chosen point of the rewrite, not after a guessed delay.
TEST_F(RecBoxCrashTest, SigkillDuringCompactionLeavesAWholeTable) {
    RunChild(0, [&] { RecBox().CompactDB(path); });
    const std::string after = ReadBytes(path);
    for (int step = testing::kScratchCreated; step <= testing::kRenamed; ++step) {
        WriteBytes(path, before);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            g_reportFd = fds[1];
            testing::SetReplaceHook(&ReportStep);
            for (;;) {  // compact over and over until killed
                RecBox rb;
                rb.CompactDB(path);
            }
        }
        ::close(fds[1]);
        unsigned char seen = 0;
        while (seen != step && ::read(fds[0], &seen, 1) == 1) {
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        EXPECT_EQ(seen, step) << "the child never reported step " << step;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << step;
        const std::string now = ReadBytes(path);
        EXPECT_TRUE(now == before || now == after) << "killed after step " << step;
        RecBox rb;
        EXPECT_TRUE(rb.StartDb(path)) << "step " << step;
    }
}

}  // namespace
}  // namespace recbox::testing
