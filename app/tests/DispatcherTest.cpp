// The dispatcher's guard and its handler lookup.
#include "app/CommandDispatcher.h"

#include <gtest/gtest.h>

using namespace app;

namespace {

TEST(ShellDispatcher, RunsHandlersByIdentifierAndPrefix) {
    CommandDispatcher d;
    QStringList ran;
    d.RegisterHandler("ID_Send", [&](const QString& id) { ran << id; });
    d.RegisterPrefixHandler("ID_uPlugin", [&](const QString& id) { ran << "plugin:" + id; });
    EXPECT_TRUE(d.Dispatch("ID_Send"));
    // The prefix handler receives the full identifier, so it can tell ID_uPlugin3 from other
    // plugins.
    EXPECT_TRUE(d.Dispatch("ID_uPlugin3"));
    // Dispatch returns true for an unknown identifier even though HasHandler reports none.
    EXPECT_TRUE(d.Dispatch("ID_File"));  // a menu title: nothing happens
    EXPECT_EQ(ran, (QStringList{"ID_Send", "plugin:ID_uPlugin3"}));
    EXPECT_TRUE(d.HasHandler("ID_uPlugin7"));
    EXPECT_FALSE(d.HasHandler("ID_File"));
}

TEST(ShellDispatcher, LaterRegistrationWins) {
    CommandDispatcher d;
    int which = 0;
    d.RegisterHandler("ID_Sort", [&](const QString&) { which = 1; });
    // A second registration under the same identifier replaces the first.
    d.RegisterHandler("ID_Sort", [&](const QString&) { which = 2; });
    d.Dispatch("ID_Sort");
    EXPECT_EQ(which, 2);
}

TEST(ShellDispatcher, GuardReportsErrorWithIdentifierAndNumber) {
    CommandDispatcher d;
    QStringList shown;
    d.SetErrorSink([&](const QString& m) { shown << m; });
    bool after = false;
    d.SetAfterEach([&](const QString&) { after = true; });
    d.RegisterHandler("ID_Import",
                      [](const QString&) { throw CommandError("File not found", 53); });
    d.RegisterHandler("ID_Export", [](const QString&) { throw std::runtime_error("disk full"); });
    EXPECT_FALSE(d.Dispatch("ID_Import"));
    EXPECT_FALSE(d.Dispatch("ID_Export"));
    // A throwing handler makes Dispatch return false, and the after-each callback is skipped.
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
    // Before-each returning false skips the handler, yet Dispatch still returns true and
    // after-each runs.
    d.SetBeforeEach([](const QString& id) { return id != "ID_Sort"; });
    d.SetAfterEach([&](const QString&) { after = true; });
    d.RegisterHandler("ID_Sort", [&](const QString&) { ran = true; });
    EXPECT_TRUE(d.Dispatch("ID_Sort"));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(after);
}

}  // namespace
