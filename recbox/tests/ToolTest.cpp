// The recbox command-line tool, run as a program on a temp folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "TempDir.h"

namespace recbox::testing {
namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

class RecBoxToolTest : public ::testing::Test {
  protected:
    // Runs the tool with a shell argument string, stdin from a file when given.
    Result Run(const std::string& args, const std::string& input = {}) {
        std::string command = std::string("cd '") + dir.Path().string() + "' && '" + RECBOX_TOOL +
                              "' " + args + " 2>err.txt";
        if (!input.empty()) {
            WriteBytes(dir.File("in.csv"), input);
            command += " <in.csv";
        } else {
            command += " </dev/null";
        }
        Result r;
        std::FILE* p = ::popen(command.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int status = ::pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = ReadBytes(dir.File("err.txt"));
        return r;
    }

    TempDir dir;
};

const char kCsv[] =
    "\xEF\xBB\xBF"
    "emailaddress,FirstName,LastName,City,DateAdded\r\n"
    "zoe@example.org,Zoë,Ångström,\"Paris, France\",2024-01-05\r\n"
    "bob@example.org,Bob,\"O\"\"Neil\",\"two\nlines\",\r\n"
    "amy@example.org,Amy,baker,Berlin,2023-12-31T10:30:00\r\n";

TEST_F(RecBoxToolTest, LoadDumpFindSortAndCompact) {
    Result r = Run("load Group.gdb --create-group", kCsv);
    ASSERT_EQ(r.status, 0) << r.err;

    r = Run("info Group.gdb");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("EMAILADDRESS"), std::string::npos);
    EXPECT_NE(r.out.find("header length: 1248\nrecord length: 754\nrecords: 3\ndeleted: 0\n"),
              std::string::npos)
        << r.out;

    r = Run("find Group.gdb EmailAddress ENDS EXAMPLE.ORG");
    EXPECT_EQ(r.out, "0\n1\n2\n");
    r = Run("find Group.gdb EmailAddress HAS nobody");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    r = Run("sort Group.gdb lastname");
    EXPECT_EQ(r.status, 0) << r.err;
    r = Run("dump Group.gdb");
    const std::string header =
        "TITLE,FIRSTNAME,LASTNAME,EMAILADDRESS,INITIAL,ADDRESS1,ADDRESS2,CITY,STATE,ZIP,COUNTRY,"
        "COMPANY,JOBTITLE,WEB,TELEPHONE,FAX,FIELD1,FIELD2,FIELD3,FIELD4,DATEADDED\r\n";
    EXPECT_EQ(r.out,
              header +
                  ",Zoë,Ångström,zoe@example.org,,,,\"Paris, France\",,,,,,,,,,,,,2024-01-05\r\n"
                  ",Amy,baker,amy@example.org,,,,Berlin,,,,,,,,,,,,,2023-12-31T10:30:00\r\n"
                  ",Bob,\"O\"\"Neil\",bob@example.org,,,,\"two\nlines\",,,,,,,,,,,,,\r\n");

    // dump --all carries the deletion flag through a round trip.
    const std::string before = r.out;
    r = Run("dump Group.gdb --all");
    EXPECT_EQ(r.out.substr(0, 8), "DELETED,");
    std::string all = r.out;
    all.replace(all.find("\r\n0,") + 2, 1, "1");  // delete the first record
    ASSERT_EQ(Run("load Copy.gdb --create-group", all).status, 0);
    EXPECT_EQ(Run("info Copy.gdb").out.find("deleted: 1\n") != std::string::npos, true);
    ASSERT_EQ(Run("compact Copy.gdb").status, 0);
    r = Run("dump Copy.gdb");
    EXPECT_EQ(r.out, header + before.substr(before.find("\r\n,Amy") + 2));
}

TEST_F(RecBoxToolTest, OptionsInAnyPositionAndHelpForEachCommand) {
    ASSERT_EQ(Run("load --create-group Group.gdb", kCsv).status, 0);
    const std::string all = Run("dump Group.gdb --all").out;
    ASSERT_NE(all.find("DELETED,"), std::string::npos);
    EXPECT_EQ(Run("dump --all Group.gdb").out, all);
    EXPECT_EQ(Run("dump --all -- Group.gdb").out, all);
    EXPECT_EQ(Run("dump -- Group.gdb --all").status, 2);  // after "--" it is a second table
    EXPECT_EQ(Run("find Group.gdb LastName = -- --x").status, 0);  // a value after "--"
    struct Case {
        std::string args;
        int status;
        std::string out;  // start of standard output
        std::string err;  // start of standard error
    } cases[] = {
        {"--help", 0, "usage: recbox info TABLE\n", ""},
        {"info --help", 0, "usage: recbox info TABLE\n", ""},
        {"dump -h", 0, "usage: recbox dump TABLE [--all]\n", ""},
        {"load Group.gdb --help", 0, "usage: recbox load TABLE [--create-group] < CSV\n", ""},
        {"find --help", 0, "usage: recbox find TABLE FIELD COMPARISON VALUE\n", ""},
        {"compact --help", 0, "usage: recbox compact TABLE\n", ""},
        {"sort --help x y", 0, "usage: recbox sort TABLE FIELD\n", ""},
        {"dump Group.gdb --create-group", 2, "",
         "recbox dump: unknown option --create-group\nusage: recbox dump"},
        {"dump", 2, "", "usage: recbox dump TABLE [--all]\n"},
        {"info a.gdb b.gdb", 2, "", "usage: recbox info TABLE\n"},
    };
    for (const Case& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args;
    }
}

TEST_F(RecBoxToolTest, ErrorsGiveTheEngineNumberAndANonZeroStatus) {
    struct Case {
        std::string args;
        std::string input;
        int status;
        std::string err;
    } cases[] = {
        {"info missing.gdb", "", 1, "recbox: 53 File not found: missing.gdb\n"},
        {"info no/such/folder/x.gdb", "", 1, "recbox: 76 Path not found"},
        {"load Group.gdb --create-group", "Email\nx\n", 1, "recbox: 93 FieldName is invalid."},
        {"load Group.gdb --create-group", "EmailAddress\n", 1, "recbox: 58 File already exists"},
        {"find Group.gdb EmailAddress LIKE x", "", 1, "recbox: 12 "},
        {"compact Group.gdb", "", 1, "recbox: 11 Division by zero"},
        {"sort Group.gdb Nope", "", 1, "recbox: 93 "},
        {"load Group.gdb", "DateAdded\nyesterday\n", 1, "recbox: 13 Type mismatch"},
        {"load Group.gdb", "EmailAddress\n\"open", 1, "recbox: 5 CSV: a quoted cell is not closed"},
        {"frobnicate", "", 2, "usage: recbox"},
    };
    for (const Case& c : cases) {
        Result r = Run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args;
    }
    // A bad row adds nothing; the rows before it stay.
    EXPECT_NE(Run("info Group.gdb").out.find("records: 0\n"), std::string::npos);
    Result r = Run("load Group.gdb", "EmailAddress,DateAdded\na@x,2024-01-01\nb@x,soon\nc@x,\n");
    EXPECT_EQ(r.err.substr(0, 46), "recbox: 13 Type mismatch: \"soon\" is not a date");
    EXPECT_NE(r.err.find("(CSV line 3; 1 rows were loaded before it)"), std::string::npos) << r.err;
    EXPECT_NE(Run("info Group.gdb").out.find("records: 1\ndeleted: 0\n"), std::string::npos);
}

}  // namespace
}  // namespace recbox::testing
