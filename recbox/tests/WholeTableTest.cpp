// CompactDB, SortDB and the refusal while another instance has the table open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "EngineFixture.h"

namespace recbox::testing {
namespace {

OleDate At(int day, int hour) {
    return OleDate::FromCivil(2024, 5, day, hour);
}

size_t FilesIn(const TempDir& dir) {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST_F(RecBoxEngineTest, CompactKeepsLiveRecordsInOrderAndReportsProgress) {
    const std::string path = MakeTable(
        {{"r0", 0, At(1, 0)}, {"r1", 1, At(1, 0)}, {"r2", 2, At(1, 0)}, {"r3", 3, At(1, 0)}});
    ::chmod(path.c_str(), 0640);
    {
        RecBox rb;
        rb.StartDb(path);
        rb.Delete();
        rb.SetRecord(2);
        rb.Delete();
    }
    RecBox rb;
    std::vector<int> progress;
    rb.SetProgressChange([&](int16_t v) { progress.push_back(v); });
    EXPECT_TRUE(rb.CompactDB(path));
    EXPECT_FALSE(rb.DBOpen());
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(Names(path), (std::vector<std::string>{"r1", "r3"}));
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FilesIn(dir), 1u);  // no scratch file left behind
}

TEST_F(RecBoxEngineTest, CompactOfATableOutsideThePageCacheMatchesTheRecords) {
    // Big enough to span several read blocks, with records that straddle them.
    const std::string path = dir.File("big.gdb");
    {
        RecBox rb;
        rb.StartCreate();
        rb.AddField("Name", kText, 20);
        rb.AddField("Age", kLong);
        rb.AddField("Added", kDate);
        rb.CreateDb(path);
        rb.StartDb(path);
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < 320000; ++i)
            rows.push_back({"n" + std::to_string(i), std::to_string(i), i % 7 == 0 ? "1" : ""});
        rb.AppendRows(rows, {2, 3, 1});
        EXPECT_EQ(rb.RecordCount(), 320000);
    }
    const std::string before = ReadBytes(path);
    std::string expected = before.substr(0, 6 + 54 * 5);
    for (size_t i = 0; i < 320000; ++i) {
        const std::string rec = before.substr(6 + 54 * 5 + i * 33, 33);
        if (rec[0] != '\x01') expected += rec;
    }
    // Drop the file from the page cache so compaction reads it from disk.
    int fd = ::open(path.c_str(), O_RDONLY);
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    RecBox rb;
    EXPECT_TRUE(rb.CompactDB(path));
    EXPECT_TRUE(ReadBytes(path) == expected);
    rb.StartDb(path);
    EXPECT_EQ(rb.RecordCount(), 320000 - 45715);
    rb.MoveLast();
    EXPECT_EQ(rb.Field("Name").ToText(), "n319999");
}

TEST_F(RecBoxEngineTest, CompactOfAnEmptyTableFailsAndChangesNothing) {
    const std::string path = MakeTable({});
    const std::string before = ReadBytes(path);
    RecBox rb;
    EXPECT_EQ(ErrorOf([&] { rb.CompactDB(path); }), err::kDivisionByZero);
    EXPECT_EQ(ErrorOf([&] { rb.SortDB(path, "Name"); }), err::kDivisionByZero);
    EXPECT_FALSE(rb.DBOpen());
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FilesIn(dir), 1u);
}

TEST_F(RecBoxEngineTest, SortByTextIgnoresCaseKeepsEqualKeysInFileOrderAndCompacts) {
    const std::string path = MakeTable({{"carter", 1, At(1, 0)},
                                        {"Baker", 2, At(1, 0)},
                                        {"gone", 3, At(1, 0)},
                                        {"adams", 4, At(1, 0)},
                                        {"BAKER", 5, At(1, 0)},
                                        {"Émile", 6, At(1, 0)},
                                        {"Eddie", 7, At(1, 0)},
                                        {"", 8, At(1, 0)},
                                        {"baker", 9, At(1, 0)}});
    {
        RecBox rb;
        rb.StartDb(path);
        rb.SetRecord(2);
        rb.Delete();
    }
    RecBox rb;
    std::vector<int> progress;
    rb.SetProgressChange([&](int16_t v) { progress.push_back(v); });
    EXPECT_TRUE(rb.SortDB(path, "name"));
    EXPECT_EQ(Names(path), (std::vector<std::string>{"", "adams", "Baker", "BAKER", "baker",
                                                     "carter", "Eddie", "Émile"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 50);  // the second pass raises no progress
}

TEST_F(RecBoxEngineTest, SortByNumbersAndByCalendarDay) {
    const std::string path = MakeTable({{"late", 3, At(2, 23)},
                                        {"early", -5, At(2, 1)},
                                        {"first", 40, At(1, 12)},
                                        {"mid", 3, At(2, 8)}});
    RecBox rb;
    std::vector<int> progress;
    rb.SetProgressChange([&](int16_t v) { progress.push_back(v); });
    rb.SortDB(path, "Age");
    EXPECT_EQ(Names(path), (std::vector<std::string>{"early", "late", "mid", "first"}));
    EXPECT_TRUE(progress.empty());  // no progress events for number keys
    rb.SortDB(path, "Added");
    // The three records of 2 May compare equal and keep their order.
    EXPECT_EQ(Names(path), (std::vector<std::string>{"first", "early", "late", "mid"}));
    EXPECT_EQ(ErrorOf([&] { rb.SortDB(path, "Nope"); }), err::kInvalidFieldName);
    EXPECT_FALSE(rb.DBOpen());
}

TEST_F(RecBoxEngineTest, WholeTableOperationsRefuseWhileAnotherInstanceHasTheTable) {
    const std::string path = MakeTable({{"a", 1, At(1, 0)}});
    const std::string before = ReadBytes(path);
    RecBox reader, worker;
    reader.StartDb(path);
    EXPECT_EQ(ErrorOf([&] { worker.CompactDB(path); }), err::kFileAlreadyOpen);
    EXPECT_EQ(ErrorOf([&] { worker.SortDB(path, "Name"); }), err::kFileAlreadyOpen);
    EXPECT_EQ(ErrorOf([&] { worker.KillDB(path); }), err::kFileAlreadyOpen);
    EXPECT_EQ(ReadBytes(path), before);
    reader.StopDb();
    EXPECT_TRUE(worker.CompactDB(path));
    EXPECT_TRUE(worker.KillDB(path));
}

TEST_F(RecBoxEngineTest, CompactThroughASymbolicLinkReplacesTheTableItself) {
    std::filesystem::create_directory(dir.Path() / "real");
    const std::string path = MakeTable({{"a", 1, At(1, 0)}, {"b", 2, At(1, 0)}}, "real/t.gdb");
    const std::string link = dir.File("link.gdb");
    std::filesystem::create_symlink(path, link);
    {
        RecBox rb;
        rb.StartDb(link);
        rb.Delete();
    }
    RecBox rb;
    EXPECT_TRUE(rb.CompactDB(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Names(path), (std::vector<std::string>{"b"}));
    EXPECT_EQ(FilesIn(dir), 2u);
}

TEST_F(RecBoxEngineTest, TwoTablesCompactIndependently) {
    // Each compaction uses its own scratch file beside its table.
    const std::string a = MakeTable({{"a1", 1, At(1, 0)}, {"a2", 2, At(1, 0)}}, "a.gdb");
    const std::string b = MakeTable({{"b1", 1, At(1, 0)}}, "b.gdb");
    RecBox ra, rbx;
    ra.SetProgressChange([&](int16_t v) {
        if (v == 50) rbx.CompactDB(b);  // runs while a's compaction is under way
    });
    ra.CompactDB(a);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(Names(b), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(FilesIn(dir), 2u);
}

}  // namespace
}  // namespace recbox::testing
