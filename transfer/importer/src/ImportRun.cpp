/*
 * Runs one import of recipients into a group's table, reading either delimited records or free
 * text scanned for addresses, from a file or from clipboard text. Run calls Execute once, which
 * builds a State and drives its phases in order: open the review file, open the group, map
 * match-up lists to table cells and load the group's existing addresses, write the review header,
 * then read the source. Each record's values are cleaned, checked for legality, duplicates and
 * filters, then copied into a preallocated batch that is appended to the table in blocks. Rejected
 * records go to the review file with a reason, and counters and progress reach the observer
 * through Pump.
 */
#include "transfer/importer/ImportRun.h"

#include "core/ErrorLine.h"

#include <sys/mman.h>
#include <QFile>
#include <QLocale>
#include <memory>
#include <string>
#include <vector>

#include "groups/Files.h"
#include "groups/GroupNames.h"
#include "groups/OpenTable.h"
#include "groups/Recipients.h"
#include "recbox/RecBox.h"
#include "transfer/FilterEvaluator.h"
#include "transfer/importer/RecordReader.h"
#include "transfer/importer/TextSource.h"

namespace transfer::importer {

// The order of entries is relied on: PrepareGroup reads indexes 2 to 5 as the title, first name,
// initial and last name cells, and an entry with an empty table field gets no cell of its own.
const std::array<MatchUpField, kMatchUpLists>& MatchUpFields() {
    static const std::array<MatchUpField, kMatchUpLists> f = {{
        {"Email Address:", "Email Address", "EmailAddress"},
        {"Full Name Macro:", "Full Name Macro", ""},
        {"Salutation / Title:", "Salutation / Title", "Title"},
        {"First Name:", "First Name", "FirstName"},
        {"Inital:", "Initial", "Initial"},
        {"Last Name:", "Last Name", "LastName"},
        {"Address line 1:", "Address1", "Address1"},
        {"Address line 2:", "Address2", "Address2"},
        {"City:", "City", "City"},
        {"State / County:", "State / County", "State"},
        {"Zip / Post Code:", "Zip / Post Code", "Zip"},
        {"Country:", "Country", "Country"},
        {"Company Name:", "Company Name", "Company"},
        {"Job Title:", "Job Title", "JobTitle"},
        {"WEB URL:", "WEB URL", "WEB"},
        {"Telephone:", "Telephone", "Telephone"},
        {"FAX:", "FAX", "FAX"},
        {"Additional Field 1:", "Additional Field 1", "Field1"},
        {"Additional Field 2:", "Additional Field 2", "Field2"},
        {"Additional Field 3:", "Additional Field 3", "Field3"},
        {"Additional Field 4:", "Additional Field 4", "Field4"},
    }};
    return f;
}

QString RunEndText(RunEnd end) {
    switch (end) {
        case RunEnd::Errors:
            return QStringLiteral("Errors Encountered");
        case RunEnd::Stopped:
            return QStringLiteral("Import Stopped");
        case RunEnd::Completed:
            return QStringLiteral("Import Completed");
    }
    return {};
}

QString ReviewQuestion() {
    return QStringLiteral(
        "Flockpost was unable to import some of Recipients contained in the import data.\r\n"
        "Would you like to review the ones that failed?");
}

QString EditorFailedMessage(const QString& reviewPath) {
    return QStringLiteral(
               "Unable to launch the default text editor for your system.\r\n"
               "To view the details please open the following file:\r\n\r\n") +
           reviewPath;
}

namespace {

// Rows held before one AppendRows call; the batch is allocated once at this size and reused for
// the whole run.
constexpr int kBatchRows = 4096;
// Bytes asked of a file per block when scanning for addresses; progress also advances by this
// amount per block, as an estimate.
constexpr size_t kRawBlock = 64000;

// Joins the prefix, the library's description and its error number into one message line through
// core::ErrorLine.
QString ErrorText(const QString& prefix, const recbox::RecBoxError& e) {
    return core::ErrorLine(prefix, QString::fromStdString(e.Description()), e.Number());
}

// Lower case for the duplicate list: ASCII directly, anything else through Qt.
void LowerInto(std::string_view s, std::string& out) {
    out.assign(s);
    bool ascii = true;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        if (u >= 'A' && u <= 'Z') c = char(u + 32);
    }
    if (!ascii) out = QString::fromUtf8(s.data(), qsizetype(s.size())).toLower().toStdString();
}

// True when an address holds a blank, a control character (NUL and line
// breaks included) or U+FFFD, the stand-in for a byte that was not text: none
// of them belongs in an address, and each would reach a mail server or a log.
bool HasUnusableCharacter(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Covers the blank, every control byte below it, and DEL.
        if (c <= ' ' || c == 0x7F) return true;
        // EF BF BD is the UTF-8 encoding of U+FFFD.
        if (c == 0xEF && s.substr(i, 3) == "\xEF\xBF\xBD") return true;
    }
    return false;
}

// The duplicate list: lower-cased addresses in one arena, found through an
// open-addressing table of 16-byte slots (hash, length, offset). Constant time
// per lookup, no allocation per address; memory is the addresses' bytes plus
// at most 64 bytes per address. The table asks for huge pages: its lookups
// are random by nature, and small pages would add a TLB miss to each.
class AddressSet {
  public:
    AddressSet() = default;
    AddressSet(const AddressSet&) = delete;
    AddressSet& operator=(const AddressSet&) = delete;
    ~AddressSet() { Release(); }

    // Capacity is the smallest power of two, at least 16, that reaches twice n, so the table
    // starts at most half full: n = 1000 gives 2048 slots. A request smaller than the current
    // table changes nothing; the arena is reserved at 24 bytes per address.
    void Reserve(size_t n) {
        size_t cap = 16;
        while (cap < n * 2) cap <<= 1;
        if (cap > cap_) Rehash(cap);
        arena_.reserve(n * 24);
    }
    static uint64_t HashOf(std::string_view key) { return std::hash<std::string_view>()(key); }
    // Starts loading the slot a key will need, so the lookup that follows
    // some other work finds it in the cache.
    void Prefetch(uint64_t h) const {
        // Masking with cap_ - 1 relies on cap_ being a power of two, which Reserve and Insert
        // keep.
        if (cap_ != 0) __builtin_prefetch(&slots_[h & (cap_ - 1)]);
    }
    bool Contains(std::string_view key) const { return Contains(key, HashOf(key)); }
    // Linear probing from the slot the low hash bits pick; an empty slot ends the search, since
    // nothing is removed except by Clear, so a probe run has no gaps. The tag is compared before
    // length and bytes, so most non-matching slots cost no string comparison; an empty set answers
    // false without touching slots_.
    bool Contains(std::string_view key, uint64_t h) const {
        if (cap_ == 0) return false;
        const uint32_t tag = TagOf(h);
        for (size_t i = h & (cap_ - 1);; i = (i + 1) & (cap_ - 1)) {
            const Slot& s = slots_[i];
            if (s.tag == 0) return false;
            if (s.tag == tag && s.length == key.size() &&
                std::string_view(arena_).substr(s.offset, s.length) == key)
                return true;
        }
    }
    // Adds a key (a key already present is added again, harmlessly).
    void Insert(std::string_view key) { Insert(key, HashOf(key)); }
    void Insert(std::string_view key, uint64_t h) {
        // Growth keeps the table at most half full, so every probe meets an empty slot; the first
        // insert into an empty set allocates 1024 slots, and later growth doubles.
        if ((count_ + 1) * 2 > cap_) Rehash(std::max<size_t>(1024, cap_ * 2));
        size_t i = h & (cap_ - 1);
        while (slots_[i].tag != 0) i = (i + 1) & (cap_ - 1);
        // The key is appended after the slot is written, so its offset is the arena size before
        // the append.
        slots_[i] = {TagOf(h), uint32_t(key.size()), arena_.size()};
        arena_.append(key);
        ++count_;
    }
    // Frees the table and the arena's memory, not just their contents.
    void Clear() {
        Release();
        std::string().swap(arena_);
        count_ = 0;
    }

  private:
    struct Slot {
        uint32_t tag;  // upper hash bits, never 0; 0: empty
        uint32_t length;
        uint64_t offset;
    };
    // Setting the low bit keeps every tag non-zero, so 0 can mark an empty slot.
    static uint32_t TagOf(uint64_t h) { return uint32_t(h >> 32) | 1u; }
    // Slots come from mmap so the huge-page advice can be given; a failed mapping throws
    // std::bad_alloc as operator new would.
    static Slot* Allocate(size_t cap) {
        const size_t bytes = cap * sizeof(Slot);
        void* p =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        ::madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<Slot*>(p);  // zero-filled: every slot empty
    }
    void Release() {
        if (slots_) ::munmap(slots_, cap_ * sizeof(Slot));
        slots_ = nullptr;
        cap_ = 0;
    }
    // Only slots move: keys stay in the arena at the same offsets, so each slot is copied whole
    // and only its position is recomputed from the key's hash under the new mask.
    void Rehash(size_t cap) {
        Slot* fresh = Allocate(cap);
        for (size_t k = 0; k < cap_; ++k) {
            const Slot& s = slots_[k];
            if (s.tag == 0) continue;
            const std::string_view key = std::string_view(arena_).substr(s.offset, s.length);
            size_t i = HashOf(key) & (cap - 1);
            while (fresh[i].tag != 0) i = (i + 1) & (cap - 1);
            fresh[i] = s;
        }
        Release();
        slots_ = fresh;
        cap_ = cap;
    }
    // Table of cap_ slots, owned through mmap and given back by Release.
    Slot* slots_ = nullptr;
    size_t cap_ = 0;
    // Every inserted key back to back with no separator; each slot gives its key's offset and
    // length here.
    std::string arena_;
    size_t count_ = 0;
};

// Lets the filter read a record's cleaned values by match-up list index; an id out of range reads
// as an empty value.
class ValuesRecord : public transfer::FilterRecord {
  public:
    explicit ValuesRecord(const std::array<std::string, kMatchUpLists>& v) : v_(v) {}
    transfer::FieldText Value(int id) const override {
        return id >= 0 && id < kMatchUpLists ? transfer::FieldText(std::string_view(v_[size_t(id)]))
                                             : transfer::FieldText();
    }

  private:
    // A reference into State::cleaned, so Evaluate always sees the values of the record being
    // added.
    const std::array<std::string, kMatchUpLists>& v_;
};

}  // namespace

// Everything one run holds while it goes.
struct ImportRun::State {
    // Back reference for settings, counters, observer and stop flag.
    ImportRun& run;
    // record is bound to cleaned, which is declared before it.
    explicit State(ImportRun& r) : run(r), record(cleaned) {}

    QFile review;
    groups::OpenTable db;
    bool error = false;
    // Lower-cased addresses of the group plus those accepted this run; filled only with the
    // duplicate check on.
    AddressSet seen;
    // Scratch buffer for the lower-cased address, reused across records so none needs its own
    // allocation.
    std::string key;
    transfer::CompiledFilter filter;
    // Cleaned values of the current record, one per match-up list, overwritten by each
    // AddRecipient.
    std::array<std::string, kMatchUpLists> cleaned;
    ValuesRecord record;
    // Positions are 1-based, 0 where the table lacks the named field; the last entry is DateAdded.
    std::vector<int> positions;               // table positions of the row cells
    std::array<int, kMatchUpLists> cellOf{};  // row cell of each match-up list, -1 none
    int titleCell = -1, firstCell = -1, initialCell = -1, lastCell = -1;
    // kBatchRows rows of positions.size() cells; the first pending rows hold records not yet
    // appended. Every mapped cell is rewritten for each record and DateAdded is set once, so reuse
    // carries nothing over from an earlier record.
    std::vector<std::vector<std::string>> batch;
    int pending = 0;
    std::string dateAdded;
    // Kept when the table has no email field; otherwise PrepareGroup sets it to that field's
    // length.
    size_t emailWidth = 75;
    // progress runs against maximum: records while loading the group, then source bytes while
    // reading.
    qint64 progress = 0, maximum = 0;
    QString statusShown;

    // Repeated status text reaches the observer only once.
    void Status(const QString& text) {
        if (text == statusShown) return;
        statusShown = text;
        run.observer_.Status(text);
    }
    void Pump() { run.observer_.Pump(run.counters_, progress, maximum); }
    void Fail(MessageIcon icon, const QString& text) {
        error = true;
        run.observer_.Message(icon, text);
    }
    bool Ended() const { return error || run.stop_; }

    // The phases of a run, in order; each returns false when the run cannot go on.
    bool OpenReview();
    bool OpenGroup();
    bool PrepareGroup();
    void WriteLayoutHeader();
    std::unique_ptr<TextSource> OpenSource();
    void ReadDelimited(TextSource& source, bool& any);
    void ReadAddresses(TextSource& source, bool& any);
    void ReadSource(TextSource& source);

    // Each call writes one review line ending in CRLF; b lets a label and a value be written
    // without joining them first.
    void Write(std::string_view a, std::string_view b = {}) {
        review.write(a.data(), qint64(a.size()));
        if (!b.empty()) review.write(b.data(), qint64(b.size()));
        review.write("\r\n", 2);
    }
    void WriteQ(const QString& line) { Write(std::string_view(line.toStdString())); }

    // Candidates from address extraction have no record to show, so they pass withRecord false.
    void Illegal(std::string_view address, std::string_view line, bool withRecord) {
        ++run.counters_.illegal;
        Write("** Illegal Email Address: ", address);
        if (withRecord) {
            Write("** Complete Record: ", line);
            Write(std::string_view());
        }
    }

    // With nothing pending this does nothing, so Execute can call it unconditionally. On failure
    // the run fails and the batch is dropped; added was counted as rows were filled, so it is
    // taken back here.
    bool Flush() {
        if (pending == 0) return true;
        try {
            db->AppendRows(std::span<const std::vector<std::string>>(batch.data(), size_t(pending)),
                           positions);
        } catch (const recbox::RecBoxError& e) {
            run.counters_.added -= pending;  // these never reached the group
            pending = 0;
            Fail(MessageIcon::Warning, ErrorText(QStringLiteral("AddRecipient Error: "), e));
            return false;
        }
        pending = 0;
        return true;
    }

    // AddRecipient: the 21 raw values; `line` is the current line (empty for
    // address extraction). `raw` is the address as read, for the review file.
    void AddRecipient(const std::array<std::string_view, kMatchUpLists>& values,
                      std::string_view line, bool delimited) {
        // The address is cleaned first so its hash can be computed and its slot prefetched while
        // the other values are cleaned.
        FieldCleanerInto(values[kEmailList], cleaned[kEmailList]);
        const std::string& address = cleaned[kEmailList];
        uint64_t hash = 0;
        if (run.s_.checkDuplicates) {
            LowerInto(address, key);
            hash = AddressSet::HashOf(key);
            seen.Prefetch(hash);
        }
        for (int i = 1; i < kMatchUpLists; ++i)
            FieldCleanerInto(values[size_t(i)], cleaned[size_t(i)]);
        // An address that does not fit its field, or holds a blank, a line
        // break or another character no address has, is illegal.
        if (address.empty() || address.size() > emailWidth || HasUnusableCharacter(address)) {
            // The review file shows the address as read, not cleaned.
            Illegal(values[kEmailList], line, delimited);
            return;
        }
        // Matching is case-insensitive because both sides went through LowerInto.
        if (run.s_.checkDuplicates) {
            if (seen.Contains(key, hash)) {
                ++run.counters_.duplicates;
                Write("** Duplicate Email Address: ", address);
                Write("** Complete Record: ", line);
                Write(std::string_view());
                return;
            }
        }
        // Filters see the cleaned values through record; a filter that cannot be evaluated fails
        // the whole run, not just this record.
        if (!filter.IsEmpty()) {
            Status(QStringLiteral("Applying filters"));
            const transfer::FilterVerdict v = filter.Evaluate(record);
            if (v.Failed()) {
                Fail(MessageIcon::Warning,
                     transfer::FilterErrorMessage(transfer::FilterHost::Import, filter, v));
                return;
            }
            if (v.Dropped()) {
                Write("** Filtered Email Address: ", address);
                Write("** Complete Record: ", line);
                Write(std::string_view());
                ++run.counters_.ignored;
                return;
            }
        }
        // An address is remembered only once accepted, so a rejected record does not make a later
        // equal address a duplicate.
        if (run.s_.checkDuplicates) seen.Insert(key, hash);
        std::vector<std::string>& row = batch[size_t(pending)];
        for (int i = 0; i < kMatchUpLists; ++i) {
            if (cellOf[size_t(i)] >= 0) row[size_t(cellOf[size_t(i)])] = cleaned[size_t(i)];
        }
        // A filled full name macro overrides the title, first name, initial and last name cells
        // just written from their own lists.
        const std::string& full = cleaned[kFullNameList];
        if (!full.empty()) {
            const groups::NameParts parts =
                groups::SplitName(QString::fromUtf8(full.data(), qsizetype(full.size())));
            row[size_t(titleCell)] = parts.title.toStdString();
            row[size_t(firstCell)] = parts.firstName.toStdString();
            row[size_t(initialCell)] = parts.initial.toStdString();
            row[size_t(lastCell)] = parts.lastName.toStdString();
        }
        ++pending;
        ++run.counters_.added;
        // The result is not checked here; a failure sets error, which Ended reports to the read
        // loops.
        if (pending == kBatchRows) Flush();
    }

    void UnclosedQuote(const RecordReader::Record& r) {
        ++run.counters_.illegal;
        // r.line is the line number RecordReader recorded for the record.
        Write("** Unclosed Quote on Line " + std::to_string(r.line) + " **: ", r.text);
        Write(std::string_view());
    }

    // A line without the delimiter is rejected before any field is read.
    void ParseDelimited(std::string_view line, std::vector<std::string_view>& fields) {
        const char d = transfer::DelimiterChar(run.s_.delimiter);
        if (line.find(d) == std::string_view::npos) {
            Write("** Delimiter Missing **: ", line);
            Write(std::string_view());
            ++run.counters_.illegal;
            return;
        }
        // Missing fields stay empty; FieldValue picks each list's value by its match-up field
        // number.
        LoadFields(line, d, run.s_.fieldCount, fields);
        std::array<std::string_view, kMatchUpLists> values;
        for (int i = 0; i < kMatchUpLists; ++i)
            values[size_t(i)] = FieldValue(run.s_.matchUp[size_t(i)], fields);
        // A quick shape test before AddRecipient: an '@', more than four characters and a '.';
        // "a@b" has the '@' but fails on length.
        const std::string_view address = values[kEmailList];
        if (address.find('@') == std::string_view::npos) {
            Illegal(address, line, true);
        } else if (address.size() > 4 && address.find('.') != std::string_view::npos) {
            AddRecipient(values, line, true);
        } else {
            Illegal(address, line, true);
        }
    }
};

// Goes on only when no old review file exists or it could be removed, then opens a fresh one; a
// failure ends the run before the group is touched.
bool ImportRun::State::OpenReview() {
    const QString path = run.ReviewPath();
    if (!(QFile::exists(path) && !QFile::remove(path))) {
        Status(QStringLiteral("Importing..."));
        if (groups::OpenPrivateForWriting(review, path)) return true;
    }
    Fail(MessageIcon::Error,
         QStringLiteral("Unable to reset the Illegal Import Data file. If you have this "
                        "file open please close it and then try again."));
    return false;
}

bool ImportRun::State::OpenGroup() {
    const ImportSettings& s = run.s_;
    // The header is written before the group is opened, so it appears even when opening fails.
    WriteQ(QStringLiteral("# Importing :") + run.SourceText());
    WriteQ(QStringLiteral("# To :") + s.group);
    WriteQ(s.delimited ? QStringLiteral("# Type: Delimited") : QStringLiteral("# Type:"));
    const std::string enginePath =
        QFile::encodeName(groups::TablePath(run.folder_, s.group)).toStdString();
    bool opened = false;
    // The group opens only when its name passes IsTargetGroupName and its table file exists;
    // otherwise, or on any error other than file-already-open, the generic message below is given.
    if (groups::IsTargetGroupName(s.group) && db->FileExists(enginePath)) {
        try {
            db.Open(enginePath, recbox::Access::Write);
            opened = true;
        } catch (const recbox::RecBoxError& e) {
            // Another program changing the group: say so, it can be tried again.
            if (e.Number() == recbox::err::kFileAlreadyOpen) {
                Fail(MessageIcon::Error,
                     ErrorText(QStringLiteral("Unable to open the desitination Group: ") + s.group +
                                   QStringLiteral("\r\n"),
                               e));
                return false;
            }
        }
    }
    if (!opened)
        Fail(MessageIcon::Error,
             QStringLiteral("Unable to open the desitination Group: ") + s.group);
    return opened;
}

// Where each match-up list lands in the appended rows, the compiled filter
// and, with the duplicate check, the addresses the group already holds.
bool ImportRun::State::PrepareGroup() {
    const ImportSettings& s = run.s_;
    try {
        const auto& fields = db->Fields();
        // Table field names match case-insensitively; the result is 1-based, 0 when absent.
        auto positionOf = [&fields](std::string_view name) {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (QString::fromStdString(fields[i].Name)
                        .compare(QLatin1String(name.data(), qsizetype(name.size())),
                                 Qt::CaseInsensitive) == 0)
                    return int(i) + 1;
            }
            return 0;
        };
        // Adds one cell to every row and returns its index into positions and into each row.
        auto cellFor = [&](std::string_view name) {
            positions.push_back(positionOf(name));
            return int(positions.size()) - 1;
        };
        for (int i = 0; i < kMatchUpLists; ++i) {
            const char* f = MatchUpFields()[size_t(i)].tableField;
            cellOf[size_t(i)] = *f ? cellFor(f) : -1;
        }
        titleCell = cellOf[2];
        firstCell = cellOf[3];
        initialCell = cellOf[4];
        lastCell = cellOf[5];
        // DateAdded gets the last cell, after all match-up lists.
        const int dateCell = cellFor("DateAdded");
        const int emailPos = positions[size_t(cellOf[kEmailList])];
        // With no email field in the table emailPos is 0 and emailWidth keeps its default.
        if (emailPos > 0) emailWidth = size_t(db->FieldLength(emailPos));
        // The date part of now_ in ISO form (year-month-day), shared by every row of the run.
        dateAdded = run.now_().date().toString(Qt::ISODate).toStdString();
        // Each row is as wide as the number of cells requested above.
        batch.assign(kBatchRows, std::vector<std::string>(positions.size()));
        for (auto& row : batch) row[size_t(dateCell)] = dateAdded;

        QStringList names;
        // Filter field names are resolved to match-up indexes once, at compile time; an unknown
        // name maps to -1 through indexOf.
        for (const auto& m : MatchUpFields()) names << QString::fromLatin1(m.filterName);
        filter = transfer::CompiledFilter::Compile(
            s.filters, [names](QStringView n) { return int(names.indexOf(n.toString())); });

        // Without the duplicate check nothing is read from the group.
        if (!s.checkDuplicates) {
            run.observer_.DuplicatesOff();
            WriteQ(QStringLiteral("# Import Data not checked for Duplicates"));
            return true;
        }
        Status(QStringLiteral("Loading existing Group ..."));
        const qint32 count = db->RecordCount();
        // Every existing address is lower-cased into seen, so imported addresses are checked
        // against the whole group; the table is sized once for count keys.
        if (count > 0) {
            maximum = count;
            seen.Reserve(size_t(count));
            db->MoveFirst();
            for (qint32 r = 0; r < count; ++r) {
                db->SetRecord(r);
                LowerInto(db->Field(emailPos).ToText(), key);
                seen.Insert(key);
                progress = r + 1;
                // The observer is pumped at records 0, 1024, 2048 and so on, not at every record.
                if ((r & 1023) == 0) Pump();
            }
            // Reset so the reading phase starts its progress from zero.
            progress = 0;
            Pump();
        }
        return true;
    } catch (const recbox::RecBoxError& e) {
        Fail(MessageIcon::Error,
             ErrorText(QStringLiteral("Unable to open the desitination Group: ") + s.group +
                           QStringLiteral("\r\n"),
                       e));
        return false;
    }
}

void ImportRun::State::WriteLayoutHeader() {
    const ImportSettings& s = run.s_;
    if (s.delimited) {
        WriteQ(QStringLiteral("# Delimiter: ") + transfer::DelimiterName(s.delimiter));
        QString layout;
        // Only lists with a positive field number are shown: match-ups 3, 0, 1 give "Field 3,
        // Field 1".
        for (int p : s.matchUp) {
            if (p <= 0) continue;
            layout += (layout.isEmpty() ? QStringLiteral("Field ") : QStringLiteral(", Field ")) +
                      QString::number(p);
        }
        WriteQ(QStringLiteral("# Expected Field layout :") + layout);
    } else {
        WriteQ(QStringLiteral("# Importing Email Address Only"));
    }
    Write(std::string_view());
    WriteQ(QStringLiteral("# Date :") +
           QLocale::system().toString(run.now_(), QLocale::ShortFormat));
    Write(std::string_view(" "));
}

std::unique_ptr<TextSource> ImportRun::State::OpenSource() {
    const ImportSettings& s = run.s_;
    if (s.source == ImportSettings::Source::Clipboard) {
        // Whitespace-only clipboard text counts as none; only that path sets closeWindow_.
        if (!s.clipboardText.trimmed().isEmpty()) return TextSource::FromText(s.clipboardText);
        Fail(MessageIcon::Error,
             QStringLiteral("Please copy the data you intend to import to the clip board and try "
                            "again.\r\n\r\nNo data was found on the clipboard!"));
        run.closeWindow_ = true;
        return nullptr;
    }
    QString why;
    // why receives TextSource's reason for the message.
    auto source = TextSource::OpenFile(s.filePath, s.encoding, &why);
    if (!source)
        Fail(MessageIcon::Error, QStringLiteral("Unable to read the import file: ") + s.filePath +
                                     QStringLiteral(" - ") + why);
    return source;
}

void ImportRun::State::ReadDelimited(TextSource& source, bool& any) {
    const bool clipboard = run.s_.source == ImportSettings::Source::Clipboard;
    Status(clipboard ? QStringLiteral("Reading Clipboard") : QStringLiteral("Reading Import file"));
    RecordReader records(source, transfer::DelimiterChar(run.s_.delimiter));
    std::vector<std::string_view> fields;
    RecordReader::Record record;
    // The header flag is dropped after the first record, whatever that record holds.
    bool header = run.s_.firstLineIsHeader;
    while (!Ended() && records.Next(record)) {
        any = true;
        if (header) {
            header = false;  // field names, not a recipient
        } else if (record.unclosedQuote) {
            UnclosedQuote(record);
        } else {
            ParseDelimited(record.text, fields);
        }
        // Progress follows the source's read position, against maximum from Size.
        progress = source.Position();
        Pump();
    }
}

void ImportRun::State::ReadAddresses(TextSource& source, bool& any) {
    const bool clipboard = run.s_.source == ImportSettings::Source::Clipboard;
    // Clipboard text is asked for in one block (the limit is half the size_t range), so progress
    // goes to the end at once.
    if (clipboard) progress = maximum;
    // Called once per candidate; returning false stops the scanner, so a stop or failure in
    // mid-block ends the scan.
    AddressScanner scanner([this](std::string_view candidate, bool legal) {
        if (!legal) {
            Illegal(candidate, {}, false);
        } else {
            std::array<std::string_view, kMatchUpLists> values{};
            values[kEmailList] = candidate;
            AddRecipient(values, {}, false);
        }
        Pump();
        return !Ended();
    });
    std::string_view block;
    bool going = true;
    while (going && !Ended() && source.NextBlock(block, clipboard ? size_t(-1) / 2 : kRawBlock)) {
        // any records whether the source gave any bytes at all.
        any = any || !block.empty();
        // File progress moves kRawBlock per block as an estimate, capped at maximum.
        if (!clipboard) progress = std::min(progress + qint64(kRawBlock), maximum);
        going = scanner.Feed(block);
    }
    // Finish hands over a candidate still buffered at the end of the text; it is skipped once the
    // scan was stopped.
    if (going && !Ended()) scanner.Finish();
}

void ImportRun::State::ReadSource(TextSource& source) {
    // Set before reading so both readers measure progress against the source size.
    maximum = source.Size();
    bool any = false;
    if (run.s_.delimited)
        ReadDelimited(source, any);
    else
        ReadAddresses(source, any);
    // A read error takes precedence; the empty-input message comes only when nothing was read and
    // nothing else failed.
    if (!source.Error().isEmpty()) {
        Fail(MessageIcon::Error, QStringLiteral("Unable to read the import file: ") +
                                     run.s_.filePath + QStringLiteral(" - ") + source.Error());
    } else if (!any && !error) {
        Fail(MessageIcon::Error,
             QStringLiteral("The import data holds nothing to import: ") + run.SourceText());
    }
}

ImportRun::ImportRun(ImportSettings settings, QString folder, ImportObserver& observer)
    : s_(std::move(settings)), folder_(std::move(folder)), observer_(observer) {
    // ReviewPath appends the file name directly, so the folder must end in a slash.
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
    // A field count outside 1 to kMaxFieldCount is clamped into that range.
    s_.fieldCount = std::clamp(s_.fieldCount, 1, kMaxFieldCount);
    // The clock defaults to the current local time; it stamps DateAdded and the review header.
    now_ = [] { return QDateTime::currentDateTime(); };
}

ImportRun::~ImportRun() = default;

QString ImportRun::ReviewPath() const {
    return folder_ + QLatin1String(kReviewFileName);
}

QString ImportRun::SourceText() const {
    return s_.source == ImportSettings::Source::Clipboard ? QStringLiteral("From Clipboard")
                                                          : s_.filePath;
}

RunEnd ImportRun::Run() {
    // A second call returns the stored result without importing again.
    if (ran_) return end_;
    ran_ = true;
    Execute();
    return end_;
}

void ImportRun::Execute() {
    State st(*this);
    st.Status(QStringLiteral("Preparing..."));
    // Phases short-circuit: a failed phase skips the rest, but the cleanup below always runs.
    if (st.OpenReview() && st.OpenGroup() && st.PrepareGroup()) {
        st.WriteLayoutHeader();
        if (const std::unique_ptr<TextSource> source = st.OpenSource()) st.ReadSource(*source);
        // Appends the rows left after the last full batch.
        st.Flush();
    }
    if (st.review.isOpen()) st.review.close();
    st.db.CloseQuietly();
    st.seen.Clear();
    // An error outranks a stop, and a stop outranks completion.
    end_ = st.error ? RunEnd::Errors : stop_ ? RunEnd::Stopped : RunEnd::Completed;
    // A last Pump reports the final counters.
    st.Pump();
}

}  // namespace transfer::importer
