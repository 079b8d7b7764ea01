// File, text and process helpers, and the program folder rules.
#include "core/ErrorLine.h"
#include "core/Helpers.h"
#include "core/ProgramFolder.h"
#include "testkit/TempFolder.h"

#include <QBuffer>
#include <QElapsedTimer>

using namespace core;

namespace {

// Each case pins how ErrorLine joins its parts: the prefix, then the description, then " - " and
// the number, with nothing trimmed and no placeholder filled. For example, ("", "Disk full", 61)
// gives "Disk full - 61", and a negative number gives the double dash in "- -1".
TEST(ShellHelpers, ErrorLineIsPrefixDescriptionDashNumber) {
    struct Case {
        QString prefix, description;
        int number;
        QString expected;
    };
    const Case cases[] = {
        {"UpdateGroupList: ", "Permission denied", 70, "UpdateGroupList: Permission denied - 70"},
        {"", "Disk full", 61, "Disk full - 61"},
        {"Error Creating Group\n", "", 0, "Error Creating Group\n - 0"},
        {"A: ", "50% done %1", -1, "A: 50% done %1 - -1"},  // no placeholders are filled
    };
    // The expected text is streamed so that a failing case is named in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorLine(c.prefix, c.description, c.number), c.expected)
            << c.expected.toStdString();
}

// CleanFilename drops the folder and only the last extension, so "/x/a.b.gdb" keeps "a.b", while
// ".gd" leaves nothing. A path ending in "/" has an empty file name part.
TEST(ShellHelpers, FileNamePartAndCleanFilename) {
    EXPECT_EQ(FileNamePart("/a/b/c.gdb"), "c.gdb");
    EXPECT_EQ(FileNamePart("c.gdb"), "c.gdb");
    EXPECT_EQ(FileNamePart("/a/b/"), "");
    EXPECT_EQ(CleanFilename("/a/b/Friends.gdb"), "Friends");
    EXPECT_EQ(CleanFilename("Friends.gdb"), "Friends");
    EXPECT_EQ(CleanFilename(""), "");
    EXPECT_EQ(CleanFilename(".gd"), "");
    EXPECT_EQ(CleanFilename("/x/a.b.gdb"), "a.b");
}

// ReplaceFirst edits the text in place and replaces only the first match, so "a$-$b$-$c" becomes
// "a\r\nb$-$c". An empty search, a search longer than the text or a match that differs in case
// leaves the text as it was.
TEST(ShellHelpers, ReplaceFirst) {
    struct Case {
        QString text, search, repl, expected;
    } cases[] = {
        {"a$-$b$-$c", "$-$", "\r\n", "a\r\nb$-$c"},
        {"", "x", "y", ""},
        {"abc", "", "y", "abc"},
        {"ab", "abc", "y", "ab"},
        {"ABC", "b", "y", "ABC"},
        {"abc", "abc", "", ""},
    };
    for (auto c : cases) {
        ReplaceFirst(c.text, c.search, c.repl);
        EXPECT_EQ(c.text, c.expected);
    }
}

// FormatDuration gives hours, minutes and seconds, two digits each, and lets hours pass 99 (360000
// s is 100 hours); negative input gives zero. For example, 3725 = 1*3600 + 2*60 + 5 gives
// "01:02:05".
TEST(ShellHelpers, FormatDuration) {
    EXPECT_EQ(FormatDuration(59), "00:00:59");
    EXPECT_EQ(FormatDuration(3725), "01:02:05");
    EXPECT_EQ(FormatDuration(0), "00:00:00");
    EXPECT_EQ(FormatDuration(360000), "100:00:00");
    EXPECT_EQ(FormatDuration(-5), "00:00:00");
}

// FilePresent is false for a folder, and ReadWholeFile of a missing file returns empty bytes
// rather than failing.
TEST(ShellHelpers, FilesWholeAndLines) {
    testkit::ScratchFolder dir;
    const QString p = dir.Path("f.bin");
    EXPECT_FALSE(FilePresent(p));
    EXPECT_FALSE(FilePresent(dir.Dir()));
    EXPECT_TRUE(ReadWholeFile(p).isEmpty());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // WriteTextLine writes UTF-8 and ends every line with CR LF, even an empty one, as the byte
    // comparison below shows.
    ASSERT_TRUE(WriteTextLine(f, "Grüße"));
    ASSERT_TRUE(WriteTextLine(f, ""));
    f.close();
    EXPECT_TRUE(FilePresent(p));
    EXPECT_EQ(ReadWholeFile(p), QByteArray("Gr\xc3\xbc\xc3\x9f"
                                           "e\r\n\r\n"));
    EXPECT_EQ(ReadWholeText(p), QString("Grüße\r\n\r\n"));
}

TEST(ShellHelpers, RunAndWaitUsesArgumentsNotAShell) {
    testkit::ScratchFolder dir;
    // The name holds a space and a semicolon; it must reach touch as one argument, so one file
    // named exactly this appears and no second file named "pwned".
    const QString marker = dir.Path("a b; touch pwned");
    int started = 0, finished = 0;
    RunAndWaitHooks hooks;
    hooks.started = [&] { ++started; };
    hooks.finished = [&] { ++finished; };
    // A short poll interval keeps the test quick; each hook must fire exactly once per run.
    hooks.pollMilliseconds = 20;
    ASSERT_TRUE(RunAndWait("/usr/bin/touch", {marker}, hooks));
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(dir.Path("pwned")));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 1);
}

// A 0.3 second sleep polled every 20 ms leaves room for well over 3 pump calls, and the low bound
// allows for timer jitter. For a program that cannot start, RunAndWait returns false without
// calling started.
TEST(ShellHelpers, RunAndWaitPumpsWhileWaitingAndFailsForMissingProgram) {
    int pumps = 0;
    RunAndWaitHooks hooks;
    hooks.pump = [&] { ++pumps; };
    hooks.pollMilliseconds = 20;
    ASSERT_TRUE(RunAndWait("/bin/sleep", {"0.3"}, hooks));
    EXPECT_GE(pumps, 3);
    bool touched = false;
    hooks.started = [&] { touched = true; };
    EXPECT_FALSE(RunAndWait("/nonexistent/program", {}, hooks));
    EXPECT_FALSE(touched);
}

// The program folder is chosen in this order: FLOCKPOST_HOME when set; otherwise the executable's
// folder when it holds ew.dat; otherwise .local/share/flockpost under HOME, which
// ComputeProgramFolder creates. Every result ends in a slash.
TEST(ShellProgramFolderRules, EnvironmentThenPortableThenHome) {
    testkit::ScratchFolder home, exe;
    qputenv("FLOCKPOST_HOME", home.Dir().toUtf8());
    EXPECT_EQ(ComputeProgramFolder(exe.Dir()), home.Dir() + "/");
    qunsetenv("FLOCKPOST_HOME");
    testkit::WriteFile(exe.Path("ew.dat"), "");
    EXPECT_EQ(ComputeProgramFolder(exe.Dir()), exe.Dir() + "/");
    testkit::ScratchFolder fakeHome;
    // HOME is saved and put back so that later tests see the real value.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", fakeHome.Dir().toUtf8());
    EXPECT_EQ(ComputeProgramFolder("/nonexistent"), fakeHome.Dir() + "/.local/share/flockpost/");
    EXPECT_TRUE(QFileInfo(fakeHome.Dir() + "/.local/share/flockpost").isDir());
    qputenv("HOME", oldHome);
}

// ResolveNoCase returns the spelling already on disk when a name matches without regard to case,
// and the requested spelling when nothing matches.
TEST(ShellProgramFolderRules, ResolveNoCaseFindsExistingSpelling) {
    testkit::ScratchFolder dir;
    const QString folder = dir.Dir() + "/";
    EXPECT_EQ(ResolveNoCase(folder, "Logs"), folder + "Logs");
    QDir(dir.Dir()).mkdir("logs");
    EXPECT_EQ(ResolveNoCase(folder, "Logs"), folder + "logs");
    // SetProgramFolder takes the folder without a slash; ProgramFolder adds one, and
    // ProgramFolderNoSlash returns the folder as it was set.
    SetProgramFolder(dir.Dir());
    EXPECT_EQ(ProgramFolder(), folder);
    EXPECT_EQ(ProgramFolderNoSlash(), dir.Dir());
}

}  // namespace
