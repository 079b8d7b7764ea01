// Every command of flockpost-cli, run as a program: the same exit status and
// the same words for the same mistake, whichever command makes it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "TestFolder.h"

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

Result Cli(const QString& home, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FLOCKPOST_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(FLOCKPOST_CLI), args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

// One row per command: its name and, for a command that takes a group, the
// words before the group's name that make a run of it otherwise complete.
struct Command {
    QString name;
    QStringList beforeGroup;  // empty: the command takes no group
};

std::vector<Command> Commands(const transfer::importer::testing::TestFolder& t) {
    const QString body = t.Write(QStringLiteral("body.txt"), "Hello\n");
    const QString in = t.Write(QStringLiteral("in.csv"), "a@example.com,x\n");
    return {
        {QStringLiteral("send"),
         {QStringLiteral("--subject"), QStringLiteral("s"), QStringLiteral("--body"), body,
          QStringLiteral("--dry-run"), t.File(QStringLiteral("eml")), QStringLiteral("--group")}},
        {QStringLiteral("import"), {in, QStringLiteral("--group")}},
        {QStringLiteral("export"), {t.File(QStringLiteral("out.csv")), QStringLiteral("--group")}},
        {QStringLiteral("check-server"), {}},
        {QStringLiteral("bounces"), {}},
    };
}

TEST(CommandsCli, AMissingGroupIsTheSameErrorInEveryCommand) {
    transfer::importer::testing::TestFolder t;
    t.Write(QStringLiteral("ew.dat"),
            "[Startup]\r\nWelcome=1\r\n[Client Setup]\r\nEmail Address=me@example.com\r\n");
    // The exclusion list is there, yet no group to name.
    t.MakeGroup(QStringLiteral("Exclusion List"), {QStringLiteral("x@example.com")});
    for (const Command& c : Commands(t)) {
        if (c.beforeGroup.isEmpty()) continue;
        for (const QString& group : {QStringLiteral("Nobody"), QStringLiteral("Exclusion List")}) {
            // Export takes the list by that name: it is what --exclusion-list exports.
            if (c.name == QLatin1String("export") && group == QLatin1String("Exclusion List"))
                continue;
            SCOPED_TRACE((c.name + QLatin1Char(' ') + group).toStdString());
            const Result r =
                Cli(t.dir.Dir(), QStringList{c.name} + c.beforeGroup + QStringList{group});
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.err, "flockpost-cli: no group \"" + group.toStdString() + "\" in " +
                                 t.dir.Dir().toStdString() + "\n");
        }
    }
    EXPECT_FALSE(QFile::exists(t.File(QStringLiteral("out.csv"))));
    EXPECT_FALSE(QFile::exists(t.File(QStringLiteral("eml"))));
    const Result list =
        Cli(t.dir.Dir(), {QStringLiteral("export"), t.File(QStringLiteral("out.csv")),
                          QStringLiteral("--group"), QStringLiteral("Exclusion List")});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_TRUE(QFile::exists(t.File(QStringLiteral("out.csv"))));
}

TEST(CommandsCli, BadArgumentsAndAMissingDataFolderAreAnsweredAlike) {
    transfer::importer::testing::TestFolder t;
    const QString noFolder = t.Write(QStringLiteral("a-file"), "") + QStringLiteral("/home");
    const Result help = Cli(t.dir.Dir(), {QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    for (const Command& c : Commands(t)) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_NE(help.out.find("\n  " + c.name.toStdString() + "  "), std::string::npos)
            << help.out;

        const Result bad = Cli(t.dir.Dir(), {c.name, QStringLiteral("--shoe-size")});
        EXPECT_EQ(bad.code, 2);
        EXPECT_EQ(bad.err, "flockpost-cli: unknown option \"--shoe-size\"\nSee flockpost-cli " +
                               c.name.toStdString() + " --help\n");

        // Only the commands that keep their results in the data folder need it.
        if (c.name == QLatin1String("check-server")) continue;
        const Result none =
            Cli(noFolder, QStringList{c.name} + c.beforeGroup +
                              (c.beforeGroup.isEmpty() ? QStringList() : QStringList{"Friends"}));
        EXPECT_EQ(none.code, 1);
        EXPECT_EQ(none.err, "flockpost-cli: no data folder at " + noFolder.toStdString() + "\n");
    }
}

}  // namespace
