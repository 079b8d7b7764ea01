// The engine object: cursor, field access, searches and whole-table
// operations over one mapped table file.
#include "recbox/RecBox.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "Failure.h"
#include "Format.h"
#include "MappedTable.h"
#include "Rewrite.h"
#include "Search.h"
#include "Text.h"
#include "recbox/Testing.h"

namespace recbox {

using namespace detail;

struct RecBox::Impl {
    // Plain public state.
    bool noMatch = false;
    bool dbOpen = false;
    bool deleted = false;
    bool eof = false;
    bool bof = false;
    bool showProgress = false;
    int32_t progressTop = 0;
    int32_t progressLeft = 0;
    std::string message;
    std::function<void(int16_t)> progressChange;

    std::string databaseName;
    std::vector<Fieldtype> createList;
    bool creating = false;

    // The open table (null while closed) and the lock this object holds on it.
    std::shared_ptr<MappedTable> table;
    MappedTable::Lock held = MappedTable::Lock::Shared;
    Layout layout;
    std::unordered_map<std::string, int> byName;  // upper-case name -> index
    std::string appendBuffer;                     // records of AppendRows
    int64_t record = 0;

    // The saved search.
    std::string searchField;
    std::string searchComparison;
    Value searchValue;

    // Scratch text of searches.
    std::string upperBuffer;
    // Records whose pages a search mapped in advance, [low, high): FindNext
    // after FindNext maps each stretch once, not once per call.
    int64_t populatedLow = 0;
    int64_t populatedHigh = 0;

    void RequireOpen() const {
        if (!table) Fail(err::kBadFileNumber, "no table is open");
    }

    int64_t CountFrom(int64_t size) const {
        int64_t n = (size - layout.headerLength) / layout.recordLength;
        return std::clamp<int64_t>(n, 0, INT32_MAX);
    }
    int64_t Count() const { return CountFrom(table->Size()); }
    int64_t FreshCount() const { return CountFrom(table->RefreshSize()); }

    const Fieldtype& Lookup(std::string_view name) const {
        RequireOpen();
        auto it = byName.find(Upper(name));
        if (it == byName.end())
            Fail(err::kInvalidFieldName,
                 "\"" + std::string(name) + "\" is not a field of this table.");
        return layout.fields[static_cast<size_t>(it->second)];
    }

    const Fieldtype& AtPosition(int position) const {
        RequireOpen();
        if (position < 1 || position > static_cast<int>(layout.fields.size()))
            Fail(err::kSubscriptOutOfRange, "field position " + std::to_string(position));
        return layout.fields[static_cast<size_t>(position - 1)];
    }

    // The bytes of record n; error 62 when it lies beyond the end of the file.
    unsigned char* RecordBytes(int64_t n) const {
        const int64_t end = layout.headerLength + (n + 1) * layout.recordLength;
        if (n < 0 || (end > table->Size() && end > table->RefreshSize()))
            Fail(err::kInputPastEnd, "there is no current record");
        return table->Bytes() + layout.headerLength + n * layout.recordLength;
    }

    // Checks the table may be written and holds the exclusive lock.
    void RequireWritable() {
        if (!table->Writable()) FailErrno(EACCES, databaseName);
        if (held == MappedTable::Lock::Exclusive) return;
        if (!table->Hold(MappedTable::Lock::Exclusive, false))
            Fail(err::kFileAlreadyOpen, databaseName + " is in use by another program");
        table->Drop(MappedTable::Lock::Shared);
        held = MappedTable::Lock::Exclusive;
    }

    // A forward walk (MoveNext, FindNext) gives the pages it has left behind
    // back to the system; the data stay in the page cache. A pass over a big
    // table so keeps only a few megabytes of it resident in the process.
    int64_t walkedFrom = 0;  // the first record whose pages may still be mapped
    void LeaveBehind(int64_t n) {
        const int64_t chunk = std::max<int64_t>(1, (int64_t{4} << 20) / layout.recordLength);
        if (n < walkedFrom) {
            walkedFrom = n;
        } else if (n - walkedFrom >= 2 * chunk) {
            table->Release(layout.headerLength + walkedFrom * layout.recordLength,
                           (n - chunk - walkedFrom) * layout.recordLength);
            walkedFrom = n - chunk;
        }
    }

    // Puts the cursor on record n and sets BOF and EOF (and Deleted when asked).
    void Place(int64_t n, bool readDeleted) {
        LeaveBehind(n);
        record = n;
        int64_t count = Count();
        if (n >= count - 1) count = FreshCount();  // growth by another process
        bof = n == 0;
        eof = n >= count - 1;
        if (readDeleted) deleted = n < count && RecordBytes(n)[0] == 1;
    }

    void Close() {
        if (table) table->Drop(held);
        table.reset();
        layout = Layout{};
        byName.clear();
        record = 0;
        walkedFrom = 0;
        dbOpen = false;
        databaseName.clear();
    }

    void OpenLocked(const std::string& name, MappedTable::Lock level);
    bool Search(int64_t start, int direction);
    void Progress(float& total, float step, int& last);
    bool Rewrite(std::string_view dbName, const std::string* sortField);
    // The two rewrites of the open table into a scratch file that replaces
    // `target`: the live records in file order, or the live records in the
    // order of `key`.
    void WriteLiveRecords(const std::string& target, int64_t count);
    void WriteSorted(const std::string& target, int64_t count, const Fieldtype& key);
};

namespace {

std::string TrimName(std::string_view name) {
    return std::string(TrimSpaces(name));
}

std::function<void(const std::string&)>& LockWaitNotice() {
    static std::function<void(const std::string&)> notice;
    return notice;
}

}  // namespace

void RecBox::SetLockWaitNotice(std::function<void(const std::string&)> notice) {
    LockWaitNotice() = std::move(notice);
}

// Opens the table file and takes the lock. A file replaced by another
// process while this one waited (a compaction renames a new file over the
// table) is let go and the new one opened, until the lock is held on the file
// that the name stands for.
void RecBox::Impl::OpenLocked(const std::string& name, MappedTable::Lock level) {
    bool noticed = false;
    for (;;) {
        auto mapped = MappedTable::Open(name);
        if (!mapped->Hold(level, false)) {
            const auto& notice = LockWaitNotice();
            if (!notice) Fail(err::kFileAlreadyOpen, name + " is in use by another program");
            if (!noticed) notice(name);
            noticed = true;
            mapped->Hold(level, true);
        }
        if (mapped->StillAt(name)) {
            Layout decoded;
            try {
                decoded = DecodeHeader(mapped->Bytes(), mapped->RefreshSize());
            } catch (...) {
                mapped->Drop(level);
                throw;
            }
            byName.clear();
            for (size_t i = 0; i < decoded.fields.size(); ++i)
                byName.emplace(decoded.fields[i].Name, static_cast<int>(i));
            table = std::move(mapped);
            held = level;
            layout = std::move(decoded);
            databaseName = name;
            dbOpen = true;
            return;
        }
        mapped->Drop(level);
    }
}

RecBox::RecBox() : d(std::make_unique<Impl>()) {}
RecBox::~RecBox() = default;

bool RecBox::NoMatch() const {
    return d->noMatch;
}
void RecBox::SetNoMatch(bool v) {
    d->noMatch = v;
}
bool RecBox::DBOpen() const {
    return d->dbOpen;
}
void RecBox::SetDBOpen(bool v) {
    d->dbOpen = v;
}
bool RecBox::Deleted() const {
    return d->deleted;
}
void RecBox::SetDeleted(bool v) {
    d->deleted = v;
}
bool RecBox::EOF_() const {
    return d->eof;
}
void RecBox::SetEOF(bool v) {
    d->eof = v;
}
bool RecBox::BOF() const {
    return d->bof;
}
void RecBox::SetBOF(bool v) {
    d->bof = v;
}

bool RecBox::ShowProgress() const {
    return d->showProgress;
}
void RecBox::SetShowProgress(bool v) {
    d->showProgress = v;
}
int32_t RecBox::ProgressTop() const {
    return d->progressTop;
}
void RecBox::SetProgressTop(int32_t v) {
    d->progressTop = v;
}
int32_t RecBox::ProgressLeft() const {
    return d->progressLeft;
}
void RecBox::SetProgressLeft(int32_t v) {
    d->progressLeft = v;
}
const std::string& RecBox::Message() const {
    return d->message;
}
void RecBox::SetMessage(std::string v) {
    d->message = std::move(v);
}
void RecBox::SetProgressBar(int32_t left, int32_t top, std::string text, bool visible) {
    d->progressLeft = left;
    d->progressTop = top;
    d->message = std::move(text);
    d->showProgress = visible;
}
void RecBox::SetProgressChange(std::function<void(int16_t)> handler) {
    d->progressChange = std::move(handler);
}

std::string RecBox::Path(std::string_view x) const {
    std::string u = Upper(x);
    if (u == "W" || u == "WIN" || u == "WINDOW" || u == "WINDOWS") return "/etc/";
    if (u == "S" || u == "SYS" || u == "SYSTEM") return "/usr/lib/";
    return std::string(x);
}

bool RecBox::FileExists(std::string_view temp) const {
    std::string name(temp);
    if (name.empty()) return false;
    if (name.find_first_of("*?[") == std::string::npos) {
        struct stat st {};
        return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    glob_t g{};
    bool found = false;
    if (::glob(name.c_str(), GLOB_NOSORT, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc && !found; ++i) {
            struct stat st {};
            found = ::stat(g.gl_pathv[i], &st) == 0 && S_ISREG(st.st_mode);
        }
    }
    ::globfree(&g);
    return found;
}

const std::string& RecBox::DatabaseName() const {
    return d->databaseName;
}

// --- creating ------------------------------------------------------------------

void RecBox::StartCreate() {
    if (d->table) Fail(err::kFileAlreadyOpen, d->databaseName);
    d->createList.clear();
    d->createList.push_back(Fieldtype{"DELETED", kByte, 1, 0});
    d->creating = true;
}

void RecBox::AddField(std::string_view fname, int16_t ftype, int16_t flength) {
    if (!d->creating) Fail(err::kNoCreateInProgress);
    const int width = FixedWidth(ftype, flength);
    if (width < 0) Fail(err::kInvalidFieldType);
    if (ftype == kText && flength < 0)
        Fail(err::kInvalidFieldType, "a text field needs a width of 0 to 32767");
    const std::string upper = Upper(fname);
    int64_t offset = 0;
    for (const Fieldtype& f : d->createList) {
        if (Upper(f.Name) == upper) FailDuplicateField(fname);
        offset += f.Length;
    }
    if (d->createList.size() >= 32766 || offset + width > kMaxFileLength / 2)
        Fail(err::kOutOfMemory, "too many fields");
    d->createList.push_back(Fieldtype{std::string(fname), ftype, static_cast<int16_t>(width),
                                      static_cast<int32_t>(offset)});
}

bool RecBox::CreateDb(std::string_view DbName) {
    const std::string name = TrimName(DbName);
    const std::string header = EncodeHeader(d->createList);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) FailErrno(errno, name);
    size_t done = 0;
    while (done < header.size()) {
        ssize_t n = ::write(fd, header.data() + done, header.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            ::unlink(name.c_str());
            FailErrno(e, name);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(name.c_str());
        FailErrno(e, name);
    }
    if (!d->table) d->databaseName = name;
    return true;
}

// --- opening and closing -----------------------------------------------------

bool RecBox::StartDb(std::string_view DbName) {
    return StartDb(DbName, Access::Read);
}

bool RecBox::StartDb(std::string_view DbName, Access access) {
    if (d->table) Fail(err::kFileAlreadyOpen, d->databaseName);
    const std::string name = TrimName(DbName);
    if (name.empty()) Fail(err::kFileNotFound, "no table name given");
    d->OpenLocked(
        name, access == Access::Write ? MappedTable::Lock::Exclusive : MappedTable::Lock::Shared);
    d->Place(0, true);
    return true;
}

void RecBox::StopDb() {
    d->RequireOpen();
    d->Close();
}

// --- records -----------------------------------------------------------------

void RecBox::AddNew() {
    d->RequireOpen();
    d->RequireWritable();
    const int64_t n = d->FreshCount();
    const int64_t position = d->layout.headerLength + n * d->layout.recordLength;
    if (position + d->layout.recordLength > kMaxFileLength)
        Fail(err::kOutOfMemory, "the table would grow past the 2 GiB limit of its format");
    // Written at H + N x R, so a torn last record is overwritten rather than
    // shifting every later record.
    // A new record is its deletion flag 0 and spaces, written a piece at a
    // time: a table whose header declares huge fields costs memory only for
    // what is written.
    static const std::string spaces(64 * 1024, ' ');
    static const std::string first = std::string(1, '\0') + spaces.substr(1);
    for (int64_t done = 0; done < d->layout.recordLength;) {
        const std::string& piece = done == 0 ? first : spaces;
        const int64_t n =
            std::min<int64_t>(d->layout.recordLength - done, static_cast<int64_t>(piece.size()));
        d->table->WriteAt(position + done, piece.data(), static_cast<size_t>(n));
        done += n;
    }
    d->record = n;
    d->bof = n == 0;
    d->eof = true;
    d->deleted = false;
}

void RecBox::AppendRows(std::span<const std::vector<std::string>> rows,
                        const std::vector<int>& positions) {
    d->RequireOpen();
    d->RequireWritable();
    if (rows.empty()) return;
    std::vector<const Fieldtype*> fields;
    for (int position : positions)
        fields.push_back(position == 0 ? nullptr : &d->AtPosition(position));
    const int64_t n = d->FreshCount();
    const int64_t r = d->layout.recordLength;
    const int64_t count = static_cast<int64_t>(rows.size());
    const int64_t position = d->layout.headerLength + n * r;
    if (position + count * r > kMaxFileLength)
        Fail(err::kOutOfMemory, "the table would grow past the 2 GiB limit of its format");
    std::string& bytes = d->appendBuffer;
    bytes.resize(static_cast<size_t>(count * r));
    unsigned char scratch[8];
    for (int64_t k = 0; k < count; ++k) {
        auto* record = reinterpret_cast<unsigned char*>(bytes.data() + k * r);
        std::memset(record, ' ', static_cast<size_t>(r));
        record[0] = 0;
        const std::vector<std::string>& row = rows[static_cast<size_t>(k)];
        if (row.size() > fields.size())
            Fail(err::kSubscriptOutOfRange, "a row has more cells than positions");
        for (size_t i = 0; i < row.size() && i < fields.size(); ++i) {
            const Fieldtype* f = fields[i];
            if (f == nullptr || row[i].empty()) continue;
            if (f->Fieldtype == kText) {
                EncodeText(f->Length, row[i], record + f->Offset);
            } else {
                EncodeField(f->Fieldtype, f->Length, Value(row[i]), scratch);
                std::memcpy(record + f->Offset, scratch, static_cast<size_t>(f->Length));
            }
        }
    }
    d->table->WriteAt(position, bytes.data(), bytes.size());
    if (bytes.size() > (size_t{16} << 20)) std::string().swap(bytes);
    d->Place(n + count - 1, true);
}

void RecBox::Delete() {
    d->RequireOpen();
    d->RequireWritable();
    d->RecordBytes(d->record)[0] = 1;
    d->deleted = true;
}

int32_t RecBox::RecordCount() const {
    d->RequireOpen();
    return static_cast<int32_t>(d->FreshCount());
}

int32_t RecBox::RecordLength() const {
    d->RequireOpen();
    return static_cast<int32_t>(d->layout.recordLength);
}

int32_t RecBox::Record() const {
    d->RequireOpen();
    return static_cast<int32_t>(d->record);
}

void RecBox::SetRecord(int32_t n) {
    d->RequireOpen();
    if (n < 0 || (n >= d->Count() && n >= d->FreshCount())) return;
    d->Place(n, false);
}

void RecBox::MoveFirst() {
    d->RequireOpen();
    d->Place(0, true);
}

void RecBox::MoveLast() {
    d->RequireOpen();
    const int64_t n = d->FreshCount();
    d->Place(n > 0 ? n - 1 : 0, true);
}

void RecBox::MoveNext() {
    d->RequireOpen();
    const int64_t next = d->record + 1;
    if (next >= d->Count() && next >= d->FreshCount()) Fail(err::kMovePastEof);
    d->Place(next, true);
}

void RecBox::MovePrevious() {
    d->RequireOpen();
    if (d->record <= 0) Fail(err::kInputPastEnd);
    d->Place(d->record - 1, true);
}

Value RecBox::Field(std::string_view Name) const {
    const Fieldtype& f = d->Lookup(TrimSpaces(Name));
    return DecodeField(f.Fieldtype, f.Length, d->RecordBytes(d->record) + f.Offset);
}

void RecBox::SetField(std::string_view Name, const Value& value) {
    const Fieldtype& f = d->Lookup(TrimSpaces(Name));
    d->RequireWritable();
    unsigned char* record = d->RecordBytes(d->record);
    if (f.Fieldtype == kText) {
        EncodeField(f.Fieldtype, f.Length, value, record + f.Offset);
        return;
    }
    // Convert first, so a failed conversion leaves the field as it was.
    unsigned char bytes[8];
    EncodeField(f.Fieldtype, f.Length, value, bytes);
    std::memcpy(record + f.Offset, bytes, static_cast<size_t>(f.Length));
}

Value RecBox::Field(int position) const {
    const Fieldtype& f = d->AtPosition(position);
    return DecodeField(f.Fieldtype, f.Length, d->RecordBytes(d->record) + f.Offset);
}

std::string_view RecBox::Text(int position) const {
    const Fieldtype& f = d->AtPosition(position);
    if (f.Fieldtype != kText) Fail(err::kTypeMismatch, f.Name + " is not a text field");
    return TrimSpaces(
        std::string_view(reinterpret_cast<const char*>(d->RecordBytes(d->record) + f.Offset),
                         static_cast<size_t>(f.Length)));
}

void RecBox::SetField(int position, const Value& value) {
    const Fieldtype& f = d->AtPosition(position);
    d->RequireWritable();
    unsigned char bytes[8];
    unsigned char* record = d->RecordBytes(d->record);
    if (f.Fieldtype == kText) {
        EncodeField(f.Fieldtype, f.Length, value, record + f.Offset);
        return;
    }
    EncodeField(f.Fieldtype, f.Length, value, bytes);
    std::memcpy(record + f.Offset, bytes, static_cast<size_t>(f.Length));
}

// --- fields --------------------------------------------------------------------

int16_t RecBox::FieldCount() const {
    if (d->table) return static_cast<int16_t>(d->layout.fields.size());
    return static_cast<int16_t>(d->creating ? d->createList.size() : 0);
}

int16_t RecBox::FieldLength(std::string_view FieldNm) const {
    return d->Lookup(FieldNm).Length;
}
int16_t RecBox::FieldLength(int position) const {
    return d->AtPosition(position).Length;
}
std::string RecBox::FieldName(std::string_view FieldNm) const {
    return d->Lookup(FieldNm).Name;
}
std::string RecBox::FieldName(int position) const {
    return d->AtPosition(position).Name;
}
int16_t RecBox::FieldType(std::string_view FieldNm) const {
    return d->Lookup(FieldNm).Fieldtype;
}
int16_t RecBox::FieldType(int position) const {
    return d->AtPosition(position).Fieldtype;
}
const std::vector<Fieldtype>& RecBox::Fields() const {
    return d->layout.fields;
}

// --- searching -----------------------------------------------------------------

bool RecBox::FindFirst(std::string_view FieldName, std::string_view Comparison,
                       const Value& SearchFor) {
    d->searchField = std::string(FieldName);
    d->searchComparison = std::string(Comparison);
    d->searchValue = SearchFor;
    d->populatedLow = d->populatedHigh = 0;
    return d->Search(0, +1);
}

bool RecBox::FindNext() {
    d->RequireOpen();
    return d->Search(d->record + 1, +1);
}

bool RecBox::FindPrevious() {
    d->RequireOpen();
    return d->Search(d->record - 1, -1);
}

bool RecBox::Impl::Search(int64_t start, int direction) {
    RequireOpen();
    const Comparison comparison = ParseComparison(Upper(TrimSpaces(searchComparison)));
    const Fieldtype& f = Lookup(searchField);
    const int64_t count = FreshCount();
    const unsigned char* base = table->Bytes() + layout.headerLength + f.Offset;
    const int64_t stride = layout.recordLength;
    int64_t found = -1;

    if (f.Fieldtype == kText) {
        const std::string s = Upper(TrimSpaces(searchValue.ToText()));
        if (comparison == Comparison::kHas && !s.empty() && IsAscii(s) && start >= 0 &&
            start < count) {
            // The common "find an address anywhere" case: ASCII fields are
            // upper-cased eight bytes at a time and searched untrimmed (a
            // trimmed needle can't match inside the padding).
            const size_t width = static_cast<size_t>(f.Length);
            upperBuffer.resize(width + 8);
            char* buf = upperBuffer.data();
            // Records lie far apart: fetch a few ahead to overlap memory waits.
            const int64_t ahead = 12 * direction;
            const int64_t chunk = std::max<int64_t>(1, (int64_t{4} << 20) / stride);
            for (int64_t i = start; i >= 0 && i < count; i += direction) {
                LeaveBehind(i);
                if (i < populatedLow || i >= populatedHigh) {
                    const int64_t low = direction > 0 ? i : std::max<int64_t>(0, i - chunk + 1);
                    table->Populate(layout.headerLength + low * stride, chunk * stride);
                    populatedLow = low;
                    populatedHigh = low + chunk;
                }
                const unsigned char* p = base + i * stride;
                if (i + ahead >= 0 && i + ahead < count) {
                    const unsigned char* next = p + ahead * stride;
                    for (size_t line = 0; line < width + 63; line += 64)
                        __builtin_prefetch(next + std::min(line, width - 1));
                }
                bool match;
                if (UpperAscii(p, width, buf)) {
                    match = ::memmem(buf, width, s.data(), s.size()) != nullptr;
                } else {
                    std::string upper;
                    AppendUpper(upper, TrimSpaces(std::string_view(reinterpret_cast<const char*>(p),
                                                                   width)));
                    match = TextMatches(comparison, upper, s);
                }
                if (match) {
                    found = i;
                    break;
                }
            }
        } else if (start >= 0 && start < count) {
            for (int64_t i = start; i >= 0 && i < count; i += direction) {
                LeaveBehind(i);
                const unsigned char* p = base + i * stride;
                std::string_view raw(reinterpret_cast<const char*>(p),
                                     static_cast<size_t>(f.Length));
                upperBuffer.clear();
                AppendUpper(upperBuffer, TrimSpaces(raw));
                if (TextMatches(comparison, upperBuffer, s)) {
                    found = i;
                    break;
                }
            }
        }
    } else {
        // The search value converted to the field's kind, as it would be stored.
        unsigned char s[8] = {};
        EncodeField(f.Fieldtype, f.Length, searchValue, s);
        const bool ordering = IsOrdering(comparison);
        const std::string sText =
            ordering ? std::string() : Upper(DecodeField(f.Fieldtype, f.Length, s).ToText());
        if (start >= 0 && start < count) {
            for (int64_t i = start; i >= 0 && i < count; i += direction) {
                LeaveBehind(i);
                const unsigned char* p = base + i * stride;
                bool match;
                if (ordering) {
                    match = OrderingHolds(comparison, CompareStored(f.Fieldtype, p, s));
                } else {
                    match = TextMatches(
                        comparison, Upper(DecodeField(f.Fieldtype, f.Length, p).ToText()), sText);
                }
                if (match) {
                    found = i;
                    break;
                }
            }
        }
    }
    if (found < 0) {
        noMatch = true;
        return false;
    }
    Place(found, true);
    noMatch = false;
    return true;
}

// --- whole-table operations ----------------------------------------------------

bool RecBox::KillDB(std::string_view Db) {
    if (d->table) Fail(err::kFileAlreadyOpen, d->databaseName);
    const std::string name = TrimName(Db);
    if (MappedTable::IsOpenInProcess(name))
        Fail(err::kFileAlreadyOpen, name + " is open in another RecBox");
    StartDb(name, Access::Write);
    // Removed while still locked, so a waiting writer finds the table gone.
    const int failed = ::unlink(name.c_str()) != 0 ? errno : 0;
    d->Close();
    if (failed != 0) FailErrno(failed, name);
    return true;
}

bool RecBox::CompactDB(std::string_view DbName) {
    return d->Rewrite(DbName, nullptr);
}

bool RecBox::SortDB(std::string_view DbName, std::string_view FieldName) {
    const std::string field(FieldName);
    return d->Rewrite(DbName, &field);
}

bool RecBox::ReplaceHeader(std::string_view DbName, std::string_view TemplateDb) {
    if (d->table) Fail(err::kFileAlreadyOpen, d->databaseName);
    const std::string name = TrimName(DbName);
    if (MappedTable::IsOpenInProcess(name))
        Fail(err::kFileAlreadyOpen, name + " is open in another RecBox");
    std::string header;
    {
        RecBox pattern;
        pattern.StartDb(TemplateDb);
        header.assign(reinterpret_cast<const char*>(pattern.d->table->Bytes()),
                      static_cast<size_t>(pattern.d->layout.headerLength));
    }
    auto damaged = MappedTable::Open(name);
    if (!damaged->Hold(MappedTable::Lock::Exclusive, false))
        Fail(err::kFileAlreadyOpen, name + " is in use by another program");
    try {
        const int64_t size = damaged->RefreshSize();
        const auto h = static_cast<int64_t>(header.size());
        if (size < h) Fail(err::kInvalidFileFormat, name + " is shorter than the header");
        std::string target = name;
        if (char* real = ::realpath(name.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        ScratchFile scratch(target);
        scratch.Append(header.data(), header.size());
        const int64_t chunk = int64_t{8} << 20;
        for (int64_t at = h; at < size; at += chunk) {
            const int64_t length = std::min(chunk, size - at);
            damaged->Populate(at, length);
            scratch.Append(damaged->Bytes() + at, static_cast<size_t>(length));
            damaged->Release(at, length);
        }
        scratch.Replace();
    } catch (...) {
        damaged->Drop(MappedTable::Lock::Exclusive);
        throw;
    }
    damaged->Drop(MappedTable::Lock::Exclusive);
    return true;
}

void RecBox::Impl::Progress(float& total, float step, int& last) {
    total += step;
    const int value = static_cast<int>(std::nearbyint(total));
    if (value != last) {
        last = value;
        if (progressChange) progressChange(static_cast<int16_t>(value));
    }
}

namespace {

// A record number with an order key: either a collation key in the arena
// (text) or a number whose unsigned order is the value's order.
struct SortEntry {
    uint64_t key;     // numbers: the ordered key; text: the key's first 8 bytes
    uint32_t offset;  // text: where the key starts in the arena
    int32_t record;
};

uint64_t OrderedBits(double v) {
    if (v == 0) v = 0;  // -0 and +0 are the same value
    uint64_t u;
    std::memcpy(&u, &v, 8);
    return (u & (uint64_t{1} << 63)) ? ~u : u | (uint64_t{1} << 63);
}

uint64_t OrderedBits(int64_t v) {
    return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63);
}

uint64_t NumericKey(int16_t type, const unsigned char* p) {
    switch (type) {
        case kShort:
            return OrderedBits(int64_t{LoadI16(p)});
        case kLong:
            return OrderedBits(int64_t{static_cast<int32_t>(LoadU32(p))});
        case kSingle:
            return OrderedBits(static_cast<double>(LoadF32(p)));
        case kDouble:
            return OrderedBits(LoadF64(p));
        case kCurrency:
            return OrderedBits(static_cast<int64_t>(LoadU64(p)));
        case kDate:
            return OrderedBits(std::trunc(LoadF64(p)));  // the calendar day
        case kByte:
            return p[0];
        default:
            return 0;
    }
}

uint64_t KeyPrefix(const char* key) {
    // Big-endian first 8 bytes (the key is NUL-terminated; stop there).
    uint64_t v = 0;
    int i = 0;
    for (; i < 8 && key[i] != '\0'; ++i) v = (v << 8) | static_cast<unsigned char>(key[i]);
    for (; i < 8; ++i) v <<= 8;
    return v;
}

// Reads a table front to back in big blocks, for compaction. A table mostly
// in the page cache (as after marking deletions) is read from there, another
// past it: every byte is read once, so caching them would only cost.
class BlockReader {
  public:
    BlockReader(const MappedTable& table, bool direct) : path_(table.PathName()) {
        fd_ = table.OpenReader(direct);
        if (fd_ < 0 && direct) fd_ = table.OpenReader(false);
        void* buffer = nullptr;
        if (fd_ >= 0 && ::posix_memalign(&buffer, kBlock, kWindow) == 0) {
            buffer_ = static_cast<unsigned char*>(buffer);
        } else if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~BlockReader() {
        std::free(buffer_);
        if (fd_ >= 0) ::close(fd_);
    }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // False when the file can't be read this way (then use the mapping).
    bool Usable() const { return fd_ >= 0; }

    // The length bytes (at most kMaxRecord) at position, read ahead.
    static constexpr int64_t kMaxRecord = int64_t{1} << 20;
    const unsigned char* At(int64_t position, int64_t length) {
        if (position < start_ || position + length > start_ + filled_) {
            start_ = position / kBlock * kBlock;
            filled_ = 0;
            while (filled_ < static_cast<int64_t>(kWindow)) {
                ssize_t n = ::pread(fd_, buffer_ + filled_, kWindow - static_cast<size_t>(filled_),
                                    start_ + filled_);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) FailErrno(errno, path_);
                if (n == 0) break;
                filled_ += n;
                if (filled_ % static_cast<int64_t>(kBlock) != 0) break;  // end of file
            }
            if (position + length > start_ + filled_) Fail(err::kInputPastEnd);
        }
        return buffer_ + (position - start_);
    }

  private:
    static constexpr size_t kBlock = 4096;
    static constexpr size_t kWindow = size_t{8} << 20;
    std::string path_;
    int fd_ = -1;
    unsigned char* buffer_ = nullptr;
    int64_t start_ = 0;
    int64_t filled_ = 0;
};

}  // namespace

bool RecBox::Impl::Rewrite(std::string_view dbName, const std::string* sortField) {
    if (table) Fail(err::kFileAlreadyOpen, databaseName);
    const std::string name = TrimName(dbName);
    if (MappedTable::IsOpenInProcess(name))
        Fail(err::kFileAlreadyOpen, name + " is open in another RecBox");
    // Open as StartDb does (checks the header), the table locked for writing
    // until the new file has replaced it.
    OpenLocked(name, MappedTable::Lock::Exclusive);
    try {
        RequireWritable();
        const Fieldtype* key = sortField ? &Lookup(*sortField) : nullptr;
        // A table reached through a symbolic link is replaced where it lies.
        std::string target = name;
        if (char* real = ::realpath(name.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        const int64_t count = FreshCount();
        if (count == 0) Fail(err::kDivisionByZero, "the table has no records");
        if (key == nullptr) {
            WriteLiveRecords(target, count);
        } else {
            WriteSorted(target, count, *key);
        }
    } catch (...) {
        Close();
        throw;
    }
    Close();
    return true;
}

void RecBox::Impl::WriteLiveRecords(const std::string& target, int64_t count) {
    const unsigned char* records = table->Bytes() + layout.headerLength;
    const int64_t r = layout.recordLength;
    // Whole-table passes go chunk by chunk: pages mapped ahead in one call,
    // and dropped from the process once done with.
    const int64_t chunk = std::max<int64_t>(1, (int64_t{8} << 20) / r);
    float total = 0;
    int last = 0;
    ScratchFile scratch(target);
    scratch.Append(table->Bytes(), static_cast<size_t>(layout.headerLength));
    ScratchFile::Step(testing::kHeaderWritten);
    const float step = 100.0f / static_cast<float>(count);
    std::unique_ptr<BlockReader> reader;
    if (r <= BlockReader::kMaxRecord) {
        const bool cached = table->ResidentShare(layout.headerLength, count * r) > 0.5;
        reader = std::make_unique<BlockReader>(*table, !cached);
    }
    for (int64_t i = 0; i < count; ++i) {
        const unsigned char* rec;
        if (reader && reader->Usable()) {
            rec = reader->At(layout.headerLength + i * r, r);
        } else {
            if (i % chunk == 0) {
                if (i > 0) table->Release(layout.headerLength + (i - chunk) * r, chunk * r);
                table->Populate(layout.headerLength + i * r, chunk * r);
            }
            rec = records + i * r;
        }
        Progress(total, step, last);
        if (rec[0] != 1) scratch.Append(rec, static_cast<size_t>(r));
        if (i == count / 2) ScratchFile::Step(testing::kHalfWritten);
    }
    scratch.Replace();
}

void RecBox::Impl::WriteSorted(const std::string& target, int64_t count,
                               const Fieldtype& keyField) {
    const Fieldtype* key = &keyField;
    const unsigned char* records = table->Bytes() + layout.headerLength;
    const int64_t r = layout.recordLength;
    // Whole-table passes go chunk by chunk: pages mapped ahead in one call,
    // and dropped from the process once done with.
    const int64_t chunk = std::max<int64_t>(1, (int64_t{8} << 20) / r);
    float total = 0;
    int last = 0;
    std::vector<SortEntry> order;
    std::string arena;
    const float step = 100.0f / static_cast<float>(count) / 2.0f;
    const bool text = key->Fieldtype == kText;
    std::unique_ptr<CollationKeys> collation;
    if (text) collation = std::make_unique<CollationKeys>();
    for (int64_t i = 0; i < count; ++i) {
        if (i % chunk == 0) {
            if (i > 0) table->Release(layout.headerLength + (i - chunk) * r, chunk * r);
            table->Populate(layout.headerLength + i * r, chunk * r);
        }
        if (text) Progress(total, step, last);
        const unsigned char* rec = records + i * r;
        if (rec[0] == 1) continue;
        SortEntry e{0, 0, static_cast<int32_t>(i)};
        if (text) {
            e.offset = static_cast<uint32_t>(arena.size());
            collation->Append(
                TrimSpaces(std::string_view(reinterpret_cast<const char*>(rec + key->Offset),
                                            static_cast<size_t>(key->Length))),
                arena);
        } else {
            e.key = NumericKey(key->Fieldtype, rec + key->Offset);
        }
        order.push_back(e);
    }
    if (text) {
        for (SortEntry& e : order) e.key = KeyPrefix(arena.data() + e.offset);
        const char* keys = arena.data();
        std::sort(order.begin(), order.end(), [keys](const SortEntry& a, const SortEntry& b) {
            if (a.key != b.key) return a.key < b.key;
            int c = std::strcmp(keys + a.offset, keys + b.offset);
            return c != 0 ? c < 0 : a.record < b.record;  // equal keys keep file order
        });
        std::string().swap(arena);
    } else {
        std::sort(order.begin(), order.end(), [](const SortEntry& a, const SortEntry& b) {
            return a.key != b.key ? a.key < b.key : a.record < b.record;
        });
    }
    table->Release(layout.headerLength, count * r);
    ScratchFile scratch(target);
    scratch.Append(table->Bytes(), static_cast<size_t>(layout.headerLength));
    ScratchFile::Step(testing::kHeaderWritten);
    // The records in key order lie scattered over the file: read each
    // with one pread straight into the write buffer rather than fault
    // its page in.
    const size_t length = static_cast<size_t>(r);
    std::vector<unsigned char> big(length > kMaxReserve ? length : 0);
    for (size_t i = 0; i < order.size(); ++i) {
        const int64_t at = layout.headerLength + int64_t{order[i].record} * r;
        if (big.empty()) {
            table->ReadAt(at, scratch.Reserve(length), length);
            scratch.Advance(length);
        } else {
            table->ReadAt(at, big.data(), length);
            scratch.Append(big.data(), length);
        }
        if (i == order.size() / 2) ScratchFile::Step(testing::kHalfWritten);
    }
    scratch.Replace();
}

}  // namespace recbox
