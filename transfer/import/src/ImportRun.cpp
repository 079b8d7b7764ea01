#include "importer/ImportRun.h"

#include <sys/mman.h>
#include <QFile>
#include <QLocale>
#include <memory>
#include <string>
#include <vector>

#include "groups/Recipients.h"
#include "importer/TextSource.h"
#include "recbox/RecBox.h"
#include "transfer/FilterEvaluator.h"

namespace flock::importer {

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
    return prefix + QString::fromStdString(e.Description()) + QStringLiteral(" - ") +
           QString::number(e.Number());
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

bool hasWhitespace(std::string_view s) {
    for (char c : s) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') return true;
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
        // An address that does not fit its field, or holds a blank or a line
        // break, would be cut into someone else's address: it is illegal.
        if (address.empty() || address.size() > emailWidth || hasWhitespace(address)) {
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
    const QString review = reviewPath();
    if (QFile::exists(review) && !QFile::remove(review)) {
        st.fail(MessageIcon::Error,
                QStringLiteral("Unable to reset the Illegal Import Data file. If you have this "
                               "file open please close it and then try again."));
    }
    const bool clipboard = s_.source == ImportSettings::Source::Clipboard;
    if (!st.error) {
        st.status(QStringLiteral("Importing..."));
        st.review.setFileName(review);
        if (!st.review.open(QIODevice::WriteOnly)) {
            st.fail(MessageIcon::Error,
                    QStringLiteral("Unable to reset the Illegal Import Data file. If you have this "
                                   "file open please close it and then try again."));
        }
    }
    if (!st.error) {
        st.writeQ(QStringLiteral("# Importing :") + sourceText());
        st.writeQ(QStringLiteral("# To :") + s_.group);
        st.writeQ(s_.delimited ? QStringLiteral("# Type: Delimited") : QStringLiteral("# Type:"));

        const QString table = folder_ + s_.group + QStringLiteral(".gdb");
        const std::string enginePath = QFile::encodeName(table).toStdString();
        try {
            if (s_.group.isEmpty() || !st.db.FileExists(enginePath))
                throw recbox::RecBoxError(53, "no such group");
            st.db.StartDb(enginePath);
        } catch (const recbox::RecBoxError&) {
            st.fail(MessageIcon::Error,
                    QStringLiteral("Unable to open the desitination Group: ") + s_.group);
        }
    }
    if (!st.error) {
        try {
            // Where each match-up list lands in the appended rows.
            const auto& fields = st.db.Fields();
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
                st.positions.push_back(positionOf(name));
                return int(st.positions.size()) - 1;
            };
            for (int i = 0; i < kMatchUpLists; ++i) {
                const char* f = matchUpFields()[size_t(i)].tableField;
                st.cellOf[size_t(i)] = *f ? cellFor(f) : -1;
            }
            st.titleCell = st.cellOf[2];
            st.firstCell = st.cellOf[3];
            st.initialCell = st.cellOf[4];
            st.lastCell = st.cellOf[5];
            const int dateCell = cellFor("DateAdded");
            const int emailPos = st.positions[size_t(st.cellOf[kEmailList])];
            if (emailPos > 0) st.emailWidth = size_t(st.db.FieldLength(emailPos));
            st.dateAdded = now_().date().toString(Qt::ISODate).toStdString();
            st.batch.assign(kBatchRows, std::vector<std::string>(st.positions.size()));
            for (auto& row : st.batch) row[size_t(dateCell)] = st.dateAdded;

            QStringList names;
            for (const auto& m : matchUpFields()) names << QString::fromLatin1(m.filterName);
            st.filter = transfer::CompiledFilter::compile(
                s_.filters, [names](QStringView n) { return int(names.indexOf(n.toString())); });

            if (s_.checkDuplicates) {
                st.status(QStringLiteral("Loading existing Group ..."));
                const qint32 count = st.db.RecordCount();
                if (count > 0) {
                    st.maximum = count;
                    st.seen.reserve(size_t(count));
                    st.db.MoveFirst();
                    for (qint32 r = 0; r < count; ++r) {
                        st.db.SetRecord(r);
                        lowerInto(st.db.Field(emailPos).ToText(), st.key);
                        st.seen.insert(st.key);
                        st.progress = r + 1;
                        if ((r & 1023) == 0) st.pump();
                    }
                    st.progress = 0;
                    st.pump();
                }
            } else {
                observer_.duplicatesOff();
                st.writeQ(QStringLiteral("# Import Data not checked for Duplicates"));
            }
        } catch (const recbox::RecBoxError& e) {
            st.fail(MessageIcon::Error,
                    errorText(QStringLiteral("Unable to open the desitination Group: ") + s_.group +
                                  QStringLiteral("\r\n"),
                              e));
        }
    }

    if (!st.error) {
        const QString stamp = QLocale::system().toString(now_(), QLocale::ShortFormat);
        if (s_.delimited) {
            st.writeQ(QStringLiteral("# Delimiter: ") + delimiterName(s_.delimiter));
            QString layout;
            for (int p : s_.matchUp) {
                if (p <= 0) continue;
                layout +=
                    (layout.isEmpty() ? QStringLiteral("Field ") : QStringLiteral(", Field ")) +
                    QString::number(p);
            }
            st.writeQ(QStringLiteral("# Expected Field layout :") + layout);
        } else {
            st.writeQ(QStringLiteral("# Importing Email Address Only"));
        }
        st.write(std::string_view());
        st.writeQ(QStringLiteral("# Date :") + stamp);
        st.write(std::string_view(" "));

        // The source.
        std::unique_ptr<TextSource> source;
        if (clipboard) {
            if (s_.clipboardText.trimmed().isEmpty()) {
                st.fail(MessageIcon::Error,
                        QStringLiteral("Please copy the data you intend to import to the clip "
                                       "board and try again.\r\n\r\nNo data was found on the "
                                       "clipboard!"));
                closeWindow_ = true;
            } else {
                source = TextSource::fromText(s_.clipboardText);
            }
        } else {
            QString why;
            source = TextSource::openFile(s_.filePath, s_.encoding, &why);
            if (!source) {
                st.fail(MessageIcon::Error, QStringLiteral("Unable to read the import file: ") +
                                                s_.filePath + QStringLiteral(" - ") + why);
            }
        }
        if (source) {
            st.maximum = source->size();
            bool any = false;
            if (s_.delimited) {
                st.status(clipboard ? QStringLiteral("Reading Clipboard")
                                    : QStringLiteral("Reading Import file"));
                std::vector<std::string_view> fields;
                std::string_view line;
                while (!st.ended() && source->nextLine(line)) {
                    any = true;
                    st.parseDelimited(line, fields);
                    st.progress = source->position();
                    st.pump();
                }
            } else {
                if (clipboard) st.progress = st.maximum;
                AddressScanner scanner([&st](std::string_view candidate, bool legal) {
                    if (!legal) {
                        st.illegal(candidate, {}, false);
                    } else {
                        std::array<std::string_view, kMatchUpLists> values{};
                        values[kEmailList] = candidate;
                        st.addRecipient(values, {}, false);
                    }
                    st.pump();
                    return !st.ended();
                });
                std::string_view block;
                bool going = true;
                while (going && !st.ended() &&
                       source->nextBlock(block, clipboard ? size_t(-1) / 2 : kRawBlock)) {
                    any = any || !block.empty();
                    if (!clipboard)
                        st.progress = std::min(st.progress + qint64(kRawBlock), st.maximum);
                    going = scanner.feed(block);
                }
                if (going && !st.ended()) scanner.finish();
            }
            if (!source->error().isEmpty()) {
                st.fail(MessageIcon::Error, QStringLiteral("Unable to read the import file: ") +
                                                s_.filePath + QStringLiteral(" - ") +
                                                source->error());
            } else if (!any && !st.error) {
                st.fail(MessageIcon::Error,
                        QStringLiteral("The import data holds nothing to import: ") + sourceText());
            }
        }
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

}  // namespace flock::importer
