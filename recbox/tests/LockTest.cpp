// The lock between processes: a second process (recbox_lock_probe) meets the
// lock this test process holds.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "recbox/Testing.h"

extern char** environ;

namespace recbox::testing {
namespace {

// A probe process with its standard output on a pipe.
class Probe {
  public:
    Probe(const std::string& table, const std::string& op, bool wait) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> args{LOCK_PROBE, table, op};
        if (wait) args.push_back("wait");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, LOCK_PROBE, &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Probe() {
        if (pid_ > 0) Finish();
        ::close(out_);
    }
    // Reads the probe's output until it holds text (false after 20 s).
    bool AwaitLine(const std::string& text) {
        for (int i = 0; i < 200 && seen_.find(text) == std::string::npos; ++i) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) break;
            seen_.append(buf, static_cast<size_t>(n));
        }
        return seen_.find(text) != std::string::npos;
    }
    // The probe's exit status.
    int Finish() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string seen_;
};

int RunProbe(const std::string& table, const std::string& op) {
    Probe p(table, op, false);
    return p.Finish();
}

class LockTest : public RecBoxEngineTest {};

TEST_F(LockTest, ASecondProcessMeetsTheLockThisOneHolds) {
    struct Case {
        const char* held;  // "" none, "read", "write" (a Read open that wrote)
        const char* op;
        int expected;
    };
    const Case cases[] = {
        {"", "read", 0},          {"", "append", 0},       {"", "write", 0},
        {"", "compact", 0},       {"read", "read", 0},     {"read", "write", 55},
        {"read", "append", 55},   {"read", "compact", 55}, {"read", "kill", 55},
        {"write", "read", 55},    {"write", "write", 55},  {"write", "append", 55},
        {"write", "compact", 55}, {"write", "kill", 55},
    };
    for (const Case& c : cases) {
        const std::string path = MakeTable({{"ann", 1, {1.0}}, {"bob", 2, {2.0}}});
        RecBox held;
        if (std::string(c.held) == "read") held.StartDb(path);
        if (std::string(c.held) == "write") {
            held.StartDb(path);
            held.MoveFirst();
            held.SetField("Age", int32_t{5});  // the first write takes the lock alone
        }
        EXPECT_EQ(RunProbe(path, c.op), c.expected) << c.held << " / " << c.op;
        if (held.DBOpen()) held.StopDb();
        // Once let go, the table is free again.
        EXPECT_EQ(RunProbe(path, "read"), 0) << c.held << " / " << c.op;
        ::unlink(path.c_str());
    }
}

// A writer that waits while a compaction replaces the table adds its record
// to the new table, not to the file the compaction let go of.
std::string g_table;
std::unique_ptr<Probe> g_probe;
bool g_probeWaited = false;

// Starts the writer once the compaction holds the table and lets it wait.
void StartWaitingWriter(int step) {
    if (step != testing::kScratchCreated) return;
    g_probe = std::make_unique<Probe>(g_table, "append", true);
    g_probeWaited = g_probe->AwaitLine("waiting");
}

TEST_F(LockTest, AWriterWaitingForACompactionWritesIntoTheNewTable) {
    g_table = MakeTable({{"ann", 1, {1.0}}, {"bob", 2, {2.0}}, {"cy", 3, {3.0}}});
    {
        RecBox rb;
        rb.StartDb(g_table);
        rb.SetRecord(1);
        rb.Delete();
        rb.StopDb();
    }
    testing::SetReplaceHook(&StartWaitingWriter);
    RecBox compactor;
    compactor.CompactDB(g_table);
    testing::SetReplaceHook(nullptr);
    ASSERT_TRUE(g_probe);
    EXPECT_TRUE(g_probeWaited);
    EXPECT_EQ(g_probe->Finish(), 0);
    g_probe.reset();
    EXPECT_EQ(Names(g_table), (std::vector<std::string>{"ann", "cy", "probe"}));
}

}  // namespace
}  // namespace recbox::testing
