// flockpost-cli import, run as a program on a temporary data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <memory>

#include "recbox/RecBox.h"

#include "TestFolder.h"

namespace {

struct Result {
    int code = -1;
    QString out, err;
};

// Runs the built program's import command with FLOCKPOST_HOME set to the test folder. Stdout is
// kept as well, because import prints its counters there.
Result Cli(const transfer::importer::testing::TestFolder& t, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FLOCKPOST_HOME"), t.dir.Dir());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(FLOCKPOST_CLI), QStringList{QStringLiteral("import")} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST(ImportCli, CreatesTheGroupImportsAndPrintsTheCounters) {
    transfer::importer::testing::TestFolder t;
    const QString in = t.Write(QStringLiteral("in.csv"),
                               "Mr John Smith;john@example.com;Leeds\n"
                               "Ann Lee;ann@example.com;York\n"
                               "nobody;no-address;York\n"
                               "Ann Again;ANN@example.com;York\n");
    t.Write(QStringLiteral("keep.fkf"), "IGNORE where 'City' Equals 'Leeds'\r\n");
    // --fields 3 gives the column count and --map assigns a record field to each column by
    // position. FullName ends up split into FirstName and LastName, as the stored row shows.
    const Result r =
        Cli(t, {QStringLiteral("--group"), QStringLiteral("New Friends"),
                QStringLiteral("--create"), in, QStringLiteral("--delimiter"),
                QStringLiteral("semicolon"), QStringLiteral("--fields"), QStringLiteral("3"),
                QStringLiteral("--map"), QStringLiteral("2=EmailAddress,1=FullName,3=City"),
                QStringLiteral("--filters"), t.File(QStringLiteral("keep.fkf"))});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The counters come on stdout in this fixed order, followed by the path of the review file
    // that holds the illegal row.
    EXPECT_EQ(r.out, QStringLiteral("Import Completed\nAdded: 1\nDuplicates: 1\nIgnored: 1\n"
                                    "Illegal: 1\nReview file: ") +
                         t.File(QStringLiteral("Illegal Import Data.txt")) + QLatin1Char('\n'));
    // --create added the new group to the catalogue as its last line, ending in CRLF.
    EXPECT_TRUE(t.Read(QStringLiteral("groups.lst")).endsWith("New Friends.gdb\r\n"));
    // Only Ann's row is stored; the filtered, illegal and duplicate rows left nothing behind.
    const auto rows =
        t.Records(QStringLiteral("New Friends"), {"EmailAddress", "FirstName", "LastName", "City"});
    EXPECT_EQ(rows,
              (std::vector<std::vector<std::string>>{{"ann@example.com", "Ann", "Lee", "York"}}));
}

TEST(ImportCli, ExitStatusForBadArgumentsAndErrors) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("G"));
    const QString in = t.Write(QStringLiteral("in.csv"), "a@example.com,x\n");
    // No input file is a usage error (status 2), as are an unknown option, a missing file and a
    // missing group below.
    EXPECT_EQ(Cli(t, {QStringLiteral("--group"), QStringLiteral("G")}).code, 2);
    EXPECT_EQ(
        Cli(t, {QStringLiteral("--group"), QStringLiteral("G"), in, QStringLiteral("--bogus")})
            .code,
        2);
    EXPECT_EQ(Cli(t, {QStringLiteral("--group"), QStringLiteral("G"),
                      t.File(QStringLiteral("missing.csv"))})
                  .code,
              2);
    EXPECT_EQ(Cli(t, {QStringLiteral("--group"), QStringLiteral("Nope"), in}).code, 2);
    // An empty input file is a failed run (status 1), not a usage error. The error heading goes to
    // stdout with the counters.
    const Result empty = Cli(t, {QStringLiteral("--group"), QStringLiteral("G"),
                                 t.Write(QStringLiteral("empty.csv"), "")});
    EXPECT_EQ(empty.code, 1);
    EXPECT_TRUE(empty.out.startsWith(QStringLiteral("Errors Encountered\n")));
    // The address column is found on the first line when no map is given.
    const Result ok = Cli(t, {QStringLiteral("--group"), QStringLiteral("G"), in});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("Added: 1\n")));
}

TEST(ImportCli, FirstLinesThatNameTheFieldsAndQuotedLineBreaks) {
    using Rows = std::vector<std::vector<std::string>>;
    // added and illegal are the expected counters, and rows are the group's contents afterwards.
    // With --no-header, the names line becomes a record and is counted illegal. In the
    // unclosed-quote case, bob's line is counted illegal, while cat's row is still added.
    struct Case {
        const char* name;
        QByteArray data;
        QStringList args;
        int added, illegal;
        Rows rows;  // EmailAddress, FirstName, LastName, Address1
    } cases[] = {
        {"names recognised",
         "Email,First,Last\r\nann@example.com,Ann,Lee\r\nbob@example.com,Bob,Ray\r\n",
         {},
         2,
         0,
         {{"ann@example.com", "Ann", "Lee", ""}, {"bob@example.com", "Bob", "Ray", ""}}},
        {"synonyms in another order, quoted line break",
         "Surname;Street;E-Mail Address;Given Name\n"
         "Lee;\"1 High St\nLeeds\";ann@example.com;Ann\n",
         {},
         1,
         0,
         {{"ann@example.com", "Ann", "Lee", "1 High St\nLeeds"}}},
        {"one column under its name",
         "E-mail Address\r\nann@example.com\r\nbob@example.com\r\n",
         {},
         2,
         0,
         {{"ann@example.com", "", "", ""}, {"bob@example.com", "", "", ""}}},
        {"--header with --map",
         "Mail,Who\r\nann@example.com,Ann Lee\r\n",
         {QStringLiteral("--header"), QStringLiteral("--map"),
          QStringLiteral("1=EmailAddress,2=FullName")},
         1,
         0,
         {{"ann@example.com", "Ann", "Lee", ""}}},
        {"--no-header: the names line is data",
         "Email,First\r\nann@example.com,Ann\r\n",
         {QStringLiteral("--no-header"), QStringLiteral("--map"),
          QStringLiteral("1=EmailAddress,2=FirstName")},
         1,
         1,
         {{"ann@example.com", "Ann", "", ""}}},
        {"no header, unclosed quote on line 2",
         "ann@example.com,Ann\r\nbob@example.com,\"Bob\r\ncat@example.com,Cat\r\n",
         {QStringLiteral("--map"), QStringLiteral("1=EmailAddress,2=FirstName")},
         2,
         1,
         {{"ann@example.com", "Ann", "", ""}, {"cat@example.com", "Cat", "", ""}}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder and group, so its rows are checked alone.
        transfer::importer::testing::TestFolder t;
        t.MakeGroup(QStringLiteral("G"));
        const QString in = t.Write(QStringLiteral("in.csv"), c.data);
        const Result r =
            Cli(t, QStringList{QStringLiteral("--group"), QStringLiteral("G"), in} + c.args);
        EXPECT_EQ(r.code, 0) << c.name << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("Added: %1\n").arg(c.added)))
            << c.name << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("Illegal: %1\n").arg(c.illegal)))
            << c.name << r.out.toStdString();
        EXPECT_EQ(
            t.Records(QStringLiteral("G"), {"EmailAddress", "FirstName", "LastName", "Address1"}),
            c.rows)
            << c.name;
    }
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("G"));
    // A --header line whose names match no field is refused as a usage error rather than imported.
    const Result unknown =
        Cli(t, {QStringLiteral("--group"), QStringLiteral("G"),
                t.Write(QStringLiteral("in.csv"), "Shoe,Hat\r\na@example.com,x\r\n"),
                QStringLiteral("--header")});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("names no field")))
        << unknown.err.toStdString();
}

// Two imports into one group at once, with compactions tried in between:
// each import waits for the table, and every row either adds is in it.
TEST(ImportCli, ConcurrentImportsAndCompactionsKeepEveryRow) {
    transfer::importer::testing::TestFolder t;
    // The group starts with one row, hence the expected total of 2 × 20000 + 1.
    t.MakeGroup(QStringLiteral("G"), {QStringLiteral("old@example.com")});
    const int perFile = 20000;
    QStringList files;
    for (const char* name : {"a", "b"}) {
        QByteArray bytes;
        for (int i = 0; i < perFile; ++i)
            bytes += "r" + QByteArray::number(i) + "@" + name + ".example.com,x\n";
        files << t.Write(QString::fromLatin1(name) + QStringLiteral(".csv"), bytes);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FLOCKPOST_HOME"), t.dir.Dir());
    std::vector<std::unique_ptr<QProcess>> runs;
    // Both processes start before either is waited on, so their runs overlap.
    for (const QString& f : files) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setProcessEnvironment(env);
        runs.back()->start(
            QStringLiteral(FLOCKPOST_CLI),
            {QStringLiteral("import"), QStringLiteral("--group"), QStringLiteral("G"), f});
    }
    const std::string table = QFile::encodeName(t.File(QStringLiteral("G.gdb"))).toStdString();
    // waitForFinished() is false for a process that has already ended, so the
    // state says whether one is still running.
    auto running = [&runs] {
        bool any = false;
        for (auto& r : runs) {
            // A 1 ms wait lets a finished process's state update; its return value is ignored for
            // the reason given above.
            r->waitForFinished(1);
            if (r->state() != QProcess::NotRunning) any = true;
        }
        return any;
    };
    while (running()) {
        try {
            // Compaction is attempted while the imports run. The only failure allowed is error 55,
            // and the loop simply tries again later.
            recbox::RecBox().CompactDB(table);
        } catch (const recbox::RecBoxError& e) {
            EXPECT_EQ(e.Number(), 55) << e.Description();  // busy: an import has it
        }
        // Room for the waiting imports: the lock is not handed out in turn.
        QThread::msleep(50);
    }
    for (auto& r : runs) {
        // Each import must exit with 0 and report every one of its 20000 rows as added.
        EXPECT_EQ(r->exitCode(), 0) << r->readAllStandardError().toStdString();
        EXPECT_TRUE(r->readAllStandardOutput().contains("Added: 20000\n"));
    }
    // Every imported row plus the original one is in the table after all the compactions.
    EXPECT_EQ(t.Records(QStringLiteral("G"), {"EmailAddress"}).size(), size_t(2 * perFile + 1));
}

// A group name is a name, never a path, and the exclusion list is no group:
// each of these is refused and no table anywhere changes.
TEST(ImportCli, GroupNamesThatArePathsOrTheExclusionListAreRefused) {
    transfer::importer::testing::TestFolder t;
    // A scratch folder outside the data folder holds a table that a path used as a group name
    // could reach.
    testkit::ScratchFolder outside;
    const QString victim = outside.Path(QStringLiteral("victim"));
    {
        recbox::RecBox db;
        // The RecBox is closed at the brace, before any import runs.
        groups::layout::CreateGroupTable(db, QFile::encodeName(victim + ".gdb").toStdString());
    }
    t.MakeGroup(QStringLiteral("Exclusion List"));
    const QString in = t.Write(QStringLiteral("in.csv"), "a@example.com,x\n");
    const QDir data(t.dir.Dir());
    // A relative path, an absolute path, the exclusion list in two casings, and a path that
    // resolves to it.
    const QStringList names = {data.relativeFilePath(victim), victim,
                               QStringLiteral("Exclusion List"), QStringLiteral("EXCLUSION list"),
                               QStringLiteral("a/../Exclusion List")};
    for (const QString& name : names) {
        // --create is passed, so a refusal cannot come from the group merely being absent.
        const Result r = Cli(t, {QStringLiteral("--group"), name, QStringLiteral("--create"), in});
        EXPECT_EQ(r.code, 2) << name.toStdString() << ": " << r.out.toStdString();
        // The error quotes the name exactly as given.
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("flockpost-cli: no group \"") + name))
            << r.err.toStdString();
    }
    // The outside table must still be 1248 bytes and the exclusion list still empty, so no refused
    // name wrote anywhere.
    EXPECT_EQ(QFileInfo(victim + ".gdb").size(), 1248);
    EXPECT_TRUE(t.Records(QStringLiteral("Exclusion List"), {"EmailAddress"}).empty());
}

// The review file is not written through a link planted in its place, and
// what an import creates is readable by its owner only.
TEST(ImportCli, ReviewFileLinkIsNotFollowedAndNewFilesArePrivate) {
    transfer::importer::testing::TestFolder t;
    const QString target = t.Write(QStringLiteral("target.txt"), "keep\n");
    // A symbolic link to target.txt stands where the review file will be written.
    QFile::link(target, t.File(QStringLiteral("Illegal Import Data.txt")));
    const QString in = t.Write(QStringLiteral("in.csv"), "a@example.com,x\nnot-an-address,y\n");
    Result r =
        Cli(t, {QStringLiteral("--group"), QStringLiteral("New"), QStringLiteral("--create"), in});
    // Only the target's unchanged content is checked here, whatever the run's status.
    EXPECT_EQ(t.Read(QStringLiteral("target.txt")), QByteArray("keep\n")) << r.out.toStdString();
    QFile::remove(t.File(QStringLiteral("Illegal Import Data.txt")));
    // With the link removed, the same run must succeed and write the review file itself.
    r = Cli(t, {QStringLiteral("--group"), QStringLiteral("New"), QStringLiteral("--create"), in});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Each file the runs created must end up with mode 0600.
    for (const char* name : {"New.gdb", "groups.lst", "Illegal Import Data.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(t.File(QString::fromLatin1(name))).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST(ImportCli, AddressesTakenFromFreeTextWithoutTheTextAroundThem) {
    transfer::importer::testing::TestFolder t;
    t.MakeGroup(QStringLiteral("G"));
    // Each address sits inside other text: after "key=", inside an href after "email=", between
    // single quotes, and after "--" and before a final ".". Only the address may be taken.
    const QString in = t.Write(QStringLiteral("log.txt"),
                               "GET /unsub?key=dave@example.com HTTP/1.1\n"
                               "<a href=\"//site/unsub?email=carl@example.com\">\n"
                               "Reply to 'eve@example.com', or --fay+news@example.org.\n");
    const Result r = Cli(t, {QStringLiteral("--group"), QStringLiteral("G"), in,
                             QStringLiteral("--extract-addresses")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Addresses come out in file order, with the "+" kept inside fay's local part and the leading
    // dashes and trailing dot dropped.
    EXPECT_EQ(t.Records(QStringLiteral("G"), {"EmailAddress"}),
              (std::vector<std::vector<std::string>>{{"dave@example.com"},
                                                     {"carl@example.com"},
                                                     {"eve@example.com"},
                                                     {"fay+news@example.org"}}));
}
