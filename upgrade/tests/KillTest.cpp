// A conversion killed with SIGKILL at random points and run again ends with
// every recipient exactly once: the same tables and catalogue as a run that
// was never stopped, and the old files untouched. The points are progress
// reports of the conversion, drawn from a seeded generator: the driver kills
// itself at the report it is given, so a failing seed repeats exactly.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <map>
#include <memory>
#include <random>
#include "testkit/ScratchFolder.h"

#include "OldFiles.h"
#include "groups/Catalogue.h"
#include "groups/Files.h"

namespace upgrade {
namespace {

using testing::OldRecord;
using testing::ReadBytes;
using testing::ReadTable;
using testing::WriteBytes;

using Table = std::vector<std::vector<std::string>>;

// The old files: three groups (one with an old-style name, every one with
// repeated addresses) and an exclusion list.
std::map<QString, QByteArray> OldFiles() {
    std::map<QString, QByteArray> files;
    const struct {
        const char* file;
        int records;
    } groups[] = {{"Alpha.fkl", 600}, {"Beta_old.FKL", 400}, {"Gamma.fkl", 500}};
    for (const auto& g : groups) {
        QByteArray bytes;
        for (int i = 0; i < g.records; ++i) {
            const int n = i % (g.records * 4 / 5);  // the last fifth repeats earlier addresses
            const QByteArray address =
                "person" + QByteArray::number(n) + (i == n ? "@example.org" : "@EXAMPLE.org");
            bytes += OldRecord(address, "Mr First" + QByteArray::number(i) + " Q Last");
        }
        files[g.file] = bytes;
    }
    QByteArray rlist;
    for (int i = 0; i < 300; ++i)
        rlist += OldRecord("blocked" + QByteArray::number(i % 250) + "@example.org", "");
    files["rlist.fkr"] = rlist;
    return files;
}

struct Result {
    std::map<QString, Table> tables;
    QStringList catalogue;  // group names, in file order
    QStringList leftovers;  // scratch files
};

Result Collect(const QString& folder) {
    Result r;
    for (const QString& f : QDir(folder).entryList({"*.gdb"}, QDir::Files)) {
        r.tables[f] = ReadTable(folder + f);
    }
    for (const QString& line : groups::ReadCatalogueLines(folder))
        r.catalogue << groups::GroupNameFromLine(line);
    r.leftovers = QDir(folder).entryList({"*.converting", "*.new"}, QDir::Files);
    return r;
}

// Starts the driver on `folder`; with `killAt` it kills itself at that
// progress report.
std::unique_ptr<QProcess> Start(const QString& folder, long killAt = 0) {
    auto p = std::make_unique<QProcess>();
    QStringList args{folder, "2026-12-13"};
    if (killAt > 0) args << QString::number(killAt);
    p->start(UPGRADE_KILL_DRIVER, args);
    EXPECT_TRUE(p->waitForStarted());
    return p;
}

// Runs the driver on `folder` to its end; returns its count of progress reports.
long RunToEnd(const QString& folder) {
    std::unique_ptr<QProcess> p = Start(folder);
    EXPECT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    const QByteArray out = p->readAllStandardOutput().trimmed();
    EXPECT_TRUE(out.startsWith("progress reports: ")) << out.toStdString();
    return out.mid(18).toLong();
}

TEST(ConverterKillTest, KilledAtRandomPointsThenRunAgainLosesAndRepeatsNothing) {
    const auto files = OldFiles();
    auto fill = [&](const QString& folder) {
        for (const auto& [name, bytes] : files) WriteBytes(folder + name, bytes);
    };

    testkit::ScratchFolder ref;
    const QString refFolder = groups::FolderWithSlash(ref.Dir());
    fill(refFolder);
    const long reports = RunToEnd(refFolder);
    // Every record added reports, and each group and the list before and after.
    ASSERT_EQ(reports, 480 + 320 + 400 + 300 + 2 * 4);
    const Result want = Collect(refFolder);
    ASSERT_EQ(want.tables.size(), 4u);  // three groups and the exclusion list
    EXPECT_EQ(want.tables.at("Alpha.gdb").size(), 480u);
    EXPECT_EQ(want.tables.at("Exclusion List.gdb").size(), 300u);
    EXPECT_EQ(want.catalogue, (QStringList{"Alpha", "Beta_old", "Gamma"}));
    EXPECT_TRUE(want.leftovers.isEmpty());

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> when(1, reports);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testkit::ScratchFolder d;
        const QString folder = groups::FolderWithSlash(d.Dir());
        fill(folder);
        for (int kill = 0; kill <= round % 3; ++kill) {
            const long at = when(random);
            SCOPED_TRACE("killed at progress report " + std::to_string(at));
            std::unique_ptr<QProcess> p = Start(folder, at);
            ASSERT_TRUE(p->waitForFinished(120000));
            // A run after a kill has less left to do and may end before the report.
            if (p->exitStatus() == QProcess::NormalExit) {
                EXPECT_GT(kill, 0) << "the first run ended before its kill";
                EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            }
        }
        RunToEnd(folder);
        const Result got = Collect(folder);
        EXPECT_EQ(got.catalogue, want.catalogue);
        EXPECT_TRUE(got.leftovers.isEmpty()) << got.leftovers.join(' ').toStdString();
        ASSERT_EQ(got.tables.size(), want.tables.size());
        for (const auto& [name, table] : want.tables) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(got.tables.at(name) == table);
        }
        for (const auto& [name, bytes] : files) EXPECT_EQ(ReadBytes(folder + name), bytes);
    }
}

}  // namespace
}  // namespace upgrade
