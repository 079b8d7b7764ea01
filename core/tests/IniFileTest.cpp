// The settings file semantics: reads and writes against literal file texts.
#include "core/IniFile.h"
#include "testkit/TempFolder.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace core;
using testkit::FileBytes;
using testkit::WriteFile;

namespace {

// One read case: the raw file bytes, the lookup, the default and the expected value; the name
// labels the generated test.
struct ReadCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    const char* def;
    QString expected;
};
// Makes a failing case print its name instead of a byte dump of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ShellIniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ShellIniRead, ReadsAsTheProfileRoutinesDo) {
    testkit::ScratchFolder dir;
    const QString path = dir.Path("ew.dat");
    WriteFile(path, GetParam().file);
    EXPECT_EQ(ReadIniValue(path, GetParam().section, GetParam().key, GetParam().def),
              GetParam().expected);
}

// 200 characters, to show that read values are cut to 127.
const QString k200 = QString(200, u'x');

// Rules the table pins down: an empty or blank value reads as missing; names match without regard
// to case; blanks around names and values are trimmed but kept inside quotes; one pair of
// surrounding quotes is removed and a lone quote is kept; the first matching key and the first
// matching section win, so a later section with the same name is never searched; bytes that are
// not UTF-8 read as Windows-1252 (0xFC gives ü, 0x80 gives €); a UTF-8 byte order mark is skipped.
INSTANTIATE_TEST_SUITE_P(
    ShellTable, ShellIniRead,
    ::testing::Values(
        ReadCase{"plain", "[A]\r\nk=v\r\n", "A", "k", "d", "v"},
        ReadCase{"missing_key_gives_default", "[A]\r\nk=v\r\n", "A", "other", "d", "d"},
        ReadCase{"missing_section_gives_default", "[A]\r\nk=v\r\n", "B", "k", "d", "d"},
        ReadCase{"empty_value_reads_as_missing", "[A]\r\nk=\r\n", "A", "k", "d", "d"},
        ReadCase{"blank_value_reads_as_missing", "[A]\r\nk=   \t\r\n", "A", "k", "d", "d"},
        ReadCase{"section_and_key_any_case", "[server setup]\r\ndomain=x\r\n", "Server Setup",
                 "Domain", "d", "x"},
        ReadCase{"blanks_around_names_and_value", "  [ A ]  \r\n  k  =  v w  \r\n", "A", "k", "d",
                 "v w"},
        ReadCase{"one_pair_of_quotes_removed", "[A]\r\nk= \"\"v\"\" \r\n", "A", "k", "d", "\"v\""},
        ReadCase{"lone_quote_kept", "[A]\r\nk=\"v\r\n", "A", "k", "d", "\"v"},
        ReadCase{"quoted_blanks_kept", "[A]\r\nk=\" v \"\r\n", "A", "k", "d", " v "},
        ReadCase{"first_key_wins", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "d", "1"},
        ReadCase{"first_section_wins", "[A]\r\nx=1\r\n[a]\r\nk=2\r\n", "A", "k", "d", "d"},
        ReadCase{"key_of_other_section_not_seen", "[A]\r\n[B]\r\nk=2\r\n", "A", "k", "d", "d"},
        ReadCase{"equals_in_value", "[A]\r\nk=a=b\r\n", "A", "k", "d", "a=b"},
        ReadCase{"lf_only_file", "[A]\nk=v\n", "A", "k", "d", "v"},
        ReadCase{"utf8_value", "[A]\r\nk=Grüße\r\n", "A", "k", "d", QStringLiteral("Grüße")},
        ReadCase{"long_value_cut_to_127", "[A]\r\nk=" + k200.toUtf8() + "\r\n", "A", "k", "d",
                 QString(127, u'x')},
        ReadCase{"byte_order_mark_ignored", "\xEF\xBB\xBF[A]\r\nk=v\r\n", "A", "k", "d", "v"},
        ReadCase{"earlier_release_windows_1252", "[A]\r\nk=M\xfcller \x80\r\n", "A", "k", "d",
                 QStringLiteral("Müller €")},
        ReadCase{"no_file_gives_default", QByteArray(), "A", "k", "d", "d"}),
    [](const auto& info) { return std::string(info.param.name); });

// A path inside a missing folder also yields the default rather than an error.
TEST(ShellIniRead, MissingFileGivesDefault) {
    EXPECT_EQ(ReadIniValue("/nonexistent/ew.dat", "A", "k", "def"), "def");
}

// One write case: a null `before` means the file does not exist beforehand, and `after` holds the
// whole expected file.
struct WriteCase {
    const char* name;
    QByteArray before;
    const char* section;
    const char* key;
    const char* value;
    QByteArray after;
};
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ShellIniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ShellIniWrite, WritesInPlaceOrAppends) {
    testkit::ScratchFolder dir;
    const QString path = dir.Path("ew.dat");
    // isNull, not isEmpty, is what tells "no file" apart from an empty file.
    if (!GetParam().before.isNull()) WriteFile(path, GetParam().before);
    ASSERT_TRUE(WriteIniValue(path, GetParam().section, GetParam().key, GetParam().value));
    EXPECT_EQ(FileBytes(path), GetParam().after);
}

// An existing key is rewritten in place and keeps its own spelling and its section's spelling. A
// new key goes after the last entry of the first matching section and before any blank line. A new
// section is appended at the end of the file. Comments and unparsable lines survive unchanged.
INSTANTIATE_TEST_SUITE_P(
    ShellTable, ShellIniWrite,
    ::testing::Values(WriteCase{"creates_file", QByteArray(), "A", "k", "v", "[A]\r\nk=v\r\n"},
                      WriteCase{"rewrites_in_place_any_case", "[a]\r\nK=1\r\nz=2\r\n", "A", "k",
                                "new", "[a]\r\nK=new\r\nz=2\r\n"},
                      WriteCase{"appends_key_at_end_of_its_section",
                                "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "k", "v",
                                "[A]\r\nx=1\r\nk=v\r\n\r\n[B]\r\ny=2\r\n"},
                      WriteCase{"appends_section_at_end", "[A]\r\nx=1\r\n", "B", "k", "v",
                                "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
                      WriteCase{"first_of_duplicate_sections", "[A]\r\nx=1\r\n[A]\r\nk=2\r\n", "A",
                                "k", "v", "[A]\r\nx=1\r\nk=v\r\n[A]\r\nk=2\r\n"},
                      WriteCase{"keeps_other_lines", "; note\r\n[A]\r\ngarbage line\r\nk=1\r\n",
                                "A", "k", "2", "; note\r\n[A]\r\ngarbage line\r\nk=2\r\n"},
                      WriteCase{"empty_value", "[A]\r\nk=1\r\n", "A", "k", "", "[A]\r\nk=\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file holding Windows-1252 bytes is written back entirely as UTF-8: the 0xFC in an untouched
// line comes back as C3 BC, so every line is converted, not just the one written.
TEST(ShellIniWrite, LegacyFileKeepsItsCharactersWhenRewritten) {
    testkit::ScratchFolder dir;
    const QString path = dir.Path("ew.dat");
    WriteFile(path, "[Client Setup]\r\nReal Name=J\xfcrgen\r\n");
    ASSERT_TRUE(WriteIniValue(path, "Client Setup", "Organisation", "Ltd"));
    EXPECT_EQ(FileBytes(path),
              QByteArray("[Client Setup]\r\nReal Name=J\xc3\xbcrgen\r\nOrganisation=Ltd\r\n"));
}

// A value, section or key that holds CR, LF or NUL is refused, because written as it stands it
// would start new lines and create entries; a "]" in a section name or an "=" in a key is refused
// as well. After all the refusals the file must be unchanged byte for byte.
TEST(ShellIniWriteRefusal, LineBreaksAndNulCannotForgeEntries) {
    testkit::ScratchFolder dir;
    const QString path = dir.Path("ew.dat");
    WriteFile(path, "[Plugins]\r\nCount=0\r\n");
    const QString forged[] = {"x\r\n[Plugins]\r\nCount=9", "x\nk=v", "x\rk=v",
                              QString("x") + QChar(0) + "y"};
    for (const QString& v : forged) {
        EXPECT_FALSE(WriteIniValue(path, "Client Setup", "LastOpenDir", v));
        EXPECT_FALSE(WriteIniValue(path, v, "k", "1"));
        EXPECT_FALSE(WriteIniValue(path, "A", v, "1"));
    }
    EXPECT_FALSE(WriteIniValue(path, "A]x", "k", "1"));
    EXPECT_FALSE(WriteIniValue(path, "A", "k=x", "1"));
    EXPECT_EQ(FileBytes(path), QByteArray("[Plugins]\r\nCount=0\r\n"));
}

// A newly created file gets mode 0600, and afterwards the folder holds only that file, so no
// temporary file from the write is left behind; QDir::Hidden makes dot-files count too.
TEST(ShellIniWriteAtomic, NewFileIsOwnerOnlyAndNoTempFilesRemain) {
    testkit::ScratchFolder dir;
    const QString path = dir.Path("ew.dat");
    ASSERT_TRUE(WriteIniValue(path, "A", "k", "v"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.Dir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The write neither creates missing folders nor leaves partial output.
TEST(ShellIniWriteAtomic, MissingFolderFailsWithoutCreatingAnything) {
    testkit::ScratchFolder dir;
    const QString path = dir.Path("absent/ew.dat");
    EXPECT_FALSE(WriteIniValue(path, "A", "k", "v"));
    EXPECT_FALSE(QFileInfo::exists(dir.Path("absent")));
}

TEST(ShellIniWriteAtomic, UnwritableFolderLeavesFileIntact) {
    // Root bypasses permission bits, so the failure could not be seen.
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    testkit::ScratchFolder dir;
    const QString path = dir.Path("ew.dat");
    WriteFile(path, "[A]\r\nk=1\r\n");
    // With the folder read-only, no temporary file can be made beside the target, so the write
    // must fail and the original must stay as it was.
    QFile::setPermissions(dir.Dir(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(WriteIniValue(path, "A", "k", "2"));
    // Write permission is restored so that the file can be read and the scratch folder removed.
    QFile::setPermissions(dir.Dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(FileBytes(path), QByteArray("[A]\r\nk=1\r\n"));
}

TEST(ShellIniWriteAtomic, UnreadableFileIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    testkit::ScratchFolder dir;
    const QString path = dir.Path("ew.dat");
    WriteFile(path, "[A]\r\nk=1\r\n");
    // A write-only file cannot be read for merging, so the write must fail rather than replace the
    // file with one that holds only the new entry.
    QFile::setPermissions(path, QFile::WriteOwner);
    EXPECT_FALSE(WriteIniValue(path, "B", "k", "2"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(FileBytes(path), QByteArray("[A]\r\nk=1\r\n"));
}

// Each round rewrites the same key, and each read uses differently cased section and key names.
// Values containing "=", ";", non-Latin text or brackets must come back unchanged, so none is
// taken for a separator, comment or section.
TEST(ShellIniRoundTrip, ValuesComeBackAsWritten) {
    testkit::ScratchFolder dir;
    const QString path = dir.Path("ew.dat");
    const QString values[] = {"plain", "with = sign", "Grüße 日本", "a;b", "[not a section]"};
    for (const QString& v : values) {
        ASSERT_TRUE(WriteIniValue(path, "Sec", "Key", v));
        EXPECT_EQ(ReadIniValue(path, "sec", "KEY", "def"), v);
    }
}

}  // namespace
