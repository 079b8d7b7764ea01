// The bytes on disk: byte-exact headers and records, little-endian numbers,
// text cutting, damaged headers and torn tails.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstring>

#include "TempDir.h"
#include "recbox/RecBox.h"

namespace recbox {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::string Descriptor(const std::string& name, int16_t type, int16_t length) {
    std::string d = name + std::string(50 - name.size(), ' ');
    d += static_cast<char>(type & 0xFF);
    d += static_cast<char>((type >> 8) & 0xFF);
    d += static_cast<char>(length & 0xFF);
    d += static_cast<char>((length >> 8) & 0xFF);
    return d;
}

void CreateExclusionTable(const std::string& path) {
    RecBox rb;
    rb.StartCreate();
    rb.AddField("EmailAddress", kText, 75);
    rb.AddField("Group", kText, 200);
    ASSERT_TRUE(rb.CreateDb(path));
}

int ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RecBoxError& e) {
        EXPECT_EQ(e.Source(), "RecBox");
        return e.Number();
    }
    return 0;
}

TEST(RecBoxFormat, ExclusionTableIsByteExact) {
    TempDir dir;
    const std::string path = dir.File("Exclusion List.gdb");
    CreateExclusionTable(path);
    const std::string expected = std::string("\0\0\0\0\x04\0", 6) +
                                 Descriptor("RECBOXOCX32-1MH-05/20/98", 0, 0) +
                                 Descriptor("DELETED", 7, 1) + Descriptor("EmailAddress", 0, 75) +
                                 Descriptor("Group", 0, 200);
    ASSERT_EQ(expected.size(), 222u);
    EXPECT_EQ(ReadBytes(path), expected);

    RecBox rb;
    rb.StartDb(path);
    EXPECT_EQ(rb.RecordLength(), 276);
    EXPECT_EQ(rb.Fields()[2].Offset, 76);
    rb.AddNew();
    std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 498u);
    EXPECT_EQ(bytes[222], '\0');
    EXPECT_EQ(bytes.substr(223), std::string(275, ' '));

    rb.SetField("emailaddress", "  Ann@Example.com ");
    rb.SetField("GROUP", "All Groups");
    rb.AddNew();
    rb.SetField("EmailAddress", "b@x.org");
    bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 774u);
    EXPECT_EQ(bytes.substr(223, 75), "Ann@Example.com" + std::string(60, ' '));
    EXPECT_EQ(bytes.substr(298, 200), "All Groups" + std::string(190, ' '));
    EXPECT_EQ(bytes.substr(498, 8), std::string("\0b@x.org", 8));
    rb.Delete();
    EXPECT_EQ(ReadBytes(path)[498], '\x01');
    EXPECT_EQ(ReadBytes(path).size(), 774u);
    EXPECT_EQ(rb.RecordCount(), 2);
}

TEST(RecBoxFormat, NumbersAreLittleEndianAndUntouchedFieldsSpellSpaces) {
    TempDir dir;
    const std::string path = dir.File("kinds.sdb");
    RecBox rb;
    rb.StartCreate();
    rb.AddField("S", kShort, 99);
    rb.AddField("L", kLong);
    rb.AddField("F", kSingle);
    rb.AddField("D", kDouble);
    rb.AddField("C", kCurrency);
    rb.AddField("T", kDate);
    rb.AddField("B", kByte);
    rb.AddField("E", kEmpty8, 40);
    ASSERT_TRUE(rb.CreateDb(path));
    rb.StartDb(path);
    EXPECT_EQ(rb.RecordLength(), 1 + 2 + 4 + 4 + 8 + 8 + 8 + 1);
    rb.AddNew();
    EXPECT_EQ(std::get<int16_t>(rb.Field("S").Stored()), 8224);
    EXPECT_EQ(std::get<uint8_t>(rb.Field("B").Stored()), 32);
    EXPECT_TRUE(rb.Field("E").IsEmpty());

    rb.SetField("S", int16_t{-2});
    rb.SetField("L", "305419896");  // 0x12345678, converted from text
    rb.SetField("F", 1.5f);
    rb.SetField("D", -2.0);
    rb.SetField("C", "12.3456");
    rb.SetField("T", OleDate::FromCivil(2024, 2, 29, 12));
    rb.SetField("B", 200.0);
    rb.SetField("E", "ignored");
    const std::string bytes = ReadBytes(path);
    const size_t h = 6 + 54 * 10;
    ASSERT_EQ(bytes.size(), h + 36);
    EXPECT_EQ(bytes.substr(h + 1, 2), "\xFE\xFF");
    EXPECT_EQ(bytes.substr(h + 3, 4), "\x78\x56\x34\x12");
    EXPECT_EQ(bytes.substr(h + 7, 4), std::string("\0\0\xC0\x3F", 4));
    EXPECT_EQ(bytes.substr(h + 11, 8), std::string("\0\0\0\0\0\0\0\xC0", 8));
    EXPECT_EQ(bytes.substr(h + 19, 8), std::string("\x40\xE2\x01\0\0\0\0\0", 8));  // 123456
    double date;
    std::memcpy(&date, bytes.data() + h + 27, 8);
    EXPECT_EQ(date, 45351.5);
    EXPECT_EQ(static_cast<unsigned char>(bytes[h + 35]), 200);

    EXPECT_EQ(rb.Field("C").ToText(), "12.3456");
    EXPECT_EQ(rb.Field("T").ToText(), "2024-02-29T12:00:00");
    EXPECT_EQ(rb.Field("L").ToDouble(), 305419896.0);
    // Conversions that fail leave the field as it was.
    EXPECT_EQ(ErrorOf([&] { rb.SetField("S", 40000.0); }), err::kOverflow);
    EXPECT_EQ(ErrorOf([&] { rb.SetField("B", -1.0); }), err::kOverflow);
    EXPECT_EQ(ErrorOf([&] { rb.SetField("L", "twelve"); }), err::kTypeMismatch);
    EXPECT_EQ(ErrorOf([&] { rb.SetField("T", "2024-02-30"); }), err::kTypeMismatch);
    EXPECT_EQ(ReadBytes(path), bytes);
}

TEST(RecBoxFormat, TextIsTrimmedThenCutOnACharacterBoundary) {
    TempDir dir;
    const std::string path = dir.File("t.sdb");
    RecBox rb;
    rb.StartCreate();
    rb.AddField("Title", kText, 10);
    rb.AddField("Name", kText, 5);
    ASSERT_TRUE(rb.CreateDb(path));
    rb.StartDb(path);
    rb.AddNew();
    struct Case {
        const char* field;
        std::string in;
        std::string stored;
    } cases[] = {
        {"Title", "          Dr", "Dr        "}, {"Title", "Professorial", "Professori"},
        {"Name", "Jürgen", "J\xC3\xBCrg"},     // 7 bytes, cut after "g"
        {"Name", "ZoëÜ", "Zo\xC3\xAB "},       // the cut would fall inside "Ü"
        {"Name", "日本語", "\xE6\x97\xA5  "},  // only one 3-byte character fits
    };
    for (const Case& c : cases) {
        rb.SetField(c.field, c.in);
        const std::string bytes = ReadBytes(path);
        const size_t at = 6 + 54 * 4 + 1 + (std::string(c.field) == "Name" ? 10 : 0);
        EXPECT_EQ(bytes.substr(at, c.stored.size()), c.stored) << c.in;
        std::string trimmed = c.stored.substr(0, c.stored.find_last_not_of(' ') + 1);
        EXPECT_EQ(rb.Field(c.field).ToText(), trimmed) << c.in;
    }
}

TEST(RecBoxFormat, SignatureMayBePaddedButNotLowerCase) {
    TempDir dir;
    const std::string path = dir.File("x.gdb");
    CreateExclusionTable(path);
    std::string bytes = ReadBytes(path);
    std::string padded = bytes;
    padded.replace(6, 50, "   RECBOXOCX32-1MH-05/20/98" + std::string(23, ' '));
    WriteBytes(path, padded);
    RecBox rb;
    EXPECT_TRUE(rb.StartDb(path));
    rb.StopDb();
    std::string lower = bytes;
    lower.replace(6, 24, "recboxocx32-1mh-05/20/98");
    WriteBytes(path, lower);
    EXPECT_EQ(ErrorOf([&] { rb.StartDb(path); }), err::kInvalidFileFormat);
    EXPECT_FALSE(rb.DBOpen());
}

TEST(RecBoxFormat, DamagedHeadersAreRefusedWithoutWriting) {
    TempDir dir;
    const std::string path = dir.File("d.gdb");
    CreateExclusionTable(path);
    const std::string good = ReadBytes(path);
    auto with = [&](size_t at, const std::string& bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int error;
    } cases[] = {
        {"empty file", "", err::kInvalidFileFormat},
        {"shorter than its header", good.substr(0, 200), err::kInvalidFileFormat},
        {"descriptor count 1", with(4, std::string("\x01\0", 2)), err::kInvalidFileFormat},
        {"descriptor count 0", with(4, std::string("\0\0", 2)), err::kInvalidFileFormat},
        {"negative descriptor count", with(4, "\xFF\xFF"), err::kInvalidFileFormat},
        {"field list past the end", with(4, std::string("\x09\0", 2)), err::kInvalidFileFormat},
        {"negative field length", with(6 + 54 * 2 + 52, "\xF0\xFF"), err::kInvalidFileFormat},
        {"unknown type code", with(6 + 54 * 3 + 50, std::string("\x0B\0", 2)),
         err::kInvalidFileFormat},
        {"number with a wrong width", with(6 + 54 * 3 + 50, std::string("\x04\0", 2)),
         err::kInvalidFileFormat},
        {"repeated name", with(6 + 54 * 3, "EMAILADDRESS"), err::kDuplicateKey},
    };
    for (const Case& c : cases) {
        WriteBytes(path, c.bytes);
        RecBox rb;
        EXPECT_EQ(ErrorOf([&] { rb.StartDb(path); }), c.error) << c.what;
        EXPECT_FALSE(rb.DBOpen()) << c.what;
        EXPECT_EQ(ErrorOf([&] { rb.CompactDB(path); }), c.error) << c.what;
        EXPECT_EQ(ErrorOf([&] { rb.KillDB(path); }), c.error) << c.what;
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.what;
    }
}

TEST(RecBoxFormat, TornLastRecordIsNotCountedAndAddNewOverwritesIt) {
    TempDir dir;
    const std::string path = dir.File("torn.gdb");
    CreateExclusionTable(path);
    {
        RecBox rb;
        rb.StartDb(path);
        rb.AddNew();
        rb.SetField("EmailAddress", "first@x.org");
    }
    WriteBytes(path, ReadBytes(path) + std::string(100, 'Z'));
    RecBox rb;
    rb.StartDb(path);
    EXPECT_EQ(rb.RecordCount(), 1);
    rb.MoveLast();
    EXPECT_EQ(rb.Record(), 0);
    EXPECT_TRUE(rb.EOF_());
    rb.AddNew();
    rb.SetField("EmailAddress", "second@x.org");
    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 222u + 2 * 276);
    EXPECT_EQ(bytes.substr(498, 13), std::string("\0second@x.org", 13));
    EXPECT_EQ(bytes.substr(498 + 13), std::string(276 - 13, ' '));
}

}  // namespace
}  // namespace recbox

namespace recbox {
namespace {

// Dates: day numbers that are no date (NaN, infinite, outside the years 100
// to 9999) are a type mismatch wherever they are met; dates before 1900 print
// and read back as the same day and time.
TEST(RecBoxFormat, DatesOutOfRangeAreTypeMismatchesAndOldDatesRoundTrip) {
    TempDir dir;
    const std::string path = dir.File("d.gdb");
    RecBox rb;
    rb.StartCreate();
    rb.AddField("Added", kDate);
    rb.CreateDb(path);
    rb.StartDb(path);
    rb.AddNew();
    const double bad[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e7, 2958466.5};
    for (double days : bad) {
        SCOPED_TRACE(days);
        EXPECT_EQ(ErrorOf([&] { rb.SetField("Added", Value(days)); }), 13);
        EXPECT_EQ(ErrorOf([&] { rb.SetField("Added", Value(OleDate{days})); }), 13);
        int y = -1, m = -1, d = -1;
        OleDate{days}.ToCivil(y, m, d);
        EXPECT_EQ(y + m + d, 0);
        EXPECT_FALSE(OleDate{days}.ToIso().empty());
    }
    rb.StopDb();
    // The same values found in a stored record (written by another program).
    for (double days : bad) {
        SCOPED_TRACE(days);
        std::string bytes = ReadBytes(path);
        std::memcpy(bytes.data() + bytes.size() - 8, &days, 8);
        WriteBytes(path, bytes);
        rb.StartDb(path);
        const Value v = rb.Field("Added");
        EXPECT_FALSE(v.ToText().empty());
        EXPECT_EQ(ErrorOf([&] { v.ToDate(); }), 13);
        rb.StopDb();
    }
    rb.StartDb(path);
    const char* old[] = {"1899-12-29T06:00:00", "1899-12-30T12:00:00", "1850-03-04",
                         "1066-10-14T09:30:00", "0100-01-01",          "9999-12-31T23:59:59"};
    for (const char* text : old) {
        rb.SetField("Added", Value(text));
        EXPECT_EQ(rb.Field("Added").ToText(), text);
        // What a dump prints, loaded again, is the same value.
        OleDate again;
        ASSERT_TRUE(OleDate::FromIso(rb.Field("Added").ToText(), again));
        EXPECT_EQ(again, rb.Field("Added").ToDate()) << text;
    }
    rb.StopDb();
}

}  // namespace
}  // namespace recbox

namespace recbox {
namespace {

long PeakKiB() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A header that declares the widest fields the format allows (records of
// about 1 GiB) in a file of 1.7 MB: opening it, looking at it and closing it
// cost memory in proportion to the file, not to the declared record.
TEST(RecBoxFormat, AHugeDeclaredRecordCostsNoMemoryUntilRecordsAreRead) {
    TempDir dir;
    const std::string path = dir.File("wide.gdb");
    const int count = 32764;
    std::string header = std::string(4, '\0');
    header += static_cast<char>((count + 2) & 0xFF);
    header += static_cast<char>((count + 2) >> 8);
    header += Descriptor("RECBOXOCX32-1MH-05/20/98", 0, 0) + Descriptor("DELETED", kByte, 1);
    for (int i = 0; i < count; ++i) header += Descriptor("F" + std::to_string(i), kText, 32767);
    WriteBytes(path, header);
    const long before = PeakKiB();
    for (int i = 0; i < 3; ++i) {
        RecBox rb;
        rb.StartDb(path);
        EXPECT_EQ(rb.RecordLength(), 1 + int64_t{count} * 32767);
        EXPECT_EQ(rb.RecordCount(), 0);
        rb.StopDb();
    }
    EXPECT_LT(PeakKiB() - before, 256 * 1024) << "KiB of peak memory grown by opening";
}

}  // namespace
}  // namespace recbox
