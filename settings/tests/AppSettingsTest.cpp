// Loading and saving the settings record.
#include "settings/AppSettings.h"
#include "settings/SettingsTable.h"
#include "testkit/TempFolder.h"

#include <map>

using namespace settings;
using namespace core;
using testkit::FileBytes;
using testkit::WriteFile;

namespace {

// A user store in memory.
class MemoryUserStore : public UserSettingsStore {
  public:
    // Flattens app, section and key into one "app|section|key" map key, which is why tests can
    // look up store.values by that joined string; an absent key yields def.
    QString Read(const QString& app, const QString& section, const QString& key,
                 const QString& def) const override {
        auto it = values.find((app + "|" + section + "|" + key).toStdString());
        return it == values.end() ? def : it->second;
    }
    // Overwrites any earlier value under the same joined key and always reports success.
    bool Write(const QString& app, const QString& section, const QString& key,
               const QString& value) override {
        values[(app + "|" + section + "|" + key).toStdString()] = value;
        return true;
    }
    std::map<std::string, QString> values;
};

// A secret store in memory that answers.
class MemorySecrets : public SecretStore {
  public:
    // Always answering lets the tests exercise the path where passwords leave the settings file,
    // as PasswordGoesToSecretStoreWhenItAnswers expects.
    bool Available() override { return true; }
    // An absent key gives nullopt, which is distinct from a stored empty string.
    std::optional<QString> Read(const QString& k) override {
        auto it = values.find(k.toStdString());
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool Write(const QString& k, const QString& s) override {
        values[k.toStdString()] = s;
        return true;
    }
    // Erasing a key that is not there changes nothing and still reports success.
    bool Remove(const QString& k) override {
        values.erase(k.toStdString());
        return true;
    }
    std::map<std::string, QString> values;
};

// Fixture that gives each test its own scratch folder. SetUp points the settings file and default
// folder into it, and wires in the memory user store and the store without secrets. The ASSERT
// stops the test when the folder could not be made. Tests that need a secret store replace
// place.Secrets after SetUp.
class ShellSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.IsValid());
        place.IniFile = dir.Path("ew.dat");
        place.DefaultFolder = dir.Dir();
        place.UserStore = &store;
        place.Secrets = &noSecrets;
    }
    void WriteIni(const QByteArray& text) { WriteFile(place.IniFile, text); }
    // Each call reads into a fresh AppSettings, but the font record is the fixture's member and so
    // carries over between calls.
    AppSettings Load() {
        AppSettings s;
        LoadGeneralSettings(s, font, place);
        return s;
    }

    testkit::ScratchFolder dir;
    MemoryUserStore store;
    NoSecretStore noSecrets;
    SettingsPlace place;
    EditorFontSettings font;
};

// With no file at all, the load takes the first-start path and the defaults are checked. Saving
// them and setting Welcome=-1 then turns the next load into a later start, and the saved "none"
// must read back as "none" rather than as the missing-key "print".
TEST_F(ShellSettings, FreshFolderFirstStartUsesDefaultsAndEncodingNone) {
    const AppSettings s = Load();
    EXPECT_EQ(s.TextEncoding, "none");  // the earlier release's "7bit" normalises to "none"
    EXPECT_EQ(s.SmtpPort, "25");
    EXPECT_EQ(s.Timeout, "120");
    EXPECT_EQ(s.GroupLetSize, "25");
    EXPECT_EQ(s.CharacterSet, "iso-8859-1");
    EXPECT_TRUE(s.Wrapping);
    EXPECT_EQ(s.WrapWidth, 76);
    EXPECT_TRUE(s.IgnoreNumbers);
    EXPECT_EQ(s.Domain, "localhost");
    EXPECT_EQ(s.LastSaveDir, dir.Dir());
    EXPECT_EQ(font.Name, "Courier New");
    EXPECT_EQ(font.Size, 8);

    ASSERT_TRUE(SaveData(s, font, WindowLayout{}, place));
    // Setting Welcome=-1 marks the first start as done, so the following Load reads the file
    // instead of taking values over.
    ASSERT_TRUE(WriteIniValue(place.IniFile, "Startup", "Welcome", "-1"));
    EXPECT_EQ(Load().TextEncoding, "none");
}

// On a first start the values come from the earlier release's user store, not from the file. An
// empty SMTP Port falls back to "25", "printed" is normalised to "print" and "0" reads as false.
TEST_F(ShellSettings, FirstStartTakesOverEarlierRelease) {
    store.Write("Flockpost", "Setup", "SMTP Server", "mail.example.org");
    store.Write("Flockpost", "Setup", "SMTP Port", "");
    store.Write("Flockpost", "Setup", "Encoding", "printed");
    store.Write("Flockpost", "Setup", "Real Name", "Ann");
    store.Write("Flockpost", "Setup", "Ignore Numbers", "0");
    WriteIni("[Server Setup]\r\nDomain=ignored.example\r\n");
    const AppSettings s = Load();
    EXPECT_EQ(s.SmtpServer, "mail.example.org");
    EXPECT_EQ(s.SmtpPort, "25");
    EXPECT_EQ(s.TextEncoding, "print");
    EXPECT_EQ(s.RealName, "Ann");
    EXPECT_FALSE(s.IgnoreNumbers);
    EXPECT_EQ(s.Domain, "localhost");  // not taken from the file on a first start
}

// One table row: name becomes the test name through PrintTo and the generator at the end, ini is
// appended after the welcome section, and check inspects both records after loading.
struct LoadCase {
    const char* name;
    QByteArray ini;
    std::function<void(const AppSettings&, const EditorFontSettings&)> check;
};
// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class ShellLoadTable : public ShellSettings, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ShellLoadTable, Reads) {
    // The welcome section comes first so every case is a later start that reads the file.
    WriteIni("[Startup]\r\nWelcome=-1\r\n" + GetParam().ini);
    AppSettings s;
    // These non-default presets let a case tell "kept the old value" from "reset to default". For
    // example, Wrap Width=wide and Wrap Width=40000 must both leave 55, while GroupLet Pause=soon
    // must give 0 rather than 3.
    s.WrapWidth = 55;
    s.GroupLetPause = 3;
    s.IgnoreUpperCase = true;
    LoadGeneralSettings(s, font, place);
    GetParam().check(s, font);
}

// Each LoadCase becomes its own parameterised test, named by its name field through the lambda at
// the end.
INSTANTIATE_TEST_SUITE_P(
    ShellTable, ShellLoadTable,
    ::testing::Values(
        LoadCase{"empty_domain_is_localhost", "[Server Setup]\r\nDomain=\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.Domain, "localhost"); }},
        LoadCase{"domain_trimmed", "[Server Setup]\r\nDomain=  mx.example  \r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.Domain, "mx.example"); }},
        LoadCase{"empty_save_dir_is_program_folder", "[Client Setup]\r\nLastSaveDir=\r\n",
                 [](auto& s, auto&) { EXPECT_FALSE(s.LastSaveDir.isEmpty()); }},
        LoadCase{"size_6_gives_8", "[Editor Setup]\r\nSize=6\r\n",
                 [](auto&, auto& f) { EXPECT_EQ(f.Size, 8); }},
        LoadCase{"size_80_gives_8", "[Editor Setup]\r\nSize=80\r\n",
                 [](auto&, auto& f) { EXPECT_EQ(f.Size, 8); }},
        LoadCase{"size_8_25_gives_8", "[Editor Setup]\r\nSize=8.25\r\n",
                 [](auto&, auto& f) { EXPECT_EQ(f.Size, 8); }},
        LoadCase{"size_12", "[Editor Setup]\r\nSize=12\r\nBold=true\r\nFont=Mono\r\n",
                 [](auto&, auto& f) {
                     EXPECT_EQ(f.Size, 12);
                     EXPECT_TRUE(f.Bold);
                     EXPECT_EQ(f.Name, "Mono");
                 }},
        LoadCase{"size_unreadable", "[Editor Setup]\r\nSize=big\r\n",
                 [](auto&, auto& f) { EXPECT_EQ(f.Size, 8); }},
        LoadCase{"printed_is_print", "[Message Setup]\r\nEncoding=printed\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.TextEncoding, "print"); }},
        LoadCase{"7bit_is_none", "[Message Setup]\r\nEncoding=7bit\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.TextEncoding, "none"); }},
        LoadCase{"missing_encoding_is_print", "",
                 [](auto& s, auto&) { EXPECT_EQ(s.TextEncoding, "print"); }},
        LoadCase{"html_print_is_base64", "[Message Setup]\r\nHTML Encoding=print\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.HtmlEncoding, "base64"); }},
        LoadCase{"html_none", "[Message Setup]\r\nHTML Encoding=none\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.HtmlEncoding, "none"); }},
        LoadCase{"signature_from_file_with_marker",
                 "[Client Setup]\r\nSignature=Kind$-$regards\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.Signature, "Kind\r\nregards"); }},
        LoadCase{
            "unreadable_numbers_keep_old_values",
            "[Message Setup]\r\nWrap Width=wide\r\n[Editor Setup]\r\nIgnore Upper Case=maybe\r\n",
            [](auto& s, auto&) {
                // Unreadable text for a number or a boolean leaves the preset values in place.
                EXPECT_EQ(s.WrapWidth, 55);
                EXPECT_TRUE(s.IgnoreUpperCase);
            }},
        LoadCase{"pause_leading_number", "[Server Setup]\r\nGroupLet Pause=4 Minutes\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.GroupLetPause, 4); }},
        LoadCase{"pause_text_is_zero", "[Server Setup]\r\nGroupLet Pause=soon\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.GroupLetPause, 0); }},
        LoadCase{"wrap_width_out_of_16_bits_kept", "[Message Setup]\r\nWrap Width=40000\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.WrapWidth, 55); }},
        LoadCase{"booleans_any_form",
                 "[Server Setup]\r\nSMTP Authentication=-1\r\nPOP3 Authentication=TRUE\r\n"
                 "DBSafe Delete=False\r\n",
                 [](auto& s, auto&) {
                     // -1, TRUE and False are each expected to be read as booleans.
                     EXPECT_TRUE(s.SmtpAuthentication);
                     EXPECT_TRUE(s.Pop3Authentication);
                     EXPECT_FALSE(s.DoubleByteSafe);
                 }},
        LoadCase{"lower_case_section_and_key", "[server setup]\r\nsmtp server=mx\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.SmtpServer, "mx"); }},
        LoadCase{"relays_trimmed_clamped_hostless_skipped",
                 "[Server Setup]\r\nRelay Count=3\r\nRelay1 Host=\"  a.example \"\r\n"
                 "Relay1 Port=\"2525 \"\r\nRelay1 Weight=500\r\nRelay1 Per Hour=-3\r\n"
                 "Relay1 Per Connection=12 each\r\nRelay2 Port=26\r\nRelay3 Host=c\r\n"
                 "Relay3 Implicit TLS=yes\r\nRelay3 Weight=x\r\n",
                 [](auto& s, auto&) {
                     // With Relay Count=3 and no host for relay 2, only relays 1 and 3 remain.
                     // Weight 500 is clamped to 100, Per Hour -3 to 0, and "12 each" yields its
                     // leading 12. Relay 3 gets port 25 and weight 1 where none or an unreadable
                     // value is given, and "yes" is not taken as true.
                     ASSERT_EQ(s.Relays.size(), 2);
                     EXPECT_EQ(s.Relays[0].Host, "a.example");
                     EXPECT_EQ(s.Relays[0].Port, "2525");
                     EXPECT_EQ(s.Relays[0].Weight, 100);
                     EXPECT_EQ(s.Relays[0].PerHour, 0);
                     EXPECT_EQ(s.Relays[0].PerConnection, 12);
                     EXPECT_EQ(s.Relays[1].Host, "c");
                     EXPECT_EQ(s.Relays[1].Port, "25");
                     EXPECT_FALSE(s.Relays[1].ImplicitTls);
                     EXPECT_EQ(s.Relays[1].Weight, 1);
                 }},
        LoadCase{"relay_count_at_most_32",
                 "[Server Setup]\r\nRelay Count=40\r\nRelay1 Host=a\r\nRelay33 Host=b\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.Relays.size(), 1); }},
        LoadCase{"connections_at_most_16", "[Server Setup]\r\nConnections=40\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.Connections, 16); }},
        LoadCase{"connections_unreadable_is_1", "[Server Setup]\r\nConnections=x\r\n",
                 [](auto& s, auto&) { EXPECT_EQ(s.Connections, 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Table of layout sections. The second row shows an unreadable Height giving 0 and a negative Top
// kept as is. GRView is only false for a readable false value, and true when it is missing or
// unreadable.
TEST_F(ShellSettings, WindowLayoutReads) {
    struct Case {
        QByteArray layout;
        WindowLayout want;
        bool grView;
    } cases[] = {
        {"", WindowLayout{}, true},
        {"Width=100\r\nHeight=wide\r\ntop=-5\r\nLeft=7\r\nWinState=2\r\nGRView=False\r\n",
         {100, 0, -5, 7, 2},
         false},
        {"GRView=maybe\r\n", WindowLayout{}, true},
        {"GRView=0\r\n", WindowLayout{}, false},
    };
    for (const Case& c : cases) {
        WriteIni("[Layout]\r\n" + c.layout);
        // The flag starts as the opposite of the expected result, so a reader that left it
        // untouched would fail.
        bool gr = !c.grView;
        const WindowLayout l = ReadWindowLayout(place.IniFile, &gr);
        // std::tie compares all five fields at once, and on a failure the layout text is printed.
        EXPECT_EQ(std::tie(l.Width, l.Height, l.Top, l.Left, l.WinState),
                  std::tie(c.want.Width, c.want.Height, c.want.Top, c.want.Left, c.want.WinState))
            << c.layout.constData();
        EXPECT_EQ(gr, c.grView) << c.layout.constData();
    }
}

// The signature in the user store overrides the file's, and its "$-$" marker becomes CRLF, as in
// the table case that reads it from the file.
TEST_F(ShellSettings, SignatureFromUserStoreWins) {
    WriteIni("[Startup]\r\nWelcome=-1\r\n[Client Setup]\r\nSignature=old\r\n");
    store.Write("Corvane Flockpost", "Setup", "Signature", "new$-$one");
    EXPECT_EQ(Load().Signature, "new\r\none");
}

// The records the table fills.
struct Records {
    // Owns the three records. Refs hands out pointers into this very object, so the refs are only
    // valid while it lives, and a copy needs its own Refs call.
    AppSettings app;
    EditorFontSettings font;
    WindowLayout layout;
    SettingsRecords Refs() { return {.app = &app, .font = &font, .layout = &layout}; }
};

// Every row's value by key, each item of a list after its row.
using Values = std::vector<std::pair<std::string, QString>>;
// Flattens every row into (key, text) pairs in table order. Each list item's sub-rows follow their
// row, keyed as prefix, item number from 1, a blank and the sub-key. For a prefix P, the second
// item's key K becomes "P2 K".
Values ValuesOf(Records& r) {
    Values out;
    const SettingsRecords refs = r.Refs();
    for (const SettingRow& row : SettingsRows()) {
        out.emplace_back(row.key, RowText(row, refs));
        int n = 0;
        for (const SettingsRecords& item : ListItems(row, refs)) {
            ++n;
            for (const SettingRow& i : row.items->rows)
                out.emplace_back(row.items->prefix + std::to_string(n) + " " + i.key,
                                 RowText(i, item));
        }
    }
    return out;
}

// "key: want 'x', got 'y'" for each value that differs.
std::vector<std::string> Differences(const Values& want, const Values& got) {
    std::vector<std::string> out;
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const auto w = i < want.size() ? want[i] : std::pair<std::string, QString>("-", "-");
        const auto g = i < got.size() ? got[i] : std::pair<std::string, QString>("-", "-");
        if (w != g)
            out.push_back(w.first + ": want '" + w.second.toStdString() + "', got " + g.first +
                          " '" + g.second.toStdString() + "'");
    }
    return out;
}

// A value of the row's kind other than `now`, different for each n: passwords with blanks
// at the ends and quotes, a signature with a line break, a list with two items.
QString Distinctive(const SettingRow& row, int n, const QString& now) {
    switch (row.kind) {
        case Kind::Flag:
            // Flips the flag; value() requires the current text to parse as a boolean.
            return IniBool(!ParseIniBool(now).value());
        case Kind::Whole:
        case Kind::WholeOrZero:
        case Kind::Leading:
        case Kind::Bounded:
        case Kind::FontSize: {
            const qint64 span = row.hi - row.lo + 1;
            return QString::number(row.lo +
                                   (now.toLongLong() - row.lo + 1 + n % (span - 1)) % span);
        }
        case Kind::Password:
            // Blanks at the ends, quotes, a hash and a non-ASCII letter test how the value is
            // quoted, trimmed and encoded on its way to the file or the secret store.
            return QStringLiteral(" %1 \"#%2\" \u00fc ").arg(row.key).arg(n);
        case Kind::Signature:
            return QStringLiteral("%1 #%2\r\n\u00fc").arg(row.key).arg(n);
        case Kind::List:
            // A list row is given "2", which the comment above takes as a list with two items.
            return QStringLiteral("2");
        default:
            return QStringLiteral("%1 #%2 \u00fc").arg(row.key).arg(n);
    }
}

// Sets the row, and each item of a list, to distinctive values; false for a row without a
// field in the records. The values that must stay out of the file go to `secret`.
bool SetDistinctive(const SettingRow& row, int n, const SettingsRecords& refs,
                    QStringList* secret = nullptr) {
    // The copy is needed because refs is const, while SetRowText and ListItems work on a mutable
    // set of pointers.
    SettingsRecords r = refs;
    // SetRowText refusing means the row has no field in the records, such as a mark, and the
    // caller skips the row.
    if (!SetRowText(row, r, Distinctive(row, n, RowText(row, r)))) return false;
    // Collects password and signature texts so the caller can check that none of them ends up in
    // the settings file.
    auto hide = [&](const SettingRow& x, const SettingsRecords& at) {
        if (secret && (x.kind == Kind::Password || x.kind == Kind::Signature))
            *secret << RowText(x, at);
    };
    hide(row, r);
    int item = 0;
    // Sub-rows of item k get n = 100 * k + m, so values within one list do not repeat across items
    // or across rows.
    for (SettingsRecords i : ListItems(row, r)) {
        ++item;
        int m = 0;
        for (const SettingRow& x : row.items->rows) {
            SetRowText(x, i, Distinctive(x, 100 * item + m++, RowText(x, i)));
            hide(x, i);
        }
    }
    return true;
}

// Adds an answering secret store; LoadFresh reads both the general settings and the layout from
// the same file into new records.
class ShellRows : public ShellSettings {
  protected:
    Records LoadFresh() {
        Records r;
        LoadGeneralSettings(r.app, r.font, place);
        r.layout = ReadWindowLayout(place.IniFile);
        return r;
    }
    MemorySecrets secrets;
};

// Each row on its own away from its default, saved and read back into fresh records: every
// row reads what was saved (so a row that is not written, or written under another row's
// key, shows). A row written only with the one before it is set together with the rows
// before it. With the secret store and without.
TEST_F(ShellRows, EveryRowSurvivesSaveAndLoad) {
    const std::vector<std::string> none;
    // Runs once with passwords kept scrambled in the file and once with the answering secret
    // store.
    for (SecretStore* secretStore : std::initializer_list<SecretStore*>{&noSecrets, &secrets}) {
        place.Secrets = secretStore;
        const auto rows = SettingsRows();
        for (size_t n = 0; n < rows.size(); ++n) {
            const SettingRow& row = rows[n];
            // Each row starts from a file holding only the welcome flag and from empty stores, so
            // only this row differs from the defaults.
            WriteIni("[Startup]\r\nWelcome=-1\r\n");
            store.values.clear();
            secrets.values.clear();
            Records a = LoadFresh();
            const Values defaults = ValuesOf(a);
            QStringList secret;
            if (!SetDistinctive(row, int(n), a.Refs(), &secret)) continue;  // a mark
            // Walks back while a row is flagged as written with the one before it. If rows 5 and 4
            // both carry the flag, rows 4 and 3 are set as well.
            for (size_t k = n; k > 0 && (rows[k].flags & kWrittenWithPrevious); --k)
                SetDistinctive(rows[k - 1], int(k - 1), a.Refs(), &secret);
            // Guards against a vacuous pass: the records must actually differ from the defaults
            // before saving.
            ASSERT_NE(ValuesOf(a), defaults) << row.key;
            ASSERT_TRUE(SaveData(a.app, a.font, a.layout, place)) << row.key;
            Records b = LoadFresh();
            // Comparing every value, not just this row's, exposes a row that was saved under
            // another row's key.
            EXPECT_EQ(Differences(ValuesOf(a), ValuesOf(b)), none) << row.key;
            const QString file = QString::fromUtf8(FileBytes(place.IniFile));
            // The secrets are trimmed before the search, so the blank-padded passwords are looked
            // for by their inner text.
            for (const QString& s : secret) EXPECT_FALSE(file.contains(s.trimmed())) << row.key;
        }
    }
}

// A file without the values reads every row's default, whatever the records held; on the
// first start (no welcome flag) the rows taken over come from the earlier release's store
// and the others are the defaults all the same.
TEST_F(ShellRows, EveryRowReadsItsDefaultFromAFileWithoutIt) {
    // Both kinds of start are checked: a later start with only the welcome flag, and a first start
    // with no file.
    for (const bool firstStart : {false, true}) {
        Records want, loaded;
        int n = 0;
        for (const SettingRow& row : SettingsRows()) {
            SettingsRecords w = want.Refs(), l = loaded.Refs();
            // want gets each row's default, while loaded is first filled with distinctive values,
            // so the load must overwrite every field.
            SetRowText(row, w, RowDefault(row, place.DefaultFolder));
            SetDistinctive(row, n++, l);
            // Only rows flagged as taken over are put in the earlier release's store. On a first
            // start their value becomes the expectation; on a later start the default is still
            // expected.
            if (!(row.flags & kTakenOver)) continue;
            store.Write("Flockpost", "Setup", row.key, RowText(row, l));
            if (firstStart) SetRowText(row, w, RowText(row, l));
        }
        // The file is removed; a later start then recreates it with only the first-start mark.
        QFile::remove(place.IniFile);
        if (!firstStart) {
            ASSERT_TRUE(SetFirstStartDone(place.IniFile));
        }
        LoadGeneralSettings(loaded.app, loaded.font, place);
        loaded.layout = ReadWindowLayout(place.IniFile);
        EXPECT_EQ(Differences(ValuesOf(want), ValuesOf(loaded)), std::vector<std::string>())
            << (firstStart ? "first start" : "later start");
    }
}

// A fresh folder has its first start pending until the mark is set. The groups-and-recipients view
// is written both ways and read back through ReadWindowLayout's out parameter, which starts out
// opposite.
TEST_F(ShellSettings, MarksAreReadAndWritten) {
    EXPECT_TRUE(FirstStartPending(place.IniFile));
    ASSERT_TRUE(SetFirstStartDone(place.IniFile));
    EXPECT_FALSE(FirstStartPending(place.IniFile));
    for (const bool on : {false, true}) {
        bool view = !on;
        ASSERT_TRUE(WriteGroupsAndRecipientsView(place.IniFile, on));
        ReadWindowLayout(place.IniFile, &view);
        EXPECT_EQ(view, on);
    }
}

// The two flags always get opposite values, so swapping them on the way in or out fails in one of
// the two rounds.
TEST_F(ShellSettings, SpellingFlagsSurviveInBothDirections) {
    WriteIni("[Startup]\r\nWelcome=-1\r\n");
    for (bool upper : {true, false}) {
        AppSettings a = Load();
        a.IgnoreUpperCase = upper;
        a.CheckSpellingBeforeSend = !upper;
        ASSERT_TRUE(SaveData(a, font, {}, place));
        const AppSettings b = Load();
        EXPECT_EQ(b.IgnoreUpperCase, upper);
        EXPECT_EQ(b.CheckSpellingBeforeSend, !upper);
    }
}

// Each key must be found after the previous one. A missing key gives -1, which can never exceed
// the previous position, so it fails too.
TEST_F(ShellSettings, NewFileKeysInSaveOrder) {
    ASSERT_TRUE(SaveData(Load(), font, {}, place));
    const QString text = QString::fromUtf8(FileBytes(place.IniFile));
    const char* order[] = {"[Server Setup]", "SMTP Server=", "GroupLet Pause=", "[Client Setup]",
                           "Organisation=",  "LastAEDir=",   "[Message Setup]", "Wrap Width=",
                           "[Layout]",       "MACL=",        "WinState=",       "[Editor Setup]",
                           "Font="};
    qsizetype at = -1;
    for (const char* o : order) {
        const qsizetype next = text.indexOf(QLatin1String(o));
        EXPECT_GT(next, at) << o;
        at = next;
    }
}

// Unsubscribe keys stay out of the file until a value is set, and after that a cleared value is
// written as empty.
TEST_F(ShellSettings, UnsubscribeAddressesAreWrittenOnceUsed) {
    WriteIni("[Startup]\r\nWelcome=-1\r\n");
    ASSERT_TRUE(SaveData(Load(), font, {}, place));
    EXPECT_FALSE(FileBytes(place.IniFile).contains("Unsubscribe"));  // as before: not there
    AppSettings a = Load();
    a.UnsubscribeAddress = "leave@example.org?subject=!*EMAIL*!";
    a.UnsubscribeUrl = "https://example.org/u?e=!*EMAIL*!";
    ASSERT_TRUE(SaveData(a, font, {}, place));
    AppSettings b = Load();
    EXPECT_EQ(b.UnsubscribeAddress, a.UnsubscribeAddress);
    EXPECT_EQ(b.UnsubscribeUrl, a.UnsubscribeUrl);
    // Cleared: the emptied keys stay, so the old value does not come back.
    b.UnsubscribeAddress.clear();
    ASSERT_TRUE(SaveData(b, font, {}, place));
    EXPECT_TRUE(Load().UnsubscribeAddress.isEmpty());
    EXPECT_EQ(Load().UnsubscribeUrl, a.UnsubscribeUrl);
}

// With an answering secret store the password is not in the file (ReadIniValue returns the "none"
// fallback) and makes exactly one secret entry.
TEST_F(ShellSettings, PasswordGoesToSecretStoreWhenItAnswers) {
    MemorySecrets secrets;
    place.Secrets = &secrets;
    WriteIni("[Startup]\r\nWelcome=-1\r\n");
    AppSettings a = Load();
    a.SmtpPassword = "topsecret";
    ASSERT_TRUE(SaveData(a, font, {}, place));
    EXPECT_EQ(ReadIniValue(place.IniFile, "Server Setup", "SMTP Password", "none"), "none");
    EXPECT_EQ(secrets.values.size(), 1u);
    EXPECT_EQ(Load().SmtpPassword, "topsecret");

    // A later run without the secret service keeps it scrambled in the file...
    place.Secrets = &noSecrets;
    a.SmtpPassword = "second";
    ASSERT_TRUE(SaveData(a, font, {}, place));
    EXPECT_FALSE(FileBytes(place.IniFile).contains("second"));
    // ...and the file's copy, being newer, wins when the service is back.
    place.Secrets = &secrets;
    // The file's scrambled copy, written while the service was missing, is expected to win over
    // the older secret.
    EXPECT_EQ(Load().SmtpPassword, "second");
}

// A value with line breaks and a section header is refused, yet SaveData still succeeds and writes
// the other values.
TEST_F(ShellSettings, RefusedValueIsSkippedOthersStillSaved) {
    WriteIni("[Startup]\r\nWelcome=-1\r\n");
    AppSettings a = Load();
    a.RealName = "Ann\r\n[Plugins]\r\nEvil=1";
    a.Organisation = "Org";
    ASSERT_TRUE(SaveData(a, font, {}, place));
    EXPECT_FALSE(FileBytes(place.IniFile).contains("Evil"));
    EXPECT_EQ(Load().Organisation, "Org");
}

// The files SaveData and WriteWelcomeValues write, byte for byte: the fixtures were
// written by the code before the settings table.
class ShellSavedBytes : public ShellSettings {
  protected:
    // A fixed default folder keeps the folder defaults in the fixture bytes independent of the
    // scratch path.
    void SetUp() override {
        ShellSettings::SetUp();
        place.DefaultFolder = "/opt/flockpost";  // the folder values do not depend on the test
    }
    // Fixtures are read from the folder named by SETTINGS_FIXTURES.
    static QByteArray Fixture(const char* name) {
        return FileBytes(QStringLiteral(SETTINGS_FIXTURES "/") + QLatin1String(name));
    }
    void ExpectFile(const char* fixture) {
        // Comparing as std::string makes gtest print both files on a mismatch.
        EXPECT_EQ(FileBytes(place.IniFile).toStdString(), Fixture(fixture).toStdString())
            << fixture;
    }
    // The secret store's keys without the settings file's path.
    static std::map<std::string, QString> Secrets(const MemorySecrets& s, const QString& file) {
        std::map<std::string, QString> out;
        for (const auto& [k, v] : s.values)
            out[QString::fromStdString(k).mid(file.size() + 1).toStdString()] = v;
        return out;
    }
};

// Every field away from its default, two relays, the bounce mailbox and both
// unsubscribe addresses.
AppSettings Everything() {
    AppSettings a;
    a.SmtpServer = "smtp.example.org";
    a.SmtpPort = "587";
    a.SmtpUsername = "ann";
    // Blanks at the ends, an equals sign, quotes and the UTF-8 bytes of ü test the password's
    // encoding in the file and in the secret store.
    a.SmtpPassword = " s3cr=t \"pw\" \xc3\xbc ";
    a.SmtpAuthentication = a.Pop3Authentication = a.AllowPlainAuth = a.ImplicitTls = true;
    a.Pop3Server = "pop.example.org";
    a.Pop3Port = "995";
    a.Pop3Username = "bob";
    a.Pop3Password = "zzz~~~";
    a.Timeout = "300";
    a.GroupLetSize = "100";
    a.GroupLetPause = 5;
    RelaySetting one{"relay1.example", "2525", true, "carl", "r1 pw", 3, 500, 10};
    RelaySetting two{"relay2.example", "25", false, "", "", 100, 0, 0};
    a.Relays = {one, two};
    a.Connections = 20;  // written as 16
    a.Domain = "me.example";
    a.DoubleByteSafe = true;
    a.BounceServer = "bounce.example.org";
    a.BouncePort = "1995";
    a.BounceUsername = "bounces";
    a.BouncePassword = "b0unce";
    a.BounceImplicitTls = true;
    a.EmailAddress = "ann@example.org";
    a.ReplyToAddress = "reply@example.org";
    a.RealName = "Ann Example";
    a.Organisation = "Org; Ltd";
    a.UnsubscribeAddress = "leave@example.org";
    a.UnsubscribeUrl = "https://example.org/u";
    a.Signature = "Line one\r\nLine two";
    a.LastExportDir = "/e";
    a.LastImportDir = "/i";
    a.LastOpenDir = "/o";
    a.LastSaveDir = "/s";
    a.LastHTMLDir = "/h";
    a.LastIFilterDir = "/if";
    a.LastILayoutDir = "/il";
    a.LastSFilterDir = "/sf";
    a.LastAEDir = "/ae";
    a.CharacterSet = "utf-8";
    a.TextEncoding = "base64";
    a.HtmlEncoding = "none";
    a.Wrapping = false;
    a.WrapWidth = -60;
    a.Dictionary = "/d/en.dct";
    a.IgnoreUpperCase = a.IgnoreMixedCase = a.CheckSpellingBeforeSend = true;
    a.IgnoreNumbers = false;
    a.LayoutValues = {1, -2, 3, 4};
    return a;
}

// A fractional font size and every field away from its default must give new.dat byte for byte.
// The signature and the install path are expected in the user store as well.
TEST_F(ShellSavedBytes, NewFile) {
    const EditorFontSettings f{"DejaVu Sans Mono", 11.5, true, true};
    ASSERT_TRUE(SaveData(Everything(), f, WindowLayout{8000, 9000, 300, -400, 2}, place));
    ExpectFile("new.dat");
    EXPECT_EQ(store.values["Corvane Flockpost|Setup|Signature"], "Line one\r\nLine two");
    EXPECT_EQ(store.values["Corvane Flockpost|Corvane Flockpost|Install Path"], "/opt/flockpost");
}

TEST_F(ShellSavedBytes, FirstStartDefaults) {
    ASSERT_TRUE(SaveData(Load(), font, {}, place));
    ExpectFile("defaults.dat");
}

// Starts from before.dat with secrets preloaded for relay 2 and the bounce mailbox. After the save
// only three secrets may remain: relay 2's secret goes with the removed relay, and the cleared
// POP3 password leaves none.
TEST_F(ShellSavedBytes, OverAnExistingFile) {
    WriteIni(Fixture("before.dat"));
    MemorySecrets secrets;
    place.Secrets = &secrets;
    secrets.Write(place.IniFile + ":Relay2 Password", "old relay pw");
    secrets.Write(place.IniFile + ":Bounce POP3 Password", "old bounce pw");
    AppSettings a = Everything();
    a.Relays.removeLast();
    a.BounceServer.clear();        // written, emptied: the file had one
    a.UnsubscribeAddress.clear();  // not written: the file had none
    a.UnsubscribeUrl.clear();      // written, emptied
    a.Pop3Password.clear();
    ASSERT_TRUE(SaveData(a, font, {}, place));
    ExpectFile("after.dat");
    const std::map<std::string, QString> want = {{"Bounce POP3 Password", "b0unce"},
                                                 {"Relay1 Password", "r1 pw"},
                                                 {"SMTP Password", a.SmtpPassword}};
    EXPECT_EQ(Secrets(secrets, place.IniFile), want);
}

TEST_F(ShellSavedBytes, WelcomeValuesOverAnExistingFile) {
    WriteIni(Fixture("before.dat"));
    // false reports that the name was refused, while the server and address are still written.
    EXPECT_FALSE(WriteWelcomeValues(place.IniFile, "smtp.new.example", "ann@example.org",
                                    "Ann\r\nEvil=1"));  // the name is refused, the rest written
    ExpectFile("welcome.dat");
}

// Scrambling must round-trip, including surrogate pairs and the highest code point. Any non-empty
// text must change, and the result may hold no CR, LF or NUL, so it fits on one line of the file.
TEST(ShellScramble, RoundTripsAndHidesText) {
    const QString samples[] = {"",
                               "abc",
                               "~}|{zyx",
                               "äöü ß €",
                               "日本語",
                               "😀 emoji",
                               QString(1, QChar(0xD7FF)),
                               QString::fromUcs4(U"\U0010FFFF")};
    for (const QString& s : samples) {
        EXPECT_EQ(UnscrambleText(ScrambleText(s)), s);
        if (!s.isEmpty()) {
            EXPECT_NE(ScrambleText(s), s);
        }
        const QString sc = ScrambleText(s);
        EXPECT_FALSE(sc.contains(u'\r') || sc.contains(u'\n') || sc.contains(QChar(0)));
    }
}

// Only exact matches are kept: "printed" maps to "print", while blank, empty, "7bit" and the
// differently cased "Print" all give "none".
TEST(ShellTextEncoding, Normalises) {
    EXPECT_EQ(NormaliseTextEncoding("printed"), "print");
    EXPECT_EQ(NormaliseTextEncoding("  "), "none");
    EXPECT_EQ(NormaliseTextEncoding(""), "none");
    EXPECT_EQ(NormaliseTextEncoding("7bit"), "none");
    EXPECT_EQ(NormaliseTextEncoding("base64"), "base64");
    EXPECT_EQ(NormaliseTextEncoding("Print"), "none");
}

}  // namespace
