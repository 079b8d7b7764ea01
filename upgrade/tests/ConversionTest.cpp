// Converting old lists that the tests write byte by byte, checked field by
// field through the record engine.
#include <gtest/gtest.h>

#include <QDir>
#include "testkit/TempFolder.h"

#include "OldFiles.h"
#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "upgrade/Conversion.h"
#include "upgrade/OldLists.h"

namespace upgrade {
namespace {

using testing::OldRecord;
using testing::ReadBytes;
using testing::ReadTable;
using testing::WriteBytes;

// A fixed day, so DateAdded can be compared as text.
const QDate kToday{2026, 12, 13};

// Field positions (the deletion flag is 1).
enum Col { kDeleted, kTitle, kFirst, kLast, kEmail, kInitial, kAddress1, kDate = 21 };

// Each test gets a fresh temporary folder from TempFolder.
class ConversionTest : public testkit::TempFolder {
  protected:
    // The folder with its trailing "/", as the converter takes it.
    QString dir() const { return Folder(); }
};

TEST_F(ConversionTest, OldGroupBecomesTableFieldByField) {
    // Ten records: the duplicate, the blank address, the zero-first record and the empty last
    // record drop out, leaving six.
    const QByteArray old =
        OldRecord("john@example.org", "Mr John Smith") +
        OldRecord("  JOHN@EXAMPLE.ORG", "Ann Lee") +            // same address: left out
        OldRecord("", "Nobody Here") +                          // blank address: skipped
        OldRecord(QByteArray("\0x@example.org", 14), "Zero") +  // first byte 0: skipped
        OldRecord("ann.q@example.org", "Dr Ann Q Lee") +
        OldRecord("zoe@example.org", "Zo\xeb Bront\xeb") +              // single-byte code page
        OldRecord("jose@example.org", "Jos\xc3\xa9 Mart\xc3\xadnez") +  // UTF-8
        OldRecord("nameless@example.org", "") + OldRecord("Jane@Example.org", "Mrs Jane Doe") +
        OldRecord("", "");  // last record empty
    WriteBytes(Path("Friends.fkl"), old);
    std::vector<int> counts;
    const GroupResult r = ConvertGroup(dir(), {"Friends", Path("Friends.fkl")}, kToday,
                                       [&](int n) { counts.push_back(n); });
    ASSERT_EQ(r.state, GroupState::Converted) << r.outcome.Texts().join('|').toStdString();
    EXPECT_TRUE(r.outcome.messages.isEmpty());
    EXPECT_EQ(r.added, 6);
    // One callback per written record, counting up from 1.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 5, 6}));

    recbox::RecBox db;
    db.StartDb(groups::EnginePath(Path("Friends.gdb")));
    // 644 bytes is 643 bytes of fields plus the one-byte deletion flag; FieldCount includes that
    // flag, hence 22.
    EXPECT_EQ(db.RecordLength(), 644);
    EXPECT_EQ(db.FieldLength("City"), 20);
    EXPECT_EQ(db.FieldLength("EmailAddress"), 75);
    EXPECT_EQ(db.FieldCount(), 22);
    db.StopDb();

    struct Want {
        const char* title;
        const char* first;
        const char* initial;
        const char* last;
        const char* email;
    };
    // "Zo\xeb" is decoded as Latin-1 and "Jos\xc3\xa9" as UTF-8, and both end up as the same kind
    // of text.
    const Want want[] = {
        {"Mr", "John", "", "Smith", "john@example.org"},
        {"Dr", "Ann", "Q", "Lee", "ann.q@example.org"},
        {"", "Zo\u00eb", "", "Bront\u00eb", "zoe@example.org"},
        {"", "Jos\u00e9", "", "Mart\u00ednez", "jose@example.org"},
        {"", "", "", "", "nameless@example.org"},
        {"Mrs", "Jane", "", "Doe", "Jane@Example.org"},
    };
    const auto rows = ReadTable(Path("Friends.gdb"));
    ASSERT_EQ(rows.size(), std::size(want));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(want[i].email);
        const auto& row = rows[i];
        // Every written record carries "0" in the deletion column.
        EXPECT_EQ(row[kDeleted], "0");
        EXPECT_EQ(row[kTitle], want[i].title);
        EXPECT_EQ(row[kFirst], want[i].first);
        EXPECT_EQ(row[kInitial], want[i].initial);
        EXPECT_EQ(row[kLast], want[i].last);
        EXPECT_EQ(row[kEmail], want[i].email);
        EXPECT_EQ(row[kDate], "2026-12-13");
        // Columns 6 to 20, Address1 to Field4, are all empty.
        for (int c = kAddress1; c < kDate; ++c) EXPECT_EQ(row[c], "") << "field " << c;
    }

    // Listed once in the catalogue; the old file untouched; no scratch left.
    EXPECT_EQ(groups::ReadCatalogueLines(dir()), QStringList{Path("Friends.gdb")});
    // The catalogue starts empty, so it holds exactly one line ending in CRLF.
    EXPECT_EQ(ReadBytes(Path("groups.lst")), (Path("Friends.gdb") + "\r\n").toUtf8());
    EXPECT_EQ(ReadBytes(Path("Friends.fkl")), old);
    EXPECT_FALSE(QFile::exists(ScratchPath(Path("Friends.gdb"))));

    // A second run converts nothing again.
    const GroupResult again = ConvertGroup(dir(), {"Friends", Path("Friends.fkl")}, kToday);
    EXPECT_EQ(again.state, GroupState::AlreadyExists);
    EXPECT_EQ(again.added, 0);
    ASSERT_EQ(again.outcome.messages.size(), 1);
    EXPECT_EQ(again.outcome.messages[0].kind, groups::MessageKind::Warning);
    EXPECT_EQ(again.outcome.messages[0].text,
              "Sorry, this group already exists in version 3 format! Please rename it from "
              "Flockpost if you wish to later update this Group.");
    // The existing table keeps its six rows.
    EXPECT_EQ(ReadTable(Path("Friends.gdb")).size(), std::size(want));
    EXPECT_EQ(groups::ReadCatalogueLines(dir()).size(), 1);
}

TEST_F(ConversionTest, OldFilesFoundInAnyLetterCase) {
    const QByteArray one = OldRecord("a@example.org", "A");
    for (const char* name :
         {"Friends.fkl", "WORK.FKL", "mixed.Fkl", "My_List.fkl", "RLIST.FKR", "notes.txt"})
        WriteBytes(Path(name), one);
    // FindOldGroups lists files only, so this folder must not appear.
    QDir().mkpath(Path("folder.fkl"));  // a folder is not a list
    QStringList names;
    for (const OldGroup& g : FindOldGroups(dir())) {
        names << g.name;
        EXPECT_TRUE(QFileInfo(g.path).isFile()) << g.path.toStdString();
    }
    // Sorted with case ignored. "notes.txt" and "RLIST.FKR" don't match "*.fkl".
    EXPECT_EQ(names, (QStringList{"Friends", "mixed", "My_List", "WORK"}));
    EXPECT_EQ(FindOldExclusionList(dir()), Path("RLIST.FKR"));

    // A table of the same name in other letter case counts as converted, also
    // when the name holds characters a file pattern would take as wildcards.
    WriteBytes(Path("[Old] *list*.fkl"), one);
    // If this name were used as a pattern, "[" and "*" would make it match other files; the
    // whole-name comparison still finds it.
    WriteBytes(Path("[old] *LIST*.gdb"), "not touched");
    const GroupResult pattern =
        ConvertGroup(dir(), {"[Old] *list*", Path("[Old] *list*.fkl")}, kToday);
    EXPECT_EQ(pattern.state, GroupState::AlreadyExists);
    EXPECT_EQ(ReadBytes(Path("[old] *LIST*.gdb")), "not touched");
    WriteBytes(Path("Work.GDB"), "not touched");
    const GroupResult r = ConvertGroup(dir(), {"WORK", Path("WORK.FKL")}, kToday);
    EXPECT_EQ(r.state, GroupState::AlreadyExists);
    EXPECT_EQ(ReadBytes(Path("Work.GDB")), "not touched");
    // Neither run got as far as listing.
    EXPECT_FALSE(QFile::exists(Path("groups.lst")));

    // An old-style name converts and keeps its name.
    const GroupResult old = ConvertGroup(dir(), {"My_List", Path("My_List.fkl")}, kToday);
    EXPECT_EQ(old.state, GroupState::Converted);
    EXPECT_EQ(groups::CatalogueGroups(dir()), QStringList{"My_List"});

    // Only the file's existence is checked, so an empty file is enough.
    WriteBytes(Path("Exclusion List.gdb"), "");
    EXPECT_TRUE(ExclusionTableExists(dir()));
}

TEST_F(ConversionTest, DamagedOrUnusableOldFileReportedAndLeftInPlace) {
    struct Case {
        const char* file;
        QByteArray bytes;
        const char* message;
    };
    const QByteArray good = OldRecord("a@example.org", "Ann Lee");
    // Two lengths that aren't multiples of 100, a name that clashes with the exclusion list in
    // other letter case, and a name that the group-name check rejects.
    const Case cases[] = {
        {"Torn.fkl", good + good.left(50),
         "The old group file \"Torn.fkl\" is damaged: its length (150 bytes) is not a whole "
         "number of 100-byte records. It was not converted and is left as it was."},
        {"Short.fkl", good.left(99),
         "The old group file \"Short.fkl\" is damaged: its length (99 bytes) is not a whole "
         "number of 100-byte records. It was not converted and is left as it was."},
        {"Exclusion list.fkl", good,
         "The old group file \"Exclusion list.fkl\" can't be converted: its name can't be used "
         "as a group name."},
        {"two..dots.fkl", good,
         "The old group file \"two..dots.fkl\" can't be converted: its name can't be used as a "
         "group name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteBytes(Path(c.file), c.bytes);
        // Cuts the suffix the same way FindOldGroups does.
        const QString name = QString(c.file).chopped(4);
        const GroupResult r = ConvertGroup(dir(), {name, Path(c.file)}, kToday);
        EXPECT_EQ(r.state, GroupState::Skipped);
        ASSERT_EQ(r.outcome.messages.size(), 1);
        EXPECT_EQ(r.outcome.messages[0].kind, groups::MessageKind::Error);
        EXPECT_EQ(r.outcome.messages[0].text, c.message);
        EXPECT_EQ(ReadBytes(Path(c.file)), c.bytes);
        EXPECT_FALSE(QFile::exists(Path(name + ".gdb")));
        // Every case fails before listing, so no catalogue ever appears.
        EXPECT_FALSE(QFile::exists(Path("groups.lst")));
    }
    // The exclusion list converted earlier is not mistaken for a group either.
    EXPECT_FALSE(QFile::exists(Path("Exclusion List.gdb")));
}

TEST_F(ConversionTest, CatalogueKeptByteForByteAndLeftoverScratchReplaced) {
    // A catalogue with an old-style name and no line end after its last line.
    const QByteArray catalogue = "C:\\Old\\Q3 list (old).gdb\r\n/elsewhere/Work.gdb";
    WriteBytes(Path("groups.lst"), catalogue);
    // A scratch table left by a run killed half way.
    WriteBytes(ScratchPath(Path("Friends.gdb")), "half a table");
    WriteBytes(Path("Friends.fkl"), OldRecord("a@example.org", "Ann Lee"));
    const GroupResult r = ConvertGroup(dir(), {"Friends", Path("Friends.fkl")}, kToday);
    ASSERT_EQ(r.state, GroupState::Converted) << r.outcome.Texts().join('|').toStdString();
    EXPECT_EQ(ReadBytes(Path("groups.lst")),
              catalogue + "\r\n" + Path("Friends.gdb").toUtf8() + "\r\n");
    EXPECT_EQ(ReadTable(Path("Friends.gdb")).size(), 1u);
    EXPECT_FALSE(QFile::exists(ScratchPath(Path("Friends.gdb"))));

    // A run killed after listing the group but before naming its table
    // rebuilds the table and doesn't list it twice.
    ASSERT_TRUE(QFile::remove(Path("Friends.gdb")));
    const GroupResult again = ConvertGroup(dir(), {"Friends", Path("Friends.fkl")}, kToday);
    ASSERT_EQ(again.state, GroupState::Converted);
    EXPECT_EQ(ReadBytes(Path("groups.lst")),
              catalogue + "\r\n" + Path("Friends.gdb").toUtf8() + "\r\n");
    EXPECT_EQ(ReadTable(Path("Friends.gdb")).size(), 1u);
}

TEST_F(ConversionTest, OldExclusionListBecomesAllGroupsEntries) {
    // Five records: the blank one and the zero-first one are skipped, and the two spellings of
    // spam are both kept.
    const QByteArray old = OldRecord("spam@example.org", "x") + OldRecord("", "blank") +
                           OldRecord("  Spam@Example.org  ", "") +  // duplicates are kept
                           OldRecord(QByteArray("\0gone", 5), "") +
                           OldRecord("other@example.org", "");
    WriteBytes(Path("rlist.fkr"), old);
    int last = 0;
    const ExclusionResult r =
        ConvertExclusionList(dir(), Path("rlist.fkr"), [&](int n) { last = n; });
    ASSERT_TRUE(r.converted) << r.outcome.Texts().join('|').toStdString();
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(last, 3);
    recbox::RecBox db;
    db.StartDb(groups::EnginePath(Path("Exclusion List.gdb")));
    EXPECT_EQ(db.FieldLength("EmailAddress"), 75);
    EXPECT_EQ(db.FieldLength("Group"), 200);
    db.StopDb();
    const auto rows = ReadTable(Path("Exclusion List.gdb"));
    const std::vector<std::vector<std::string>> want = {
        {"0", "spam@example.org", "All Groups"},
        {"0", "Spam@Example.org", "All Groups"},
        {"0", "other@example.org", "All Groups"},
    };
    EXPECT_EQ(rows, want);
    EXPECT_EQ(ReadBytes(Path("rlist.fkr")), old);

    // The table exists, so the second call refuses without reading.
    const ExclusionResult again = ConvertExclusionList(dir(), Path("rlist.fkr"));
    EXPECT_FALSE(again.converted);
    EXPECT_EQ(again.outcome.Texts(),
              QStringList{"An Exclusion list already exists in version 3 format."});
    EXPECT_EQ(ReadTable(Path("Exclusion List.gdb")), want);

    // A damaged old list is reported and nothing is built.
    ASSERT_TRUE(QFile::remove(Path("Exclusion List.gdb")));
    // One extra byte makes the length 501, which is not a multiple of 100.
    WriteBytes(Path("rlist.fkr"), old + "x");
    const ExclusionResult damaged = ConvertExclusionList(dir(), Path("rlist.fkr"));
    EXPECT_FALSE(damaged.converted);
    EXPECT_TRUE(damaged.outcome.Texts().join('|').contains("\"rlist.fkr\" is damaged"));
    EXPECT_FALSE(QFile::exists(Path("Exclusion List.gdb")));
}

}  // namespace
}  // namespace upgrade
