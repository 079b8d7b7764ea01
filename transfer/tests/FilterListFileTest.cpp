// Filter lists and the ".fkf"/".gsf" files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include "testkit/ScratchFolder.h"

#include "transfer/FilterList.h"

using namespace transfer;

namespace {

// A failed open returns a marker instead of empty bytes, so an unreadable file cannot match
// expected content by accident.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// In this void helper, a failed ASSERT ends only the helper, not the calling test.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

// Add refuses only an exact duplicate: "b -CS" differs from "b" and is accepted. Trace: a,b,c,b
// -CS; then MoveUp(2) gives a,c,b,b -CS; then MoveDown(0) gives c,a,b,b -CS. Moves return the
// rule's new index.
TEST(TransferFilterList, KeepsOrderRefusesDuplicatesAndMoves) {
    FilterList list;
    EXPECT_TRUE(list.Add("a"));
    EXPECT_TRUE(list.Add("b"));
    EXPECT_TRUE(list.Add("c"));
    EXPECT_FALSE(list.Add("b"));
    EXPECT_TRUE(list.Add("b -CS"));
    EXPECT_EQ(list.MoveUp(0), 0);  // at the top: nothing happens
    EXPECT_EQ(list.MoveUp(2), 1);
    EXPECT_EQ(list.MoveDown(3), 3);  // at the bottom
    EXPECT_EQ(list.MoveDown(0), 1);
    EXPECT_EQ(list.Rules(), (QStringList{"c", "a", "b", "b -CS"}));
    // Indexes out of range, here 7 and -1, leave the list unchanged.
    list.RemoveAt(7);
    list.RemoveAt(-1);
    list.RemoveAt(2);
    EXPECT_EQ(list.Rules(), (QStringList{"c", "a", "b -CS"}));
    EXPECT_TRUE(list.Contains("a"));
    // "a" sits at index 1; with that index passed, Contains does not report it.
    EXPECT_FALSE(list.Contains("a", 1));
}

TEST(TransferFilterList, ReadsEveryLineEndAndDropsBomAndBlankLines) {
    const QStringList expected{"Import where 'City'  Equals 'Leeds'",
                               "IGNORE where 'Email Address' Contains 'x' -CS",
                               "Import where 'A'  Equals 'B'"};
    // Three encodings of the same rules: CRLF with a blank line; a UTF-8 BOM with LF, a
    // spaces-only line and no final newline; and bare CR.
    const QByteArray forms[] = {
        "Import where 'City'  Equals 'Leeds'\r\nIGNORE where 'Email Address' Contains 'x' "
        "-CS\r\n\r\nImport where 'A'  Equals 'B'\r\n",
        "\xEF\xBB\xBFImport where 'City'  Equals 'Leeds'\nIGNORE where 'Email Address' Contains "
        "'x' "
        "-CS\n   \nImport where 'A'  Equals 'B'",
        "Import where 'City'  Equals 'Leeds'\rIGNORE where 'Email Address' Contains 'x' -CS\r\r"
        "Import where 'A'  Equals 'B'\r",
    };
    for (const QByteArray& bytes : forms) EXPECT_EQ(ParseFilterListFile(bytes), expected);
    // Empty bytes give an empty list, not one empty rule.
    EXPECT_TRUE(ParseFilterListFile("").isEmpty());
    // Duplicates and malformed lines load as they are.
    EXPECT_EQ(ParseFilterListFile("x\r\nx\r\n"), (QStringList{"x", "x"}));
    // Text in a single-byte code page still opens.
    EXPECT_EQ(ParseFilterListFile("Import where 'City'  Equals 'Z\xFCrich'\r\n"),
              (QStringList{QString::fromUtf8("Import where 'City'  Equals 'Zürich'")}));
}

TEST(TransferFilterList, FilesRoundTripByteForByte) {
    testkit::ScratchFolder dir;
    ASSERT_TRUE(dir.IsValid());
    const QString path = dir.Path("send.gsf");
    const QStringList rules{QString::fromUtf8("Send where 'City'  Equals 'Zürich' -CS"),
                            "IGNORE where 'Last Name' Equals 'O'Brien'"};
    QString error;
    // The error text is shown only when the write fails.
    ASSERT_TRUE(WriteFilterListFile(path, rules, &error)) << error.toStdString();
    const QByteArray bytes = ReadAll(path);
    // Each rule is written as UTF-8 and followed by CRLF, the last one included.
    EXPECT_EQ(bytes, QByteArray("Send where 'City'  Equals 'Z\xC3\xBCrich' -CS\r\n"
                                "IGNORE where 'Last Name' Equals 'O'Brien'\r\n"));
    QStringList back;
    ASSERT_TRUE(ReadFilterListFile(path, &back, &error));
    EXPECT_EQ(back, rules);
    // Opened and saved again: unchanged.
    ASSERT_TRUE(WriteFilterListFile(path, back, &error));
    EXPECT_EQ(ReadAll(path), bytes);
    // Only the target is left in the folder (no temporary file behind).
    EXPECT_EQ(QDir(dir.Dir()).entryList(QDir::Files), QStringList{"send.gsf"});
}

TEST(TransferFilterList, FailedWritesKeepTheOldFile) {
    testkit::ScratchFolder dir;
    ASSERT_TRUE(dir.IsValid());
    const QString path = dir.Path("old.fkf");
    WriteBytes(path, "Import where 'City'  Equals 'Leeds'\r\n");
    QString error;

    // A read-only file is refused.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser);
    // The write fails, reports an error, and the next check shows the old content unchanged.
    EXPECT_FALSE(WriteFilterListFile(path, {"x"}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(path), QByteArray("Import where 'City'  Equals 'Leeds'\r\n"));
    // Owner write permission is given back before the remaining checks.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    // A folder that does not exist.
    EXPECT_FALSE(WriteFilterListFile(dir.Path("missing/x.fkf"), {"x"}, &error));

    QStringList rules;
    // Reading a file that does not exist fails instead of yielding an empty list.
    EXPECT_FALSE(ReadFilterListFile(dir.Path("none.fkf"), &rules, &error));
}
