// Cursor moves, field access, creation and the error numbers of the engine.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "EngineFixture.h"

namespace recbox::testing {
namespace {

OleDate Day(int d) {
    return OleDate::FromCivil(2024, 1, d);
}

TEST_F(RecBoxEngineTest, CursorEdgeCases) {
    const std::string path = MakeTable({{"a", 1, Day(1)}, {"b", 2, Day(2)}, {"c", 3, Day(3)}});
    RecBox rb;
    ASSERT_TRUE(rb.StartDb(path));
    EXPECT_TRUE(rb.DBOpen());
    EXPECT_TRUE(rb.BOF());
    EXPECT_FALSE(rb.EOF_());
    EXPECT_EQ(rb.DatabaseName(), path);

    // A loop that tests EOF after processing visits every record once.
    std::vector<std::string> seen;
    rb.MoveFirst();
    for (;;) {
        seen.push_back(rb.Field(" name ").ToText());
        if (rb.EOF_()) break;
        rb.MoveNext();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ErrorOf([&] { rb.MoveNext(); }), err::kMovePastEof);
    EXPECT_EQ(rb.Record(), 2);

    rb.Delete();
    rb.SetRecord(0);
    EXPECT_TRUE(rb.BOF());
    EXPECT_TRUE(rb.Deleted());  // setting Record does not re-read the flag
    rb.SetRecord(2);
    EXPECT_TRUE(rb.EOF_());
    rb.SetRecord(3);
    rb.SetRecord(-1);
    EXPECT_EQ(rb.Record(), 2);
    rb.MovePrevious();
    EXPECT_FALSE(rb.Deleted());
    EXPECT_FALSE(rb.EOF_());
    rb.MoveLast();
    EXPECT_TRUE(rb.Deleted());
    EXPECT_EQ(rb.RecordCount(), 3);
    rb.MoveFirst();
    EXPECT_EQ(ErrorOf([&] { rb.MovePrevious(); }), err::kInputPastEnd);

    rb.StopDb();
    EXPECT_FALSE(rb.DBOpen());
    EXPECT_EQ(rb.DatabaseName(), "");
}

TEST_F(RecBoxEngineTest, OneAndNoRecords) {
    RecBox rb;
    rb.StartDb(MakeTable({{"only", 1, Day(1)}}));
    rb.MoveFirst();
    EXPECT_TRUE(rb.BOF());
    EXPECT_TRUE(rb.EOF_());
    EXPECT_EQ(ErrorOf([&] { rb.MoveNext(); }), err::kMovePastEof);
    rb.StopDb();

    rb.StartDb(MakeTable({}, "empty.gdb"));
    EXPECT_TRUE(rb.BOF());
    EXPECT_TRUE(rb.EOF_());
    rb.MoveLast();
    EXPECT_EQ(rb.Record(), 0);
    EXPECT_TRUE(rb.BOF() && rb.EOF_());
    EXPECT_FALSE(rb.Deleted());
    EXPECT_EQ(rb.RecordCount(), 0);
    // There is no record to read or write.
    EXPECT_EQ(ErrorOf([&] { rb.Field("Name"); }), err::kInputPastEnd);
    EXPECT_EQ(ErrorOf([&] { rb.SetField("Name", "x"); }), err::kInputPastEnd);
    rb.AddNew();
    EXPECT_TRUE(rb.BOF() && rb.EOF_());
    EXPECT_EQ(rb.Field("Name").ToText(), "");
}

TEST_F(RecBoxEngineTest, InstancesSeeEachOthersWritesAtOnce) {
    const std::string path = MakeTable({{"a", 1, Day(1)}});
    RecBox one, two;
    one.StartDb(path);
    two.StartDb(path);
    two.MoveFirst();
    EXPECT_TRUE(two.EOF_());
    one.AddNew();
    one.SetField("Name", "new");
    one.SetField("Age", int32_t{7});
    EXPECT_EQ(two.RecordCount(), 2);
    two.MoveNext();
    EXPECT_EQ(two.Field("NAME").ToText(), "new");
    EXPECT_EQ(two.Field("age").ToDouble(), 7);
    two.SetField("Name", "changed");
    EXPECT_EQ(one.Field("Name").ToText(), "changed");
}

TEST_F(RecBoxEngineTest, FieldListByNameAndPosition) {
    RecBox rb;
    EXPECT_EQ(rb.FieldCount(), 0);
    rb.StartCreate();
    EXPECT_EQ(rb.FieldCount(), 1);
    rb.AddField("EMAIL", kText, 50);
    EXPECT_EQ(ErrorOf([&] { rb.AddField("Email", kText, 50); }), err::kDuplicateKey);
    try {
        rb.AddField("Email", kText, 50);
        ADD_FAILURE() << "a second field named Email was accepted";
    } catch (const RecBoxError& e) {
        EXPECT_STREQ(e.what(), "Field name: Email, already exists in this collection.");
    }
    EXPECT_EQ(ErrorOf([&] { rb.AddField("X", 10, 1); }), err::kInvalidFieldType);
    EXPECT_EQ(ErrorOf([&] { rb.AddField("X", -1, 1); }), err::kInvalidFieldType);
    rb.AddField("Count", kShort, 500);
    EXPECT_EQ(rb.FieldCount(), 3);
    const std::string path = dir.File("f.sdb");
    rb.CreateDb("  " + path + "  ");
    rb.CreateDb(dir.File("g.sdb"));  // the create list stays for another table
    rb.StartDb(path);
    EXPECT_EQ(rb.FieldCount(), 3);
    EXPECT_EQ(rb.FieldName(1), "DELETED");
    EXPECT_EQ(rb.FieldName("email"), "EMAIL");
    EXPECT_EQ(rb.FieldLength(2), 50);
    EXPECT_EQ(rb.FieldLength("count"), 2);
    EXPECT_EQ(rb.FieldType("Count"), kShort);
    EXPECT_EQ(rb.Fields()[2].Offset, 51);
    EXPECT_EQ(ErrorOf([&] { rb.FieldLength(4); }), err::kSubscriptOutOfRange);
    EXPECT_EQ(ErrorOf([&] { rb.FieldName(0); }), err::kSubscriptOutOfRange);
    EXPECT_EQ(ErrorOf([&] { rb.FieldType(" email"); }), err::kInvalidFieldName);
    EXPECT_EQ(ErrorOf([&] { rb.FieldName("Nope"); }), err::kInvalidFieldName);
    EXPECT_EQ(ErrorOf([&] { rb.Field("Nope"); }), err::kInvalidFieldName);
}

TEST_F(RecBoxEngineTest, TextReadsATextFieldInPlace) {
    const std::string path =
        MakeTable({{"  Ann Lee", 30, OleDate{}}, {std::string(20, 'x'), 1, OleDate{}}});
    RecBox rb;
    EXPECT_EQ(ErrorOf([&] { (void)rb.Text(2); }), err::kBadFileNumber);
    rb.StartDb(path);
    rb.MoveFirst();
    EXPECT_EQ(rb.Text(2), "Ann Lee");  // surrounding spaces trimmed, as Field gives it
    rb.MoveNext();
    EXPECT_EQ(rb.Text(2), std::string(20, 'x'));  // the full width, no padding
    EXPECT_EQ(rb.Text(2), rb.Field(2).ToText());
    EXPECT_EQ(ErrorOf([&] { (void)rb.Text(3); }), err::kTypeMismatch);  // a number
    EXPECT_EQ(ErrorOf([&] { (void)rb.Text(5); }), err::kSubscriptOutOfRange);
}

TEST_F(RecBoxEngineTest, ErrorNumbers) {
    const std::string path = MakeTable({{"a", 1, Day(1)}});
    RecBox closed;
    for (auto call : std::vector<std::function<void()>>{
             [&] { closed.AddNew(); }, [&] { closed.Delete(); }, [&] { closed.Field("Name"); },
             [&] { closed.SetField("Name", "x"); }, [&] { closed.MoveFirst(); },
             [&] { closed.MoveLast(); }, [&] { closed.MoveNext(); }, [&] { closed.MovePrevious(); },
             [&] { closed.Record(); }, [&] { closed.SetRecord(0); }, [&] { closed.RecordCount(); },
             [&] { closed.RecordLength(); }, [&] { closed.StopDb(); },
             [&] { closed.FieldLength("Name"); }, [&] { closed.FieldName(1); },
             [&] { closed.FieldType(1); }, [&] { closed.FindFirst("Name", "=", "a"); },
             [&] { closed.FindNext(); }, [&] { closed.FindPrevious(); }}) {
        EXPECT_EQ(ErrorOf(call), err::kBadFileNumber);
    }
    EXPECT_EQ(ErrorOf([&] { closed.AddField("X", kText, 1); }), err::kNoCreateInProgress);
    EXPECT_EQ(ErrorOf([&] { closed.CreateDb(path); }), err::kFileAlreadyExists);
    EXPECT_EQ(ErrorOf([&] { closed.StartDb(dir.File("missing.gdb")); }), err::kFileNotFound);
    EXPECT_FALSE(closed.FileExists(dir.File("missing.gdb")));
    EXPECT_EQ(ErrorOf([&] { closed.StartDb(dir.File("no/such/folder.gdb")); }), err::kPathNotFound);
    EXPECT_EQ(ErrorOf([&] { closed.CreateDb(dir.File("no/such/folder.gdb")); }),
              err::kPathNotFound);

    RecBox open;
    open.StartDb(path);
    EXPECT_EQ(ErrorOf([&] { open.StartDb(path); }), err::kFileAlreadyOpen);
    EXPECT_EQ(ErrorOf([&] { open.StartCreate(); }), err::kFileAlreadyOpen);
    EXPECT_EQ(ErrorOf([&] { open.KillDB(path); }), err::kFileAlreadyOpen);
    EXPECT_EQ(ErrorOf([&] { open.CompactDB(path); }), err::kFileAlreadyOpen);
    EXPECT_EQ(ErrorOf([&] { open.SortDB(path, "Name"); }), err::kFileAlreadyOpen);
    EXPECT_EQ(ErrorOf([&] { open.FindFirst("Name", "LIKE", "a"); }), err::kBadComparison);
    EXPECT_EQ(ErrorOf([&] { open.FindFirst("Nope", "=", "a"); }), err::kInvalidFieldName);
    EXPECT_EQ(ErrorOf([&] { open.FindFirst("Age", "=", "old"); }), err::kTypeMismatch);
    EXPECT_TRUE(open.DBOpen());  // failures of an open instance leave it open

    // A folder nobody may write to (sysfs refuses even the superuser).
    if (std::filesystem::is_directory("/sys/kernel")) {
        EXPECT_EQ(ErrorOf([&] { closed.CreateDb("/sys/kernel/recbox-test.gdb"); }),
                  err::kPermissionDenied);
    }

    // A table file that may not be written opens for reading only.
    if (::geteuid() != 0) {
        ::chmod(path.c_str(), 0444);
        RecBox reader;
        reader.StartDb(path);
        EXPECT_EQ(reader.Field("Name").ToText(), "a");
        EXPECT_EQ(ErrorOf([&] { reader.SetField("Name", "b"); }), err::kPermissionDenied);
        EXPECT_EQ(ErrorOf([&] { reader.AddNew(); }), err::kPermissionDenied);
    }
}

TEST_F(RecBoxEngineTest, TableNeverGrowsPastTwoGibibytes) {
    const std::string path = dir.File("huge.gdb");
    RecBox rb;
    rb.StartCreate();
    rb.AddField("Blob", kText, 30000);
    rb.CreateDb(path);
    // A sparse file holding the most whole records that fit below 2 GiB.
    const int64_t h = 6 + 54 * 3, r = 30001;
    const int64_t n = (INT32_MAX - h) / r;
    ASSERT_EQ(::truncate(path.c_str(), h + n * r), 0);
    rb.StartDb(path);
    EXPECT_EQ(rb.RecordCount(), n);
    EXPECT_EQ(ErrorOf([&] { rb.AddNew(); }), err::kOutOfMemory);
    std::vector<std::vector<std::string>> row{{"x"}};
    EXPECT_EQ(ErrorOf([&] { rb.AppendRows(row, {2}); }), err::kOutOfMemory);
    EXPECT_EQ(rb.RecordCount(), n);
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(h + n * r));
    rb.MoveLast();
    rb.SetField("Blob", "last");
    EXPECT_EQ(rb.Field("Blob").ToText(), "last");
}

TEST_F(RecBoxEngineTest, PlainPropertiesAndHelpers) {
    RecBox rb;
    EXPECT_FALSE(rb.ShowProgress());
    EXPECT_EQ(rb.Message(), "");
    rb.SetProgressBar(10, 20, "Working", true);
    EXPECT_EQ(rb.ProgressLeft(), 10);
    EXPECT_EQ(rb.ProgressTop(), 20);
    EXPECT_EQ(rb.Message(), "Working");
    EXPECT_TRUE(rb.ShowProgress());
    rb.SetNoMatch(true);
    rb.SetEOF(true);
    EXPECT_TRUE(rb.NoMatch() && rb.EOF_());
    EXPECT_EQ(rb.Path("win"), "/etc/");
    EXPECT_EQ(rb.Path("System"), "/usr/lib/");
    EXPECT_EQ(rb.Path("C:/x"), "C:/x");

    const std::string path = MakeTable({});
    EXPECT_TRUE(rb.FileExists(path));
    EXPECT_TRUE(rb.FileExists(dir.File("*.gdb")));
    EXPECT_FALSE(rb.FileExists(dir.File("*.sdb")));
    EXPECT_FALSE(rb.FileExists(dir.Path().string()));  // a folder is not a file
}

TEST_F(RecBoxEngineTest, KillDbDeletesOnlyTables) {
    const std::string path = MakeTable({});
    const std::string other = dir.File("notes.txt");
    WriteBytes(other, "not a table at all, but long enough to hold a header of sixty bytes");
    RecBox rb;
    EXPECT_EQ(ErrorOf([&] { rb.KillDB(other); }), err::kInvalidFileFormat);
    EXPECT_TRUE(rb.FileExists(other));
    EXPECT_TRUE(rb.KillDB(path));
    EXPECT_FALSE(rb.FileExists(path));
    EXPECT_FALSE(rb.DBOpen());
}

}  // namespace
}  // namespace recbox::testing
