#include "importer/ImportRun.h"

#include "shell/ErrorLine.h"

#include <sys/mman.h>
#include <QFile>
#include <QLocale>
#include <memory>
#include <string>
#include <vector>

#include "groups/Files.h"
#include "groups/GroupNames.h"
#include "groups/Recipients.h"
#include "importer/RecordReader.h"
#include "importer/TextSource.h"
#include "recbox/RecBox.h"
#include "transfer/FilterEvaluator.h"

namespace importer {

const std::array<MatchUpField, kMatchUpLists>& matchUpFields() {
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

QString runEndText(RunEnd end) {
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

QString reviewQuestion() {
    return QStringLiteral(
        "Flockpost was unable to import some of Recipients contained in the import data.\r\n"
        "Would you like to review the ones that failed?");
}

QString editorFailedMessage(const QString& reviewPath) {
    return QStringLiteral(
               "Unable to launch the default text editor for your system.\r\n"
               "To view the details please open the following file:\r\n\r\n") +
           reviewPath;
}

namespace {

constexpr int kBatchRows = 4096;
constexpr size_t kRawBlock = 64000;

QString errorText(const QString& prefix, const recbox::RecBoxError& e) {
    return shell::ErrorLine(prefix, QString::fromStdString(e.Description()), e.Number());
}

// Lower case for the duplicate list: ASCII directly, anything else through Qt.
void lowerInto(std::string_view s, std::string& out) {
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
bool hasUnusableCharacter(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c <= ' ' || c == 0x7F) return true;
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
    ~AddressSet() { release(); }

    void reserve(size_t n) {
        size_t cap = 16;
        while (cap < n * 2) cap <<= 1;
        if (cap > cap_) rehash(cap);
        arena_.reserve(n * 24);
    }
    static uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }
    // Starts loading the slot a key will need, so the lookup that follows
    // some other work finds it in the cache.
    void prefetch(uint64_t h) const {
        if (cap_ != 0) __builtin_prefetch(&slots_[h & (cap_ - 1)]);
    }
    bool contains(std::string_view key) const { return contains(key, hashOf(key)); }
    bool contains(std::string_view key, uint64_t h) const {
        if (cap_ == 0) return false;
        const uint32_t tag = tagOf(h);
        for (size_t i = h & (cap_ - 1);; i = (i + 1) & (cap_ - 1)) {
            const Slot& s = slots_[i];
            if (s.tag == 0) return false;
            if (s.tag == tag && s.length == key.size() &&
                std::string_view(arena_).substr(s.offset, s.length) == key)
                return true;
        }
    }
    // Adds a key (a key already present is added again, harmlessly).
    void insert(std::string_view key) { insert(key, hashOf(key)); }
    void insert(std::string_view key, uint64_t h) {
        if ((count_ + 1) * 2 > cap_) rehash(std::max<size_t>(1024, cap_ * 2));
        size_t i = h & (cap_ - 1);
        while (slots_[i].tag != 0) i = (i + 1) & (cap_ - 1);
        slots_[i] = {tagOf(h), uint32_t(key.size()), arena_.size()};
        arena_.append(key);
        ++count_;
    }
    void clear() {
        release();
        std::string().swap(arena_);
        count_ = 0;
    }

  private:
    struct Slot {
        uint32_t tag;  // upper hash bits, never 0; 0: empty
        uint32_t length;
        uint64_t offset;
    };
    static uint32_t tagOf(uint64_t h) { return uint32_t(h >> 32) | 1u; }
    static Slot* allocate(size_t cap) {
        const size_t bytes = cap * sizeof(Slot);
        void* p =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        ::madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<Slot*>(p);  // zero-filled: every slot empty
    }
    void release() {
        if (slots_) ::munmap(slots_, cap_ * sizeof(Slot));
        slots_ = nullptr;
        cap_ = 0;
    }
    void rehash(size_t cap) {
        Slot* fresh = allocate(cap);
        for (size_t k = 0; k < cap_; ++k) {
            const Slot& s = slots_[k];
            if (s.tag == 0) continue;
            const std::string_view key = std::string_view(arena_).substr(s.offset, s.length);
            size_t i = hashOf(key) & (cap - 1);
            while (fresh[i].tag != 0) i = (i + 1) & (cap - 1);
            fresh[i] = s;
        }
        release();
        slots_ = fresh;
        cap_ = cap;
    }
    Slot* slots_ = nullptr;
    size_t cap_ = 0;
    std::string arena_;
    size_t count_ = 0;
};

class ValuesRecord : public transfer::FilterRecord {
  public:
    explicit ValuesRecord(const std::array<std::string, kMatchUpLists>& v) : v_(v) {}
    transfer::FieldText value(int id) const override {
        return id >= 0 && id < kMatchUpLists ? transfer::FieldText(std::string_view(v_[size_t(id)]))
                                             : transfer::FieldText();
    }

  private:
    const std::array<std::string, kMatchUpLists>& v_;
};

}  // namespace

// Everything one run holds while it goes.
struct ImportRun::State {
    ImportRun& run;
    explicit State(ImportRun& r) : run(r), record(cleaned) {}

    QFile review;
    recbox::RecBox db;
    bool error = false;
    AddressSet seen;
    std::string key;
    transfer::CompiledFilter filter;
    std::array<std::string, kMatchUpLists> cleaned;
    ValuesRecord record;
    std::vector<int> positions;               // table positions of the row cells
    std::array<int, kMatchUpLists> cellOf{};  // row cell of each match-up list, -1 none
    int titleCell = -1, firstCell = -1, initialCell = -1, lastCell = -1;
    std::vector<std::vector<std::string>> batch;
    int pending = 0;
    std::string dateAdded;
    size_t emailWidth = 75;
    qint64 progress = 0, maximum = 0;
    QString statusShown;

    void status(const QString& text) {
        if (text == statusShown) return;
        statusShown = text;
        run.observer_.status(text);
    }
    void pump() { run.observer_.pump(run.counters_, progress, maximum); }
    void fail(MessageIcon icon, const QString& text) {
        error = true;
        run.observer_.message(icon, text);
    }
    bool ended() const { return error || run.stop_; }

    // The phases of a run, in order; each returns false when the run cannot go on.
    bool openReview();
    bool openGroup();
    bool prepareGroup();
    void writeLayoutHeader();
    std::unique_ptr<TextSource> openSource();
    void readDelimited(TextSource& source, bool& any);
    void readAddresses(TextSource& source, bool& any);
    void readSource(TextSource& source);

    void write(std::string_view a, std::string_view b = {}) {
        review.write(a.data(), qint64(a.size()));
        if (!b.empty()) review.write(b.data(), qint64(b.size()));
        review.write("\r\n", 2);
    }
    void writeQ(const QString& line) { write(std::string_view(line.toStdString())); }

    void illegal(std::string_view address, std::string_view line, bool withRecord) {
        ++run.counters_.illegal;
        write("** Illegal Email Address: ", address);
        if (withRecord) {
            write("** Complete Record: ", line);
            write(std::string_view());
        }
    }

    bool flush() {
        if (pending == 0) return true;
        try {
            db.AppendRows(std::span<const std::vector<std::string>>(batch.data(), size_t(pending)),
                          positions);
        } catch (const recbox::RecBoxError& e) {
            run.counters_.added -= pending;  // these never reached the group
            pending = 0;
            fail(MessageIcon::Warning, errorText(QStringLiteral("AddRecipient Error: "), e));
            return false;
        }
        pending = 0;
        return true;
    }

    // AddRecipient: the 21 raw values; `line` is the current line (empty for
    // address extraction). `raw` is the address as read, for the review file.
    void addRecipient(const std::array<std::string_view, kMatchUpLists>& values,
                      std::string_view line, bool delimited) {
        FieldCleanerInto(values[kEmailList], cleaned[kEmailList]);
        const std::string& address = cleaned[kEmailList];
        uint64_t hash = 0;
        if (run.s_.checkDuplicates) {
            lowerInto(address, key);
            hash = AddressSet::hashOf(key);
            seen.prefetch(hash);
        }
        for (int i = 1; i < kMatchUpLists; ++i)
            FieldCleanerInto(values[size_t(i)], cleaned[size_t(i)]);
        // An address that does not fit its field, or holds a blank, a line
        // break or another character no address has, is illegal.
        if (address.empty() || address.size() > emailWidth || hasUnusableCharacter(address)) {
            illegal(values[kEmailList], line, delimited);
            return;
        }
        if (run.s_.checkDuplicates) {
            if (seen.contains(key, hash)) {
                ++run.counters_.duplicates;
                write("** Duplicate Email Address: ", address);
                write("** Complete Record: ", line);
                write(std::string_view());
                return;
            }
        }
        if (!filter.isEmpty()) {
            status(QStringLiteral("Applying filters"));
            const transfer::FilterVerdict v = filter.evaluate(record);
            if (v.failed()) {
                fail(MessageIcon::Warning,
                     transfer::filterErrorMessage(transfer::FilterHost::Import, filter, v));
                return;
            }
            if (v.dropped()) {
                write("** Filtered Email Address: ", address);
                write("** Complete Record: ", line);
                write(std::string_view());
                ++run.counters_.ignored;
                return;
            }
        }
        if (run.s_.checkDuplicates) seen.insert(key, hash);
        std::vector<std::string>& row = batch[size_t(pending)];
        for (int i = 0; i < kMatchUpLists; ++i) {
            if (cellOf[size_t(i)] >= 0) row[size_t(cellOf[size_t(i)])] = cleaned[size_t(i)];
        }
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
        if (pending == kBatchRows) flush();
    }

    void unclosedQuote(const RecordReader::Record& r) {
        ++run.counters_.illegal;
        write("** Unclosed Quote on Line " + std::to_string(r.line) + " **: ", r.text);
        write(std::string_view());
    }

    void parseDelimited(std::string_view line, std::vector<std::string_view>& fields) {
        const char d = delimiterChar(run.s_.delimiter);
        if (line.find(d) == std::string_view::npos) {
            write("** Delimiter Missing **: ", line);
            write(std::string_view());
            ++run.counters_.illegal;
            return;
        }
        LoadFields(line, d, run.s_.fieldCount, fields);
        std::array<std::string_view, kMatchUpLists> values;
        for (int i = 0; i < kMatchUpLists; ++i)
            values[size_t(i)] = fieldValue(run.s_.matchUp[size_t(i)], fields);
        const std::string_view address = values[kEmailList];
        if (address.find('@') == std::string_view::npos) {
            illegal(address, line, true);
        } else if (address.size() > 4 && address.find('.') != std::string_view::npos) {
            addRecipient(values, line, true);
        } else {
            illegal(address, line, true);
        }
    }
};

bool ImportRun::State::openReview() {
    const QString path = run.reviewPath();
    if (!(QFile::exists(path) && !QFile::remove(path))) {
        status(QStringLiteral("Importing..."));
        if (groups::OpenPrivateForWriting(review, path)) return true;
    }
    fail(MessageIcon::Error,
         QStringLiteral("Unable to reset the Illegal Import Data file. If you have this "
                        "file open please close it and then try again."));
    return false;
}

bool ImportRun::State::openGroup() {
    const ImportSettings& s = run.s_;
    writeQ(QStringLiteral("# Importing :") + run.sourceText());
    writeQ(QStringLiteral("# To :") + s.group);
    writeQ(s.delimited ? QStringLiteral("# Type: Delimited") : QStringLiteral("# Type:"));
    const std::string enginePath =
        QFile::encodeName(groups::TablePath(run.folder_, s.group)).toStdString();
    bool opened = false;
    if (groups::IsTargetGroupName(s.group) && db.FileExists(enginePath)) {
        try {
            db.StartDb(enginePath, recbox::Access::Write);
            opened = true;
        } catch (const recbox::RecBoxError& e) {
            // Another program changing the group: say so, it can be tried again.
            if (e.Number() == recbox::err::kFileAlreadyOpen) {
                fail(MessageIcon::Error,
                     errorText(QStringLiteral("Unable to open the desitination Group: ") + s.group +
                                   QStringLiteral("\r\n"),
                               e));
                return false;
            }
        }
    }
    if (!opened)
        fail(MessageIcon::Error,
             QStringLiteral("Unable to open the desitination Group: ") + s.group);
    return opened;
}

// Where each match-up list lands in the appended rows, the compiled filter
// and, with the duplicate check, the addresses the group already holds.
bool ImportRun::State::prepareGroup() {
    const ImportSettings& s = run.s_;
    try {
        const auto& fields = db.Fields();
        auto positionOf = [&fields](std::string_view name) {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (QString::fromStdString(fields[i].Name)
                        .compare(QLatin1String(name.data(), qsizetype(name.size())),
                                 Qt::CaseInsensitive) == 0)
                    return int(i) + 1;
            }
            return 0;
        };
        auto cellFor = [&](std::string_view name) {
            positions.push_back(positionOf(name));
            return int(positions.size()) - 1;
        };
        for (int i = 0; i < kMatchUpLists; ++i) {
            const char* f = matchUpFields()[size_t(i)].tableField;
            cellOf[size_t(i)] = *f ? cellFor(f) : -1;
        }
        titleCell = cellOf[2];
        firstCell = cellOf[3];
        initialCell = cellOf[4];
        lastCell = cellOf[5];
        const int dateCell = cellFor("DateAdded");
        const int emailPos = positions[size_t(cellOf[kEmailList])];
        if (emailPos > 0) emailWidth = size_t(db.FieldLength(emailPos));
        dateAdded = run.now_().date().toString(Qt::ISODate).toStdString();
        batch.assign(kBatchRows, std::vector<std::string>(positions.size()));
        for (auto& row : batch) row[size_t(dateCell)] = dateAdded;

        QStringList names;
        for (const auto& m : matchUpFields()) names << QString::fromLatin1(m.filterName);
        filter = transfer::CompiledFilter::compile(
            s.filters, [names](QStringView n) { return int(names.indexOf(n.toString())); });

        if (!s.checkDuplicates) {
            run.observer_.duplicatesOff();
            writeQ(QStringLiteral("# Import Data not checked for Duplicates"));
            return true;
        }
        status(QStringLiteral("Loading existing Group ..."));
        const qint32 count = db.RecordCount();
        if (count > 0) {
            maximum = count;
            seen.reserve(size_t(count));
            db.MoveFirst();
            for (qint32 r = 0; r < count; ++r) {
                db.SetRecord(r);
                lowerInto(db.Field(emailPos).ToText(), key);
                seen.insert(key);
                progress = r + 1;
                if ((r & 1023) == 0) pump();
            }
            progress = 0;
            pump();
        }
        return true;
    } catch (const recbox::RecBoxError& e) {
        fail(MessageIcon::Error,
             errorText(QStringLiteral("Unable to open the desitination Group: ") + s.group +
                           QStringLiteral("\r\n"),
                       e));
        return false;
    }
}

void ImportRun::State::writeLayoutHeader() {
    const ImportSettings& s = run.s_;
    if (s.delimited) {
        writeQ(QStringLiteral("# Delimiter: ") + delimiterName(s.delimiter));
        QString layout;
        for (int p : s.matchUp) {
            if (p <= 0) continue;
            layout += (layout.isEmpty() ? QStringLiteral("Field ") : QStringLiteral(", Field ")) +
                      QString::number(p);
        }
        writeQ(QStringLiteral("# Expected Field layout :") + layout);
    } else {
        writeQ(QStringLiteral("# Importing Email Address Only"));
    }
    write(std::string_view());
    writeQ(QStringLiteral("# Date :") +
           QLocale::system().toString(run.now_(), QLocale::ShortFormat));
    write(std::string_view(" "));
}

std::unique_ptr<TextSource> ImportRun::State::openSource() {
    const ImportSettings& s = run.s_;
    if (s.source == ImportSettings::Source::Clipboard) {
        if (!s.clipboardText.trimmed().isEmpty()) return TextSource::fromText(s.clipboardText);
        fail(MessageIcon::Error,
             QStringLiteral("Please copy the data you intend to import to the clip board and try "
                            "again.\r\n\r\nNo data was found on the clipboard!"));
        run.closeWindow_ = true;
        return nullptr;
    }
    QString why;
    auto source = TextSource::openFile(s.filePath, s.encoding, &why);
    if (!source)
        fail(MessageIcon::Error, QStringLiteral("Unable to read the import file: ") + s.filePath +
                                     QStringLiteral(" - ") + why);
    return source;
}

void ImportRun::State::readDelimited(TextSource& source, bool& any) {
    const bool clipboard = run.s_.source == ImportSettings::Source::Clipboard;
    status(clipboard ? QStringLiteral("Reading Clipboard") : QStringLiteral("Reading Import file"));
    RecordReader records(source, delimiterChar(run.s_.delimiter));
    std::vector<std::string_view> fields;
    RecordReader::Record record;
    bool header = run.s_.firstLineIsHeader;
    while (!ended() && records.next(record)) {
        any = true;
        if (header) {
            header = false;  // field names, not a recipient
        } else if (record.unclosedQuote) {
            unclosedQuote(record);
        } else {
            parseDelimited(record.text, fields);
        }
        progress = source.position();
        pump();
    }
}

void ImportRun::State::readAddresses(TextSource& source, bool& any) {
    const bool clipboard = run.s_.source == ImportSettings::Source::Clipboard;
    if (clipboard) progress = maximum;
    AddressScanner scanner([this](std::string_view candidate, bool legal) {
        if (!legal) {
            illegal(candidate, {}, false);
        } else {
            std::array<std::string_view, kMatchUpLists> values{};
            values[kEmailList] = candidate;
            addRecipient(values, {}, false);
        }
        pump();
        return !ended();
    });
    std::string_view block;
    bool going = true;
    while (going && !ended() && source.nextBlock(block, clipboard ? size_t(-1) / 2 : kRawBlock)) {
        any = any || !block.empty();
        if (!clipboard) progress = std::min(progress + qint64(kRawBlock), maximum);
        going = scanner.feed(block);
    }
    if (going && !ended()) scanner.finish();
}

void ImportRun::State::readSource(TextSource& source) {
    maximum = source.size();
    bool any = false;
    if (run.s_.delimited)
        readDelimited(source, any);
    else
        readAddresses(source, any);
    if (!source.error().isEmpty()) {
        fail(MessageIcon::Error, QStringLiteral("Unable to read the import file: ") +
                                     run.s_.filePath + QStringLiteral(" - ") + source.error());
    } else if (!any && !error) {
        fail(MessageIcon::Error,
             QStringLiteral("The import data holds nothing to import: ") + run.sourceText());
    }
}

ImportRun::ImportRun(ImportSettings settings, QString folder, ImportObserver& observer)
    : s_(std::move(settings)), folder_(std::move(folder)), observer_(observer) {
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
    s_.fieldCount = std::clamp(s_.fieldCount, 1, kMaxFieldCount);
    now_ = [] { return QDateTime::currentDateTime(); };
}

ImportRun::~ImportRun() = default;

QString ImportRun::reviewPath() const {
    return folder_ + QLatin1String(kReviewFileName);
}

QString ImportRun::sourceText() const {
    return s_.source == ImportSettings::Source::Clipboard ? QStringLiteral("From Clipboard")
                                                          : s_.filePath;
}

RunEnd ImportRun::run() {
    if (ran_) return end_;
    ran_ = true;
    execute();
    return end_;
}

void ImportRun::execute() {
    State st(*this);
    st.status(QStringLiteral("Preparing..."));
    if (st.openReview() && st.openGroup() && st.prepareGroup()) {
        st.writeLayoutHeader();
        if (const std::unique_ptr<TextSource> source = st.openSource()) st.readSource(*source);
        st.flush();
    }
    if (st.review.isOpen()) st.review.close();
    try {
        if (st.db.DBOpen()) st.db.StopDb();
    } catch (const recbox::RecBoxError&) {
    }
    st.seen.clear();
    end_ = st.error ? RunEnd::Errors : stop_ ? RunEnd::Stopped : RunEnd::Completed;
    st.pump();
}

}  // namespace importer
