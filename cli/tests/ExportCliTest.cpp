// flockpost-cli export, run as a program on a temporary data folder.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "ExportFixture.h"

using transfer::exporter::testing::Folder;

namespace {

struct Result {
    int code = -1;
    QString err;
};

// Runs the built program's export command with the fixture folder as FLOCKPOST_HOME and the
// offscreen Qt platform, waiting up to 60 seconds. Only the exit status and stderr are kept.
Result Cli(const Folder& f, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FLOCKPOST_HOME"), f.dir.Dir());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(FLOCKPOST_CLI), QStringList{QStringLiteral("export")} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST(ExportCli, WritesTheChosenFieldsAndRemembersThePath) {
    Folder f;
    f.MakeGroup(QStringLiteral("Friends"),
                {{{"EmailAddress", "b@x.com"}, {"FirstName", "Bo"}, {"City", "York; North"}},
                 {{"EmailAddress", "a@x.com"}, {"FirstName", "Al"}, {"City", "Leeds"}}});
    QFile rules(f.File(QStringLiteral("leeds.fkf")));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    // The rule drops rows whose City equals Leeds, so of Bo and Al only Bo's row is written:
    // exported 1, ignored 1.
    rules.write("IGNORE Export where 'City'  Equals 'Leeds'\r\n");
    rules.close();
    const QString out = f.File(QStringLiteral("out.csv"));
    // Field names are given in other spellings than the stored ones (lower case, with spaces), and
    // the sort key too; all must resolve to the stored fields.
    const Result r = Cli(f, {"--group", "Friends", out, "--fields", "emailaddress,First Name,City",
                             "--header", "--sort", "Email Address", "--delimiter", "semicolon",
                             "--filters", f.File(QStringLiteral("leeds.fkf"))});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("Export Completed: exported 1, ignored 1")))
        << r.err.toStdString();
    const auto rows = transfer::exporter::testing::ReadCsv(out, ';');
    // The header cells after the first start with a space. The "York; North" value contains the
    // delimiter, yet it must read back as a single cell.
    const std::vector<QStringList> want = {{"Email Address", " First Name", " City"},
                                           {"b@x.com", "Bo", "York; North"}};
    EXPECT_EQ(rows, want);
    // Ignoring a row only leaves it out of the file: both addresses are still in the group.
    EXPECT_EQ(f.Column(QStringLiteral("Friends"), "EmailAddress"),
              (std::vector<std::string>{"a@x.com", "b@x.com"}));
    // The run must leave exfiles.sdb in the data folder.
    EXPECT_TRUE(QFile::exists(f.File(QStringLiteral("exfiles.sdb"))));
}

TEST(ExportCli, ExitCodesAndARefusedOutputPath) {
    Folder f;
    f.MakeGroup(QStringLiteral("Friends"), {{{"EmailAddress", "a@x.com"}}});
    // The table's bytes are saved so the end of the test can show that no case altered the group.
    const QByteArray table = f.Read(f.File(QStringLiteral("Friends.gdb")));
    const QString out = f.File(QStringLiteral("out.csv"));
    // Status 2 is a usage error, 1 a run that fails on its data, and 0 success. says must appear
    // in stderr; an empty says matches anything.
    const struct {
        QStringList args;
        int code;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"--group", "Friends"}, 2, "OUTPUT file is required"},
        {{out}, 2, "--group NAME or --exclusion-list"},
        {{"--group", "Friends", out, "--fields", "Shoe Size"}, 2, "unknown field"},
        {{"--group", "Friends", out, "--delimiter", "pipe"}, 2, "--delimiter"},
        {{"--group", "Friends", f.File(QStringLiteral("friends.GDB"))}, 2, "own data files"},
        {{"--group", "Nobody", out}, 2, "no group \"Nobody\""},
        // The same group reached by a path is no group name.
        {{"--group", "../" + QFileInfo(f.dir.Dir()).fileName() + "/Friends", out},
         2,
         "no group \"../"},
        {{"--exclusion-list", out}, 1, "Exclusion List doesn't contain any recipients"},
        {{"--group", "Friends", out, "--filters", f.File(QStringLiteral("none.fkf"))}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = Cli(f, c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
    }
    // Checked after all cases, including the output path friends.GDB, which differs from the
    // group's table only in case.
    EXPECT_EQ(f.Read(f.File(QStringLiteral("Friends.gdb"))), table);
}
