// The dispatcher's guard and its handler lookup.
#include "shell/CommandDispatcher.h"

#include <gtest/gtest.h>

using namespace shell;

namespace {

TEST(ShellDispatcher, RunsHandlersByIdentifierAndPrefix) {
    CommandDispatcher d;
    QStringList ran;
    d.registerHandler("ID_Send", [&](const QString& id) { ran << id; });
    d.registerPrefixHandler("ID_uPlugin", [&](const QString& id) { ran << "plugin:" + id; });
    EXPECT_TRUE(d.dispatch("ID_Send"));
    EXPECT_TRUE(d.dispatch("ID_uPlugin3"));
    EXPECT_TRUE(d.dispatch("ID_File"));  // a menu title: nothing happens
    EXPECT_EQ(ran, (QStringList{"ID_Send", "plugin:ID_uPlugin3"}));
    EXPECT_TRUE(d.hasHandler("ID_uPlugin7"));
    EXPECT_FALSE(d.hasHandler("ID_File"));
}

TEST(ShellDispatcher, LaterRegistrationWins) {
    CommandDispatcher d;
    int which = 0;
    d.registerHandler("ID_Sort", [&](const QString&) { which = 1; });
    d.registerHandler("ID_Sort", [&](const QString&) { which = 2; });
    d.dispatch("ID_Sort");
    EXPECT_EQ(which, 2);
}

TEST(ShellDispatcher, GuardReportsErrorWithIdentifierAndNumber) {
    CommandDispatcher d;
    QStringList shown;
    d.setErrorSink([&](const QString& m) { shown << m; });
    bool after = false;
    d.setAfterEach([&](const QString&) { after = true; });
    d.registerHandler("ID_Import",
                      [](const QString&) { throw CommandError("File not found", 53); });
    d.registerHandler("ID_Export", [](const QString&) { throw std::runtime_error("disk full"); });
    EXPECT_FALSE(d.dispatch("ID_Import"));
    EXPECT_FALSE(d.dispatch("ID_Export"));
    EXPECT_FALSE(after);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0],
              "An error was encountered via the following tool: ID_Import\n\nExact Error: File not "
              "found - 53");
    EXPECT_EQ(
        shown[1],
        "An error was encountered via the following tool: ID_Export\n\nExact Error: disk full - 0");
}

TEST(ShellDispatcher, BeforeCanSkipTheHandlerButAfterStillRuns) {
    CommandDispatcher d;
    bool ran = false, after = false;
    d.setBeforeEach([](const QString& id) { return id != "ID_Sort"; });
    d.setAfterEach([&](const QString&) { after = true; });
    d.registerHandler("ID_Sort", [&](const QString&) { ran = true; });
    EXPECT_TRUE(d.dispatch("ID_Sort"));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(after);
}

}  // namespace
