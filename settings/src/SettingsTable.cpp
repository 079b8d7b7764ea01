// The settings table and the procedures that read and write "ew.dat" from it.
#include "settings/SettingsTable.h"

#include "core/Helpers.h"
#include "core/IniFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace settings {
namespace {

// Section names of "ew.dat". A row's section is used as given, so the spelling and case here are
// what gets written.
constexpr char kServer[] = "Server Setup";
constexpr char kClient[] = "Client Setup";
constexpr char kMessage[] = "Message Setup";
constexpr char kEditor[] = "Editor Setup";
constexpr char kLayout[] = "Layout";
constexpr char kStartup[] = "Startup";

// The per-user store: this release's application, the earlier release's, and the section
// both keep their settings in.
constexpr char kAppNow[] = "Corvane Flockpost";
// The earlier release's application name in the per-user store; TakeOver reads from it and nothing
// writes to it.
constexpr char kAppEarlier[] = "Flockpost";
constexpr char kStoreSetup[] = "Setup";

// Bounds for rows whose field takes any 32-bit value.
constexpr qint64 kMin32 = std::numeric_limits<qint32>::min();
constexpr qint64 kMax32 = std::numeric_limits<qint32>::max();

// The values the two marks are written with.
constexpr char kMarkOn[] = "-1";
// The Welcome mark reads as this while the first start is pending, so a file without the key
// counts as a first start.
constexpr char kMarkOff[] = "0";

// Repair for the SMTP port: an empty text, such as the earlier release's store may hold, reads as
// the default "25".
QString EmptyIsDefault(const QString& text, const QString& def) {
    return text.isEmpty() ? def : text;
}
// Ignores the default: every text goes through NormaliseTextEncoding, so the earlier release's
// default "7bit" ends as "none".
QString TextEncodingRepair(const QString& text, const QString&) {
    return NormaliseTextEncoding(text);
}
// The HTML choices have no quoted-printable, so a stored "print" becomes "base64"; every other
// text passes unchanged.
QString HtmlEncodingRepair(const QString& text, const QString&) {
    return text == u"print" ? QStringLiteral("base64") : text;
}

// The first start is pending while this reads as its default.
constexpr SettingRow kWelcome{kStartup, "Welcome", kMarkOff, Kind::Mark};
// Whether the main window shows groups and recipients together; written at shut-down.
constexpr SettingRow kGroupsView{kLayout, "GRView", kMarkOn, Kind::Mark};

// One server of the relay pool.
constexpr SettingRow kRelayRows[] = {
    {kServer, "Host", "", Kind::Trimmed, &RelaySetting::Host, kRequired},
    {kServer, "Port", "25", Kind::Trimmed, &RelaySetting::Port},
    {kServer, "Implicit TLS", "0", Kind::Flag, &RelaySetting::ImplicitTls},
    {kServer, "Username", "", Kind::Text, &RelaySetting::Username},
    {kServer, "Password", "", Kind::Password, &RelaySetting::Password},
    {kServer, "Weight", "1", Kind::Bounded, &RelaySetting::Weight, 0, 1, 100},
    {kServer, "Per Hour", "0", Kind::Bounded, &RelaySetting::PerHour, 0, 0, 1000000},
    {kServer, "Per Connection", "0", Kind::Bounded, &RelaySetting::PerConnection, 0, 0, 100000},
};
// Item rows of the relay list: the Host row of item 2 is the key "Relay2 Host" in "Server Setup".
constexpr ItemRows kRelays{"Relay", kRelayRows};

// kWelcome comes first, so a new file begins with the mark. Rows reach a field only when the
// caller passes that field's record, which lets one table serve the general settings, the editor
// font and the window layout separately. The Install Path row has the application name as its
// section because it goes to the per-user store, not to the file.
constexpr SettingRow kRows[] = {
    kWelcome,
    // The mail server.
    {kServer, "SMTP Server", "", Kind::Text, &AppSettings::SmtpServer, kTakenOver},
    {kServer, "SMTP Port", "25", Kind::Text, &AppSettings::SmtpPort, kTakenOver, 0, 0, nullptr,
     EmptyIsDefault},
    {kServer, "SMTP Username", "", Kind::Text, &AppSettings::SmtpUsername},
    {kServer, "SMTP Password", "", Kind::Password, &AppSettings::SmtpPassword},
    {kServer, "POP3 Server", "", Kind::Text, &AppSettings::Pop3Server},
    {kServer, "POP3 Port", "110", Kind::Text, &AppSettings::Pop3Port},
    {kServer, "POP3 Username", "", Kind::Text, &AppSettings::Pop3Username},
    {kServer, "POP3 Password", "", Kind::Password, &AppSettings::Pop3Password},
    {kServer, "SMTP Authentication", "0", Kind::Flag, &AppSettings::SmtpAuthentication},
    {kServer, "POP3 Authentication", "0", Kind::Flag, &AppSettings::Pop3Authentication},
    {kServer, "Allow Plain Authentication", "0", Kind::Flag, &AppSettings::AllowPlainAuth},
    {kServer, "SMTP Implicit TLS", "0", Kind::Flag, &AppSettings::ImplicitTls},
    {kServer, "Bounce POP3 Server", "", Kind::Text, &AppSettings::BounceServer, kWrittenOnceSet},
    {kServer, "Bounce POP3 Port", "110", Kind::Text, &AppSettings::BouncePort,
     kWrittenWithPrevious},
    {kServer, "Bounce POP3 Username", "", Kind::Text, &AppSettings::BounceUsername,
     kWrittenWithPrevious},
    {kServer, "Bounce POP3 Password", "", Kind::Password, &AppSettings::BouncePassword,
     kWrittenWithPrevious},
    {kServer, "Bounce POP3 Implicit TLS", "0", Kind::Flag, &AppSettings::BounceImplicitTls,
     kWrittenWithPrevious},
    {kServer, "Timeout", "120", Kind::Text, &AppSettings::Timeout, kTakenOver},
    {kServer, "GroupLet Size", "25", Kind::Text, &AppSettings::GroupLetSize, kTakenOver},
    {kServer, "GroupLet Pause", "0", Kind::Leading, &AppSettings::GroupLetPause, 0, kMin32, kMax32},
    {kServer, "Relay Count", "0", Kind::List, &AppSettings::Relays, 0, 0, 32, nullptr, nullptr,
     &kRelays},
    {kServer, "Connections", "1", Kind::Bounded, &AppSettings::Connections, kWrittenInRange, 1, 16},
    {kServer, "Domain", "localhost", Kind::Trimmed, &AppSettings::Domain},
    {kServer, "DBSafe Delete", "0", Kind::Flag, &AppSettings::DoubleByteSafe},
    // The sender.
    {kClient, "Email Address", "", Kind::Text, &AppSettings::EmailAddress, kTakenOver},
    {kClient, "Reply To Address", "", Kind::Text, &AppSettings::ReplyToAddress, kTakenOver},
    {kClient, "Real Name", "", Kind::Text, &AppSettings::RealName, kTakenOver},
    {kClient, "Organisation", "", Kind::Text, &AppSettings::Organisation, kTakenOver},
    {kClient, "Unsubscribe Address", "", Kind::Text, &AppSettings::UnsubscribeAddress,
     kWrittenOnceSet},
    {kClient, "Unsubscribe URL", "", Kind::Text, &AppSettings::UnsubscribeUrl, kWrittenOnceSet},
    {kClient, "Signature", "", Kind::Signature, &AppSettings::Signature, kTakenOver},
    {kClient, "LastExportDir", "", Kind::Folder, &AppSettings::LastExportDir},
    {kClient, "LastImportDir", "", Kind::Folder, &AppSettings::LastImportDir},
    {kClient, "LastOpenDir", "", Kind::Folder, &AppSettings::LastOpenDir},
    {kClient, "LastSaveDir", "", Kind::Folder, &AppSettings::LastSaveDir},
    {kClient, "LastHTMLDir", "", Kind::Folder, &AppSettings::LastHTMLDir},
    {kClient, "LastIFilterDir", "", Kind::Folder, &AppSettings::LastIFilterDir},
    {kClient, "LastILayoutDir", "", Kind::Folder, &AppSettings::LastILayoutDir},
    {kClient, "LastSFilterDir", "", Kind::Folder, &AppSettings::LastSFilterDir},
    {kClient, "LastAEDir", "", Kind::Folder, &AppSettings::LastAEDir},
    // Messages.
    {kMessage, "Character Set", "iso-8859-1", Kind::Text, &AppSettings::CharacterSet, kTakenOver},
    {kMessage, "Encoding", "print", Kind::Text, &AppSettings::TextEncoding, kTakenOver, 0, 0,
     "7bit", TextEncodingRepair},
    {kMessage, "HTML Encoding", "base64", Kind::Text, &AppSettings::HtmlEncoding, 0, 0, 0, nullptr,
     HtmlEncodingRepair},
    {kMessage, "Wrapping", "-1", Kind::Flag, &AppSettings::Wrapping, kTakenOver},
    {kMessage, "Wrap Width", "76", Kind::Whole, &AppSettings::WrapWidth, kTakenOver, -32768, 32767},
    {kAppNow, "Install Path", "", Kind::ProgramFolder},
    // The main window.
    {kLayout, "MACL", "0", Kind::Whole, &LayoutNumbers::MACL, 0, kMin32, kMax32},
    {kLayout, "MACN", "0", Kind::Whole, &LayoutNumbers::MACN, 0, kMin32, kMax32},
    {kLayout, "SACL", "0", Kind::Whole, &LayoutNumbers::SACL, 0, kMin32, kMax32},
    {kLayout, "SACN", "0", Kind::Whole, &LayoutNumbers::SACN, 0, kMin32, kMax32},
    {kLayout, "Width", "7250", Kind::WholeOrZero, &WindowLayout::Width, 0, kMin32, kMax32},
    {kLayout, "Height", "7630", Kind::WholeOrZero, &WindowLayout::Height, 0, kMin32, kMax32},
    {kLayout, "top", "0", Kind::WholeOrZero, &WindowLayout::Top, 0, kMin32, kMax32},
    {kLayout, "Left", "0", Kind::WholeOrZero, &WindowLayout::Left, 0, kMin32, kMax32},
    {kLayout, "WinState", "1", Kind::WholeOrZero, &WindowLayout::WinState, 0, kMin32, kMax32},
    kGroupsView,
    // The message editor: its font, then spelling.
    {kEditor, "Font", "Courier New", Kind::Text, &EditorFontSettings::Name},
    {kEditor, "Size", "8", Kind::FontSize, &EditorFontSettings::Size, 0, 7, 72},
    {kEditor, "Bold", "False", Kind::Flag, &EditorFontSettings::Bold},
    {kEditor, "Italic", "False", Kind::Flag, &EditorFontSettings::Italic},
    {kEditor, "Dictionary_v6", "", Kind::Text, &AppSettings::Dictionary, kTakenOver},
    {kEditor, "Ignore Upper Case", "0", Kind::Flag, &AppSettings::IgnoreUpperCase, kTakenOver},
    {kEditor, "Ignore Mixed Case", "0", Kind::Flag, &AppSettings::IgnoreMixedCase, kTakenOver},
    {kEditor, "Ignore Numbers", "-1", Kind::Flag, &AppSettings::IgnoreNumbers, kTakenOver},
    {kEditor, "Check Spelling Before Send", "0", Kind::Flag, &AppSettings::CheckSpellingBeforeSend},
};

// ---- Numbers.

std::optional<qint64> ParseWhole(const QString& text, qint64 lo, qint64 hi) {
    // Takes the whole text only, with blanks at the ends allowed: "12" reads, while "12 px" and
    // "1e3" do not. A number outside lo..hi gives nothing.
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < lo || v > hi) return std::nullopt;
    return v;
}

// The whole number at the start of the text ("5 Seconds" -> 5, "abc" -> 0); nothing when
// it does not fit 32 bits.
std::optional<qint32> LeadingNumber(const QString& text) {
    // Accepts an optional sign, then ASCII digits; other digits that isDigit accepts stop the
    // scan. "-" alone or no digits reads as 0, while "99999999999 s" gives nothing.
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) ++i;
    const QString head = t.left(i);
    if (head.isEmpty() || head == u"-" || head == u"+") return 0;
    const auto v = ParseWhole(head, kMin32, kMax32);
    if (!v) return std::nullopt;
    return static_cast<qint32>(*v);
}

// A text too big for 32 bits falls back to lo before clamping. For Weight (1..100), "250" gives
// 100, and "x" reads 0 and becomes 1.
qint64 BoundedNumber(const SettingRow& row, const QString& text) {
    return std::clamp<qint64>(LeadingNumber(text).value_or(row.lo), row.lo, row.hi);
}

// ---- Fields.

// A field of the records, by its type.
using FieldRef =
    std::variant<std::monostate, QString*, bool*, qint16*, qint32*, double*, QList<RelaySetting>*>;

// Gives the class of a pointer to member, so RecordIn can pick the record that a row's field
// belongs to.
template <class M>
struct MemberOf;
template <class T, class C>
struct MemberOf<T C::*> {
    using Class = C;
};

// LayoutNumbers has no pointer of its own: it is the LayoutValues member of AppSettings, so those
// rows are filled whenever the AppSettings record is passed.
template <class C>
C* RecordIn(const SettingsRecords& r) {
    if constexpr (std::is_same_v<C, AppSettings>) return r.app;
    if constexpr (std::is_same_v<C, LayoutNumbers>) return r.app ? &r.app->LayoutValues : nullptr;
    if constexpr (std::is_same_v<C, EditorFontSettings>) return r.font;
    if constexpr (std::is_same_v<C, WindowLayout>) return r.layout;
    if constexpr (std::is_same_v<C, RelaySetting>) return r.relay;
}

// Returns the field as a typed pointer into the records. It returns monostate when the row has no
// field (marks, the program folder) or its record is null. Every read and write goes through here,
// which is how passing only {.font} limits the work to the font rows.
FieldRef Resolve(const SettingRow& row, const SettingsRecords& r) {
    return std::visit(
        [&](auto member) -> FieldRef {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, std::monostate>) {
                return {};
            } else {
                auto* record = RecordIn<typename MemberOf<M>::Class>(r);
                if (!record) return {};
                return &(record->*member);
            }
        },
        row.field);
}

bool Held(const FieldRef& f) {
    return !std::holds_alternative<std::monostate>(f);
}

// Narrows without a check: Apply passes only values already kept within the row's lo..hi. Fields
// of other types are left untouched.
void SetNumber(const FieldRef& f, qint64 v) {
    if (auto* p = std::get_if<qint16*>(&f)) **p = static_cast<qint16>(v);
    if (auto* p = std::get_if<qint32*>(&f)) **p = static_cast<qint32>(v);
}

std::optional<qint64> NumberIn(const FieldRef& f) {
    if (auto* p = std::get_if<qint16*>(&f)) return **p;
    if (auto* p = std::get_if<qint32*>(&f)) return **p;
    return std::nullopt;
}

// Reads `text` into the field by the row's kind.
void Apply(const SettingRow& row, const FieldRef& f, QString text) {
    const QString def = QLatin1String(row.def);
    if (row.repair) text = row.repair(text, def);
    switch (row.kind) {
        case Kind::Trimmed:
            text = text.trimmed();
            [[fallthrough]];
        case Kind::Text:
        case Kind::Folder:
        case Kind::Password:
        case Kind::Signature:
            if (auto* p = std::get_if<QString*>(&f)) **p = text;
            return;
        // Unreadable text such as "yes" leaves the flag unchanged.
        case Kind::Flag:
            if (auto* p = std::get_if<bool*>(&f))
                if (auto b = ParseIniBool(text)) **p = *b;
            return;
        case Kind::Whole:
            if (auto v = ParseWhole(text, row.lo, row.hi)) SetNumber(f, *v);
            return;
        case Kind::WholeOrZero:
            SetNumber(f, ParseWhole(text, row.lo, row.hi).value_or(0));
            return;
        case Kind::Leading:
            if (auto v = LeadingNumber(text); v && *v >= row.lo && *v <= row.hi) SetNumber(f, *v);
            return;
        case Kind::Bounded:
            SetNumber(f, BoundedNumber(row, text));
            return;
        // Rounded to the nearest whole number, so "10.6" reads 11. "100" or "abc" falls back to
        // the default 8, since the range is 7..72.
        case Kind::FontSize:
            if (auto* p = std::get_if<double*>(&f)) {
                bool ok = false;
                const double raw = text.toDouble(&ok);
                const double fallback = def.toDouble();
                const double size = ok && std::isfinite(raw) ? std::nearbyint(raw) : fallback;
                **p = (size < row.lo || size > row.hi) ? fallback : size;
            }
            return;
        // The list gets that many items, with the count clamped to 0..32, so "40" gives 32.
        // Existing items within the new size are kept.
        case Kind::List:
            if (auto* p = std::get_if<QList<RelaySetting>*>(&f))
                (*p)->resize(BoundedNumber(row, text));
            return;
        case Kind::ProgramFolder:
        case Kind::Mark:
            return;
    }
}

// The field's value as the file holds it.
QString Text(const FieldRef& f) {
    if (auto* p = std::get_if<QString*>(&f)) return **p;
    if (auto* p = std::get_if<bool*>(&f)) return IniBool(**p);
    if (auto* p = std::get_if<double*>(&f)) return QString::number(**p);
    if (auto* p = std::get_if<QList<RelaySetting>*>(&f)) return QString::number((*p)->size());
    if (auto v = NumberIn(f)) return QString::number(*v);
    return QString();
}

// ---- Passwords.

// The secret-store key of one password: the settings file and the key, so two program
// folders keep separate passwords.
QString SecretKey(const SettingsPlace& place, const QString& key) {
    return place.IniFile + QLatin1Char(':') + key;
}

bool SecretsUp(const SettingsPlace& place) {
    return place.Secrets && place.Secrets->Available();
}

// The file's copy wins: a non-empty value there is unscrambled, and the secret store is not asked.
// Only an empty file value sends the read to the secret store, and any failure there gives an
// empty password.
QString LoadPassword(const core::IniDocument& ini, const SettingsPlace& place,
                     const QString& section, const QString& key) {
    const QString stored = ini.Value(section, key, QString());
    if (!stored.isEmpty()) return UnscrambleText(stored);
    if (SecretsUp(place)) {
        if (auto secret = place.Secrets->Read(SecretKey(place, key))) return *secret;
    }
    return QString();
}

// The text that goes into the file for a password: empty when the secret store took it,
// otherwise the scrambled text in quotes (so blanks at its ends survive the read).
QString PasswordForFile(const SettingsPlace& place, const QString& key, const QString& clear) {
    if (clear.isEmpty()) {
        if (SecretsUp(place)) place.Secrets->Remove(SecretKey(place, key));
        return QString();
    }
    if (SecretsUp(place) && place.Secrets->Write(SecretKey(place, key), clear)) return QString();
    return QLatin1Char('"') + ScrambleText(clear) + QLatin1Char('"');
}

// ---- Reading and writing rows.

QString ItemKey(const ItemRows& items, int n, const SettingRow& row) {
    return QLatin1String(items.prefix) + QString::number(n) + QLatin1Char(' ') +
           QLatin1String(row.key);
}

void ReadRows(std::span<const SettingRow> rows, const core::IniDocument& ini,
              const SettingsRecords& records, const SettingsPlace& place,
              const ItemRows* items = nullptr, int item = 0);

// The count is read from the file and clamped to 0..32, and each item is read into a fresh record.
// An item whose Host (the kRequired row) reads empty is dropped, so the list can be shorter than
// the stored count.
void ReadList(const SettingRow& row, QList<RelaySetting>& list, const core::IniDocument& ini,
              const SettingsPlace& place) {
    list.clear();
    const qint64 count = BoundedNumber(row, ini.Value(row.section, row.key, row.def));
    for (int n = 1; n <= count; ++n) {
        RelaySetting item;
        const SettingsRecords records{.relay = &item};
        ReadRows(row.items->rows, ini, records, place, row.items, n);
        const bool complete = std::ranges::all_of(row.items->rows, [&](const SettingRow& r) {
            return !(r.flags & kRequired) || !RowText(r, records).isEmpty();
        });
        if (complete) list << item;
    }
}

// Rows whose field is not held are skipped, so the marks and the program-folder row are never read
// here. `items` and `item` switch the keys to the numbered item keys.
void ReadRows(std::span<const SettingRow> rows, const core::IniDocument& ini,
              const SettingsRecords& records, const SettingsPlace& place, const ItemRows* items,
              int item) {
    for (const SettingRow& row : rows) {
        const FieldRef f = Resolve(row, records);
        if (!Held(f)) continue;
        const QString section = QLatin1String(row.section);
        const QString key = items ? ItemKey(*items, item, row) : QLatin1String(row.key);
        switch (row.kind) {
            case Kind::Password:
                Apply(row, f, LoadPassword(ini, place, section, key));
                break;
            case Kind::Signature: {
                // The per-user store first, then the file of an earlier release.
                QString sig = place.UserStore
                                  ? place.UserStore->Read(kAppNow, kStoreSetup, key, QString())
                                  : QString();
                // An empty per-user value counts as missing, and the file's copy is used instead.
                if (sig.isEmpty()) sig = ini.Value(section, key, QString());
                // Each pass replaces the first "$-$", so "Regards$-$Team" becomes "Regards", CR
                // LF, "Team".
                while (sig.contains(QStringLiteral("$-$")))
                    core::ReplaceFirst(sig, QStringLiteral("$-$"), QStringLiteral("\r\n"));
                Apply(row, f, sig);
                break;
            }
            case Kind::List:
                ReadList(row, *std::get<QList<RelaySetting>*>(f), ini, place);
                break;
            default:
                Apply(row, f, ini.Value(section, key, RowDefault(row, place.DefaultFolder)));
        }
    }
}

void WriteRows(std::span<const SettingRow> rows, core::IniDocument& ini,
               const SettingsRecords& records, const SettingsPlace& place,
               const ItemRows* items = nullptr, int item = 0);

// The old count is read unclamped so that every item a previous save wrote gets cleared. Going
// from 3 relays to 1 writes item 1 from a copy, because WriteRows needs a mutable record. It then
// empties every key of items 2 and 3 and removes their passwords from the secret store.
void WriteList(const SettingRow& row, const QList<RelaySetting>& list, core::IniDocument& ini,
               const SettingsPlace& place) {
    const QString section = QLatin1String(row.section);
    // Earlier items beyond the new count are emptied, their passwords removed.
    const int before = LeadingNumber(ini.Value(section, row.key, row.def)).value_or(0);
    ini.SetValue(section, row.key, QString::number(list.size()));
    for (int n = 1; n <= std::max<int>(before, list.size()); ++n) {
        if (n <= list.size()) {
            RelaySetting copy = list[n - 1];
            WriteRows(row.items->rows, ini, {.relay = &copy}, place, row.items, n);
            continue;
        }
        for (const SettingRow& r : row.items->rows) {
            const QString key = ItemKey(*row.items, n, r);
            if (r.kind == Kind::Password) PasswordForFile(place, key, QString());
            ini.SetValue(QLatin1String(r.section), key, QString());
        }
    }
}

// A value the file cannot hold (a line break) is skipped; the others are still written.
void WriteRows(std::span<const SettingRow> rows, core::IniDocument& ini,
               const SettingsRecords& records, const SettingsPlace& place, const ItemRows* items,
               int item) {
    bool previousWritten = true;
    for (const SettingRow& row : rows) {
        const QString section = QLatin1String(row.section);
        const QString key = items ? ItemKey(*items, item, row) : QLatin1String(row.key);
        if (row.kind == Kind::ProgramFolder) {
            // Runs on every save whatever records are passed, with the app name as both
            // application and section.
            if (place.UserStore) place.UserStore->Write(kAppNow, section, key, place.DefaultFolder);
            continue;
        }
        const FieldRef f = Resolve(row, records);
        if (!Held(f)) continue;
        QString text = Text(f);
        // Only the written text is clamped, not the record, so 40 connections are written as "16".
        if (auto v = NumberIn(f); v && (row.flags & kWrittenInRange))
            text = QString::number(std::clamp(*v, row.lo, row.hi));
        bool write = true;
        if (row.flags & kWrittenOnceSet)
            write = !text.isEmpty() || !ini.Value(section, key, QString()).isEmpty();
        if (row.flags & kWrittenWithPrevious) write = previousWritten;
        previousWritten = write;
        if (!write) continue;
        switch (row.kind) {
            case Kind::Password:
                ini.SetValue(section, key, PasswordForFile(place, key, text));
                break;
            case Kind::Signature:
                // The signature goes only to the per-user store; the file's key is left as it was.
                if (place.UserStore) place.UserStore->Write(kAppNow, kStoreSetup, key, text);
                break;
            case Kind::List:
                WriteList(row, *std::get<QList<RelaySetting>*>(f), ini, place);
                break;
            default:
                ini.SetValue(section, key, text);
        }
    }
}

// Every row with a field in `records` gets its default.
void SetDefaults(const SettingsRecords& records, const QString& folder) {
    for (const SettingRow& row : kRows)
        if (const FieldRef f = Resolve(row, records); Held(f))
            Apply(row, f, RowDefault(row, folder));
}

// The rows the earlier release kept, from its per-user store.
void TakeOver(const SettingsRecords& records, const UserSettingsStore* store) {
    for (const SettingRow& row : kRows) {
        const FieldRef f = Resolve(row, records);
        if (!(row.flags & kTakenOver) || !Held(f)) continue;
        const QString def = QLatin1String(row.earlierDef ? row.earlierDef : row.def);
        Apply(row, f, store ? store->Read(kAppEarlier, kStoreSetup, row.key, def) : def);
    }
}

QString MarkValue(const core::IniDocument& ini, const SettingRow& mark) {
    return ini.Value(mark.section, mark.key, mark.def);
}

// Writes "-1" for on and "0" for off through WriteIniValue on the file itself.
bool WriteMark(const QString& iniFile, const SettingRow& mark, bool on) {
    return core::WriteIniValue(iniFile, mark.section, mark.key,
                               QLatin1String(on ? kMarkOn : kMarkOff));
}

// Pending exactly while the mark reads "0", including when the key is missing; "-1" or any other
// text counts as done.
bool FirstStartPending(const core::IniDocument& ini) {
    return MarkValue(ini, kWelcome) == QLatin1String(kWelcome.def);
}

}  // namespace

std::span<const SettingRow> SettingsRows() {
    return kRows;
}

// Searches the main rows, then the relay item rows. Equality needs the same variant alternative
// and the same member pointer.
const SettingRow* RowOf(const Field& field) {
    for (const SettingRow& row : kRows)
        if (row.field == field) return &row;
    for (const SettingRow& row : kRelayRows)
        if (row.field == field) return &row;
    return nullptr;
}

QString RowDefault(const SettingRow& row, const QString& programFolder) {
    return row.kind == Kind::Folder ? programFolder : QLatin1String(row.def);
}

QString RowText(const SettingRow& row, const SettingsRecords& records) {
    return Text(Resolve(row, records));
}

// Goes through Apply, so the row's repair and reading rules hold: setting Connections' text to
// "99" stores 16.
bool SetRowText(const SettingRow& row, SettingsRecords& records, const QString& text) {
    const FieldRef f = Resolve(row, records);
    if (!Held(f)) return false;
    Apply(row, f, text);
    return true;
}

// Each entry points into the list's storage, so the entries hold only until the list is resized or
// destroyed.
std::vector<SettingsRecords> ListItems(const SettingRow& row, const SettingsRecords& records) {
    std::vector<SettingsRecords> items;
    const FieldRef f = Resolve(row, records);
    if (auto* list = std::get_if<QList<RelaySetting>*>(&f))
        for (RelaySetting& item : **list) items.push_back({.relay = &item});
    return items;
}

// Only the file is asked, so a password held by the secret store, whose file value is empty,
// counts as not stored.
bool StoredInFile(const QString& iniFile, const Field& field) {
    const SettingRow* row = RowOf(field);
    return row && !core::ReadIniValue(iniFile, row->section, row->key, QString()).isEmpty();
}

// The text is written as given, with no scrambling, clamping or formatting by the row's kind.
bool WriteStoredText(const QString& iniFile, const Field& field, const QString& text) {
    const SettingRow* row = RowOf(field);
    return row && core::WriteIniValue(iniFile, row->section, row->key, text);
}

// The font rows are read before the first-start check, so the font always comes from the file or
// the row defaults. The mark is not changed here; until SetFirstStartDone or WriteWelcomeValues
// writes it, every load takes over again.
void LoadGeneralSettings(AppSettings& s, EditorFontSettings& font, const SettingsPlace& place) {
    const core::IniDocument ini(place.IniFile);
    // The editor font, always from the file.
    ReadRows(kRows, ini, {.font = &font}, place);
    const SettingsRecords records{.app = &s};
    if (FirstStartPending(ini)) {
        // First start: take over an earlier release's settings. The fields not taken over
        // get their defaults, so the first session has a usable domain, ports and encodings.
        s = AppSettings();
        SetDefaults(records, place.DefaultFolder);
        TakeOver(records, place.UserStore);
    } else {
        // Also fills the LayoutValues numbers, which live inside the AppSettings record.
        ReadRows(kRows, ini, records, place);
    }
}

// Works on copies because the records hold mutable pointers. The secret-store and per-user-store
// writes happen as rows are written, before the file is saved. Only the file save decides the
// result.
bool SaveData(const AppSettings& s, const EditorFontSettings& font, const WindowLayout& layout,
              const SettingsPlace& place) {
    core::IniDocument ini(place.IniFile);
    AppSettings app = s;
    EditorFontSettings editorFont = font;
    WindowLayout window = layout;
    WriteRows(kRows, ini, {.app = &app, .font = &editorFont, .layout = &window}, place);
    return ini.Save();
}

// Only WindowLayout rows are held, so the place needs no stores. GRView reads true when missing
// (its default is "-1") or unreadable.
WindowLayout ReadWindowLayout(const QString& iniFile, bool* groupsAndRecipientsView) {
    const core::IniDocument ini(iniFile);
    WindowLayout l;
    SettingsPlace place;
    place.IniFile = iniFile;
    ReadRows(kRows, ini, {.layout = &l}, place);
    if (groupsAndRecipientsView)
        *groupsAndRecipientsView = ParseIniBool(MarkValue(ini, kGroupsView)).value_or(true);
    return l;
}

bool WriteGroupsAndRecipientsView(const QString& iniFile, bool on) {
    return WriteMark(iniFile, kGroupsView, on);
}

bool FirstStartPending(const QString& iniFile) {
    return FirstStartPending(core::IniDocument(iniFile));
}

bool SetFirstStartDone(const QString& iniFile) {
    return WriteMark(iniFile, kWelcome, true);
}

// Writes the first-start answers and the done mark in one document, setting the SMTP port to its
// default "25". Every SetValue runs even after one fails, since it is evaluated before `&& ok`.
// The result is false if any of them or the save fails.
bool WriteWelcomeValues(const QString& iniFile, const QString& server, const QString& address,
                        const QString& name) {
    core::IniDocument ini(iniFile);
    bool ok = true;
    auto put = [&](const SettingRow& row, const QString& value) {
        ok = ini.SetValue(row.section, row.key, value) && ok;
    };
    put(*RowOf(&AppSettings::SmtpServer), server);
    put(*RowOf(&AppSettings::SmtpPort), QLatin1String(RowOf(&AppSettings::SmtpPort)->def));
    put(*RowOf(&AppSettings::EmailAddress), address);
    put(*RowOf(&AppSettings::RealName), name);
    put(kWelcome, QLatin1String(kMarkOn));
    return ini.Save() && ok;
}

}  // namespace settings
