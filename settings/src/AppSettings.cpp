#include "settings/AppSettings.h"

#include "core/FixedNames.h"

#include "core/Helpers.h"
#include "core/ProgramFolder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace settings {
namespace {

const QString kServer = QStringLiteral("Server Setup");
const QString kClient = QStringLiteral("Client Setup");
const QString kMessage = QStringLiteral("Message Setup");
const QString kEditor = QStringLiteral("Editor Setup");
const QString kLayout = QStringLiteral("Layout");
const QString kStartup = QStringLiteral("Startup");
const QString kCheckBeforeSendKey = QStringLiteral("Check Spelling Before Send");
const QString kAppNow = QStringLiteral("Corvane Flockpost");
const QString kAppEarlier = QStringLiteral("Flockpost");
const QString kSmtpPasswordKey = QStringLiteral("SMTP Password");
const QString kPop3PasswordKey = QStringLiteral("POP3 Password");
const QString kBouncePasswordKey = QStringLiteral("Bounce POP3 Password");

std::optional<qint64> ParseWhole(const QString& text, qint64 lo, qint64 hi) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < lo || v > hi) return std::nullopt;
    return v;
}

// The whole number at the start of the text ("5 Seconds" -> 5, "abc" -> 0).
std::optional<qint32> LeadingNumber(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) ++i;
    const QString head = t.left(i);
    if (head.isEmpty() || head == u"-" || head == u"+") return 0;
    const auto v =
        ParseWhole(head, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    if (!v) return std::nullopt;
    return static_cast<qint32>(*v);
}

// Scalar values from 0x20 up, without the surrogate range, numbered 0..kCycle-1.
constexpr char32_t kFirst = 0x20;
constexpr char32_t kCycle = 0x110000 - 0x800 - kFirst;
constexpr char32_t kOffset = 7;

char32_t ToIndex(char32_t cp) {
    return cp < 0xD800 ? cp - kFirst : cp - kFirst - 0x800;
}
char32_t FromIndex(char32_t i) {
    const char32_t cp = i + kFirst;
    return cp < 0xD800 ? cp : cp + 0x800;
}

QString Shift(const QString& text, bool forward) {
    std::u32string out;
    for (char32_t cp : text.toStdU32String()) {
        if (cp < kFirst || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            out.push_back(cp);
            continue;
        }
        const char32_t i = ToIndex(cp);
        out.push_back(
            FromIndex(forward ? (i + kOffset) % kCycle : (i + kCycle - kOffset) % kCycle));
    }
    return QString::fromStdU32String(out);
}

// The secret-store key of one password: the settings file and the ew.dat key, so two
// program folders keep separate passwords.
QString SecretKey(const SettingsPlace& place, const QString& iniKey) {
    return place.IniFile + QLatin1Char(':') + iniKey;
}

bool SecretsUp(const SettingsPlace& place) {
    return place.Secrets && place.Secrets->Available();
}

QString LoadPassword(const core::IniDocument& ini, const SettingsPlace& place,
                     const QString& iniKey) {
    const QString stored = ini.Value(kServer, iniKey, QString());
    if (!stored.isEmpty()) return UnscrambleText(stored);
    if (SecretsUp(place)) {
        if (auto secret = place.Secrets->Read(SecretKey(place, iniKey))) return *secret;
    }
    return QString();
}

// The text that goes into "ew.dat" for a password: empty when the secret store took it,
// otherwise the scrambled text in quotes (so blanks at its ends survive the read).
QString PasswordForFile(const SettingsPlace& place, const QString& iniKey, const QString& clear) {
    if (clear.isEmpty()) {
        if (SecretsUp(place)) place.Secrets->Remove(SecretKey(place, iniKey));
        return QString();
    }
    if (SecretsUp(place) && place.Secrets->Write(SecretKey(place, iniKey), clear)) return QString();
    return QLatin1Char('"') + ScrambleText(clear) + QLatin1Char('"');
}

void SetReadDefaults(AppSettings& s, const QString& folder) {
    s = AppSettings();
    s.SmtpPort = QStringLiteral("25");
    s.Pop3Port = QStringLiteral("110");
    s.BouncePort = QStringLiteral("110");
    s.Timeout = QStringLiteral("120");
    s.GroupLetSize = QStringLiteral("25");
    s.Domain = QStringLiteral("localhost");
    for (QString* dir :
         {&s.LastExportDir, &s.LastImportDir, &s.LastOpenDir, &s.LastSaveDir, &s.LastHTMLDir,
          &s.LastIFilterDir, &s.LastILayoutDir, &s.LastSFilterDir, &s.LastAEDir})
        *dir = folder;
    s.CharacterSet = QStringLiteral("iso-8859-1");
    s.TextEncoding = QStringLiteral("print");
    s.HtmlEncoding = QStringLiteral("base64");
    s.Wrapping = true;
    s.WrapWidth = 76;
    s.IgnoreNumbers = true;
}

}  // namespace

AppSettings& GlobalSettings() {
    static AppSettings settings;
    return settings;
}

std::optional<bool> ParseIniBool(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(u"True", Qt::CaseInsensitive) == 0) return true;
    if (t.compare(u"False", Qt::CaseInsensitive) == 0) return false;
    if (auto v =
            ParseWhole(t, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()))
        return *v != 0;
    return std::nullopt;
}

QString ScrambleText(const QString& text) {
    return Shift(text, true);
}
QString UnscrambleText(const QString& text) {
    return Shift(text, false);
}

QString NormaliseTextEncoding(const QString& value) {
    QString v = value;
    if (v == u"printed") v = QStringLiteral("print");
    if (v.trimmed().isEmpty()) return QStringLiteral("none");
    if (v != u"print" && v != u"base64" && v != u"none") return QStringLiteral("none");
    return v;
}

namespace {
std::unique_ptr<SecretStore>& ProcessSecrets() {
    static std::unique_ptr<SecretStore> store;
    return store;
}
}  // namespace

void SetProcessSecretStore(std::unique_ptr<SecretStore> store) {
    ProcessSecrets() = std::move(store);
}

UserSettingsStore& ProcessUserStore() {
    static FileUserSettingsStore store;
    return store;
}

SettingsPlace DefaultSettingsPlace() {
    SettingsPlace p;
    p.IniFile = core::ResolveNoCase(core::ProgramFolder(), QLatin1String(core::kSettingsFile));
    p.DefaultFolder = core::ProgramFolderNoSlash();
    p.UserStore = &ProcessUserStore();
    p.Secrets = ProcessSecrets().get();
    return p;
}

void LoadGeneralSettings(AppSettings& s, EditorFontSettings& font, const SettingsPlace& place) {
    const core::IniDocument ini(place.IniFile);
    auto text = [&](const QString& sec, const QString& key, const QString& def) {
        return ini.Value(sec, key, def);
    };
    auto boolean = [&](bool& field, const QString& sec, const QString& key, const QString& def) {
        if (auto b = ParseIniBool(text(sec, key, def))) field = *b;
    };
    auto whole16 = [&](qint16& field, const QString& raw) {
        if (auto v = ParseWhole(raw, -32768, 32767)) field = static_cast<qint16>(*v);
    };
    auto whole32 = [&](qint32& field, const QString& sec, const QString& key) {
        if (auto v =
                ParseWhole(text(sec, key, QStringLiteral("0")), std::numeric_limits<qint32>::min(),
                           std::numeric_limits<qint32>::max()))
            field = static_cast<qint32>(*v);
    };
    const QString folder = place.DefaultFolder;

    // Editor font, always from the file.
    font.Name = text(kEditor, QStringLiteral("Font"), QStringLiteral("Courier New"));
    {
        bool ok = false;
        const double raw = text(kEditor, QStringLiteral("Size"), QStringLiteral("8")).toDouble(&ok);
        const double size = ok && std::isfinite(raw) ? std::nearbyint(raw) : 8;
        font.Size = (size < 7 || size > 72) ? 8 : size;
    }
    if (auto b = ParseIniBool(text(kEditor, QStringLiteral("Bold"), QStringLiteral("False"))))
        font.Bold = *b;
    if (auto b = ParseIniBool(text(kEditor, QStringLiteral("Italic"), QStringLiteral("False"))))
        font.Italic = *b;

    // Welcome flag.
    const QString welcome = text(kStartup, QStringLiteral("Welcome"), QStringLiteral("0"));
    if (welcome == u"0") {
        // First start: take over an earlier release's settings. The fields not taken over
        // get their usual defaults, so the first session has a usable domain, ports and
        // encodings.
        SetReadDefaults(s, folder);
        auto old = [&](const QString& key, const QString& def) {
            return place.UserStore
                       ? place.UserStore->Read(kAppEarlier, QStringLiteral("Setup"), key, def)
                       : def;
        };
        auto oldBool = [&](bool& field, const QString& key, const QString& def) {
            if (auto b = ParseIniBool(old(key, def))) field = *b;
        };
        s.SmtpServer = old(QStringLiteral("SMTP Server"), QString());
        s.CharacterSet = old(QStringLiteral("Character Set"), QStringLiteral("iso-8859-1"));
        s.TextEncoding = old(QStringLiteral("Encoding"), QStringLiteral("7bit"));
        oldBool(s.Wrapping, QStringLiteral("Wrapping"), QStringLiteral("-1"));
        whole16(s.WrapWidth, old(QStringLiteral("Wrap Width"), QStringLiteral("76")));
        s.SmtpPort = old(QStringLiteral("SMTP Port"), QStringLiteral("25"));
        if (s.SmtpPort.isEmpty()) s.SmtpPort = QStringLiteral("25");
        s.EmailAddress = old(QStringLiteral("Email Address"), QString());
        s.ReplyToAddress = old(QStringLiteral("Reply To Address"), QString());
        s.RealName = old(QStringLiteral("Real Name"), QString());
        s.Dictionary = old(QStringLiteral("Dictionary_v6"), QString());
        oldBool(s.IgnoreUpperCase, QStringLiteral("Ignore Upper Case"), QStringLiteral("0"));
        oldBool(s.IgnoreMixedCase, QStringLiteral("Ignore Mixed Case"), QStringLiteral("0"));
        oldBool(s.IgnoreNumbers, QStringLiteral("Ignore Numbers"), QStringLiteral("-1"));
        s.Signature = old(QStringLiteral("Signature"), QString());
        s.Organisation = old(QStringLiteral("Organisation"), QString());
        s.GroupLetSize = old(QStringLiteral("GroupLet Size"), QStringLiteral("25"));
        s.Timeout = old(QStringLiteral("Timeout"), QStringLiteral("120"));
    } else {
        // Spelling.
        s.Dictionary = text(kEditor, QStringLiteral("Dictionary_v6"), QString());
        boolean(s.IgnoreUpperCase, kEditor, QStringLiteral("Ignore Upper Case"),
                QStringLiteral("0"));
        boolean(s.IgnoreMixedCase, kEditor, QStringLiteral("Ignore Mixed Case"),
                QStringLiteral("0"));
        boolean(s.IgnoreNumbers, kEditor, QStringLiteral("Ignore Numbers"), QStringLiteral("-1"));
        boolean(s.CheckSpellingBeforeSend, kEditor, kCheckBeforeSendKey, QStringLiteral("0"));
        // Server.
        s.SmtpServer = text(kServer, QStringLiteral("SMTP Server"), QString());
        s.SmtpUsername = text(kServer, QStringLiteral("SMTP Username"), QString());
        s.SmtpPassword = LoadPassword(ini, place, kSmtpPasswordKey);
        boolean(s.SmtpAuthentication, kServer, QStringLiteral("SMTP Authentication"),
                QStringLiteral("0"));
        boolean(s.Pop3Authentication, kServer, QStringLiteral("POP3 Authentication"),
                QStringLiteral("0"));
        boolean(s.AllowPlainAuth, kServer, QStringLiteral("Allow Plain Authentication"),
                QStringLiteral("0"));
        boolean(s.ImplicitTls, kServer, QStringLiteral("SMTP Implicit TLS"), QStringLiteral("0"));
        s.Pop3Server = text(kServer, QStringLiteral("POP3 Server"), QString());
        s.Pop3Port = text(kServer, QStringLiteral("POP3 Port"), QStringLiteral("110"));
        s.Pop3Username = text(kServer, QStringLiteral("POP3 Username"), QString());
        s.Pop3Password = LoadPassword(ini, place, kPop3PasswordKey);
        s.BounceServer = text(kServer, QStringLiteral("Bounce POP3 Server"), QString());
        s.BouncePort = text(kServer, QStringLiteral("Bounce POP3 Port"), QStringLiteral("110"));
        s.BounceUsername = text(kServer, QStringLiteral("Bounce POP3 Username"), QString());
        s.BouncePassword = LoadPassword(ini, place, kBouncePasswordKey);
        boolean(s.BounceImplicitTls, kServer, QStringLiteral("Bounce POP3 Implicit TLS"),
                QStringLiteral("0"));
        s.SmtpPort = text(kServer, QStringLiteral("SMTP Port"), QStringLiteral("25"));
        s.GroupLetSize = text(kServer, QStringLiteral("GroupLet Size"), QStringLiteral("25"));
        s.Timeout = text(kServer, QStringLiteral("Timeout"), QStringLiteral("120"));
        if (auto v =
                LeadingNumber(text(kServer, QStringLiteral("GroupLet Pause"), QStringLiteral("0"))))
            s.GroupLetPause = *v;
        s.Relays.clear();
        const int relays = std::clamp<int>(
            LeadingNumber(text(kServer, QStringLiteral("Relay Count"), QStringLiteral("0")))
                .value_or(0),
            0, 32);
        for (int i = 1; i <= relays; ++i) {
            const QString key = QStringLiteral("Relay") + QString::number(i) + QLatin1Char(' ');
            RelaySetting r;
            r.Host = text(kServer, key + QStringLiteral("Host"), QString()).trimmed();
            r.Port = text(kServer, key + QStringLiteral("Port"), QStringLiteral("25")).trimmed();
            boolean(r.ImplicitTls, kServer, key + QStringLiteral("Implicit TLS"),
                    QStringLiteral("0"));
            r.Username = text(kServer, key + QStringLiteral("Username"), QString());
            r.Password = LoadPassword(ini, place, key + QStringLiteral("Password"));
            auto number = [&](const char* name, const char* fallback, int low, int high) {
                return std::clamp<int>(LeadingNumber(text(kServer, key + QString::fromLatin1(name),
                                                          QString::fromLatin1(fallback)))
                                           .value_or(low),
                                       low, high);
            };
            r.Weight = number("Weight", "1", 1, 100);
            r.PerHour = number("Per Hour", "0", 0, 1000000);
            r.PerConnection = number("Per Connection", "0", 0, 100000);
            if (!r.Host.isEmpty()) s.Relays << r;
        }
        s.Connections = 1;
        if (auto v =
                LeadingNumber(text(kServer, QStringLiteral("Connections"), QStringLiteral("1"))))
            s.Connections = std::clamp<qint32>(*v, 1, 16);
        // Message.
        s.CharacterSet =
            text(kMessage, QStringLiteral("Character Set"), QStringLiteral("iso-8859-1"));
        s.TextEncoding = text(kMessage, QStringLiteral("Encoding"), QStringLiteral("print"));
        s.HtmlEncoding = text(kMessage, QStringLiteral("HTML Encoding"), QStringLiteral("base64"));
        if (s.HtmlEncoding == u"print") s.HtmlEncoding = QStringLiteral("base64");
        boolean(s.Wrapping, kMessage, QStringLiteral("Wrapping"), QStringLiteral("-1"));
        whole16(s.WrapWidth, text(kMessage, QStringLiteral("Wrap Width"), QStringLiteral("76")));
        // Identity.
        s.EmailAddress = text(kClient, QStringLiteral("Email Address"), QString());
        s.ReplyToAddress = text(kClient, QStringLiteral("Reply To Address"), QString());
        s.RealName = text(kClient, QStringLiteral("Real Name"), QString());
        s.UnsubscribeAddress = text(kClient, QStringLiteral("Unsubscribe Address"), QString());
        s.UnsubscribeUrl = text(kClient, QStringLiteral("Unsubscribe URL"), QString());
        // Signature: the user store first, then the file of an earlier release.
        QString sig = place.UserStore
                          ? place.UserStore->Read(kAppNow, QStringLiteral("Setup"),
                                                  QStringLiteral("Signature"), QString())
                          : QString();
        if (sig.isEmpty()) sig = text(kClient, QStringLiteral("Signature"), QString());
        while (sig.contains(QStringLiteral("$-$")))
            core::ReplaceFirst(sig, QStringLiteral("$-$"), QStringLiteral("\r\n"));
        s.Signature = sig;
        // Remembered folders.
        const std::pair<QString*, const char*> dirs[] = {{&s.LastExportDir, "LastExportDir"},
                                                         {&s.LastImportDir, "LastImportDir"},
                                                         {&s.LastOpenDir, "LastOpenDir"},
                                                         {&s.LastSaveDir, "LastSaveDir"},
                                                         {&s.LastHTMLDir, "LastHTMLDir"},
                                                         {&s.LastIFilterDir, "LastIFilterDir"},
                                                         {&s.LastILayoutDir, "LastILayoutDir"},
                                                         {&s.LastSFilterDir, "LastSFilterDir"},
                                                         {&s.LastAEDir, "LastAEDir"}};
        for (const auto& [field, key] : dirs) *field = text(kClient, QLatin1String(key), folder);
        s.Organisation = text(kClient, QStringLiteral("Organisation"), QString());
        // Layout values, domain, double-byte safety.
        whole32(s.LayoutValues.MACL, kLayout, QStringLiteral("MACL"));
        whole32(s.LayoutValues.MACN, kLayout, QStringLiteral("MACN"));
        whole32(s.LayoutValues.SACL, kLayout, QStringLiteral("SACL"));
        whole32(s.LayoutValues.SACN, kLayout, QStringLiteral("SACN"));
        s.Domain = text(kServer, QStringLiteral("Domain"), QStringLiteral("localhost")).trimmed();
        boolean(s.DoubleByteSafe, kServer, QStringLiteral("DBSafe Delete"), QStringLiteral("0"));
    }
    // The text encoding: "printed" reads as "print", anything unknown as "none".
    s.TextEncoding = NormaliseTextEncoding(s.TextEncoding);
}

bool SaveData(const AppSettings& s, const EditorFontSettings& font, const WindowLayout& layout,
              const SettingsPlace& place) {
    core::IniDocument ini(place.IniFile);
    // A value the file cannot hold (a line break) is skipped; the others are still written.
    auto put = [&](const QString& sec, const QString& key, const QString& value) {
        ini.SetValue(sec, key, value);
    };
    auto num = [](qint64 v) { return QString::number(v); };

    put(kServer, QStringLiteral("SMTP Server"), s.SmtpServer);
    put(kServer, QStringLiteral("SMTP Port"), s.SmtpPort);
    put(kServer, QStringLiteral("SMTP Username"), s.SmtpUsername);
    put(kServer, kSmtpPasswordKey, PasswordForFile(place, kSmtpPasswordKey, s.SmtpPassword));
    put(kServer, QStringLiteral("POP3 Server"), s.Pop3Server);
    put(kServer, QStringLiteral("POP3 Port"), s.Pop3Port);
    put(kServer, QStringLiteral("POP3 Username"), s.Pop3Username);
    put(kServer, kPop3PasswordKey, PasswordForFile(place, kPop3PasswordKey, s.Pop3Password));
    put(kServer, QStringLiteral("SMTP Authentication"), IniBool(s.SmtpAuthentication));
    put(kServer, QStringLiteral("POP3 Authentication"), IniBool(s.Pop3Authentication));
    put(kServer, QStringLiteral("Allow Plain Authentication"), IniBool(s.AllowPlainAuth));
    put(kServer, QStringLiteral("SMTP Implicit TLS"), IniBool(s.ImplicitTls));
    // The bounce mailbox: written once set, so files that never had it stay as they were.
    if (!s.BounceServer.isEmpty() ||
        !ini.Value(kServer, QStringLiteral("Bounce POP3 Server"), QString()).isEmpty()) {
        put(kServer, QStringLiteral("Bounce POP3 Server"), s.BounceServer);
        put(kServer, QStringLiteral("Bounce POP3 Port"), s.BouncePort);
        put(kServer, QStringLiteral("Bounce POP3 Username"), s.BounceUsername);
        put(kServer, kBouncePasswordKey,
            PasswordForFile(place, kBouncePasswordKey, s.BouncePassword));
        put(kServer, QStringLiteral("Bounce POP3 Implicit TLS"), IniBool(s.BounceImplicitTls));
    }
    put(kServer, QStringLiteral("Timeout"), s.Timeout);
    put(kServer, QStringLiteral("GroupLet Size"), s.GroupLetSize);
    put(kServer, QStringLiteral("GroupLet Pause"), num(s.GroupLetPause));
    // The relay pool: earlier entries beyond the new count are emptied, their
    // passwords removed.
    const int oldRelays =
        LeadingNumber(ini.Value(kServer, QStringLiteral("Relay Count"), QStringLiteral("0")))
            .value_or(0);
    put(kServer, QStringLiteral("Relay Count"), num(qint32(s.Relays.size())));
    for (int i = 1; i <= std::max<int>(oldRelays, int(s.Relays.size())); ++i) {
        const QString key = QStringLiteral("Relay") + QString::number(i) + QLatin1Char(' ');
        const RelaySetting r = i <= s.Relays.size() ? s.Relays[i - 1] : RelaySetting{};
        if (i > s.Relays.size()) {
            PasswordForFile(place, key + QStringLiteral("Password"), QString());
            for (const char* name : {"Host", "Port", "Implicit TLS", "Username", "Password",
                                     "Weight", "Per Hour", "Per Connection"})
                put(kServer, key + QString::fromLatin1(name), QString());
            continue;
        }
        put(kServer, key + QStringLiteral("Host"), r.Host);
        put(kServer, key + QStringLiteral("Port"), r.Port);
        put(kServer, key + QStringLiteral("Implicit TLS"), IniBool(r.ImplicitTls));
        put(kServer, key + QStringLiteral("Username"), r.Username);
        put(kServer, key + QStringLiteral("Password"),
            PasswordForFile(place, key + QStringLiteral("Password"), r.Password));
        put(kServer, key + QStringLiteral("Weight"), num(r.Weight));
        put(kServer, key + QStringLiteral("Per Hour"), num(r.PerHour));
        put(kServer, key + QStringLiteral("Per Connection"), num(r.PerConnection));
    }
    put(kServer, QStringLiteral("Connections"), num(std::clamp<qint32>(s.Connections, 1, 16)));

    put(kClient, QStringLiteral("Email Address"), s.EmailAddress);
    put(kClient, QStringLiteral("Reply To Address"), s.ReplyToAddress);
    put(kClient, QStringLiteral("Real Name"), s.RealName);
    put(kClient, QStringLiteral("Organisation"), s.Organisation);
    // Written once used, so settings files that never had them stay as they were.
    for (const auto& [key, value] :
         {std::pair{QStringLiteral("Unsubscribe Address"), s.UnsubscribeAddress},
          std::pair{QStringLiteral("Unsubscribe URL"), s.UnsubscribeUrl}}) {
        if (!value.isEmpty() || !ini.Value(kClient, key, QString()).isEmpty())
            put(kClient, key, value);
    }

    if (place.UserStore)
        place.UserStore->Write(kAppNow, QStringLiteral("Setup"), QStringLiteral("Signature"),
                               s.Signature);

    put(kMessage, QStringLiteral("Character Set"), s.CharacterSet);
    put(kMessage, QStringLiteral("Encoding"), s.TextEncoding);
    put(kMessage, QStringLiteral("HTML Encoding"), s.HtmlEncoding);
    put(kMessage, QStringLiteral("Wrapping"), IniBool(s.Wrapping));
    put(kMessage, QStringLiteral("Wrap Width"), num(s.WrapWidth));

    if (place.UserStore)
        place.UserStore->Write(kAppNow, kAppNow, QStringLiteral("Install Path"),
                               place.DefaultFolder);

    put(kLayout, QStringLiteral("MACL"), num(s.LayoutValues.MACL));
    put(kLayout, QStringLiteral("MACN"), num(s.LayoutValues.MACN));
    put(kLayout, QStringLiteral("SACL"), num(s.LayoutValues.SACL));
    put(kLayout, QStringLiteral("SACN"), num(s.LayoutValues.SACN));
    put(kLayout, QStringLiteral("Width"), num(layout.Width));
    put(kLayout, QStringLiteral("Height"), num(layout.Height));
    put(kLayout, QStringLiteral("top"), num(layout.Top));
    put(kLayout, QStringLiteral("Left"), num(layout.Left));
    put(kLayout, QStringLiteral("WinState"), num(layout.WinState));

    put(kEditor, QStringLiteral("Font"), font.Name);
    put(kEditor, QStringLiteral("Size"), QString::number(font.Size));
    put(kEditor, QStringLiteral("Bold"), IniBool(font.Bold));
    put(kEditor, QStringLiteral("Italic"), IniBool(font.Italic));
    put(kEditor, QStringLiteral("Dictionary_v6"), s.Dictionary);
    put(kEditor, QStringLiteral("Ignore Upper Case"), IniBool(s.IgnoreUpperCase));
    put(kEditor, QStringLiteral("Ignore Mixed Case"), IniBool(s.IgnoreMixedCase));
    put(kEditor, QStringLiteral("Ignore Numbers"), IniBool(s.IgnoreNumbers));
    put(kEditor, kCheckBeforeSendKey, IniBool(s.CheckSpellingBeforeSend));

    put(kClient, QStringLiteral("LastExportDir"), s.LastExportDir);
    put(kClient, QStringLiteral("LastImportDir"), s.LastImportDir);
    put(kClient, QStringLiteral("LastOpenDir"), s.LastOpenDir);
    put(kClient, QStringLiteral("LastSaveDir"), s.LastSaveDir);
    put(kClient, QStringLiteral("LastHTMLDir"), s.LastHTMLDir);

    put(kServer, QStringLiteral("Domain"), s.Domain);
    put(kServer, QStringLiteral("DBSafe Delete"), IniBool(s.DoubleByteSafe));

    put(kClient, QStringLiteral("LastIFilterDir"), s.LastIFilterDir);
    put(kClient, QStringLiteral("LastILayoutDir"), s.LastILayoutDir);
    put(kClient, QStringLiteral("LastSFilterDir"), s.LastSFilterDir);
    put(kClient, QStringLiteral("LastAEDir"), s.LastAEDir);

    return ini.Save();
}

WindowLayout ReadWindowLayout(const QString& iniFile, bool* groupsAndRecipientsView) {
    const core::IniDocument ini(iniFile);
    auto whole = [&](const char* key, const char* def) {
        return static_cast<int>(
            ParseWhole(ini.Value(kLayout, QLatin1String(key), QLatin1String(def)),
                       std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
                .value_or(0));
    };
    WindowLayout l;
    l.Width = whole("Width", "7250");
    l.Height = whole("Height", "7630");
    l.Top = whole("top", "0");
    l.Left = whole("Left", "0");
    l.WinState = whole("WinState", "1");
    if (groupsAndRecipientsView)
        *groupsAndRecipientsView =
            ParseIniBool(ini.Value(kLayout, QStringLiteral("GRView"), QStringLiteral("-1")))
                .value_or(true);
    return l;
}

}  // namespace settings
