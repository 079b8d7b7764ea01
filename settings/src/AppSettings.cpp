// The settings record's helpers: the password scrambling, the ini boolean, the text
// encoding's normal form and where the running program keeps its settings. Reading and
// writing the record: SettingsTable.cpp.
#include "settings/AppSettings.h"

#include "core/FixedNames.h"
#include "core/ProgramFolder.h"

namespace settings {
namespace {

// Scalar values from 0x20 up, without the surrogate range, numbered 0..kCycle-1.
constexpr char32_t kFirst = 0x20;
// Counts the scalar values the shift moves: 0x20 to 0x10FFFF less the 0x800 surrogates, so a
// shifted value is never a surrogate.
constexpr char32_t kCycle = 0x110000 - 0x800 - kFirst;
constexpr char32_t kOffset = 7;

// Contiguous across the gap: 0xD7FF and 0xE000 get the neighbouring indexes 0xD7DF and 0xD7E0.
char32_t ToIndex(char32_t cp) {
    return cp < 0xD800 ? cp - kFirst : cp - kFirst - 0x800;
}
char32_t FromIndex(char32_t i) {
    const char32_t cp = i + kFirst;
    return cp < 0xD800 ? cp : cp + 0x800;
}

// Rotates each movable character by kOffset and wraps: 'A' (index 0x21) becomes 'H', and 0x10FFFF
// wraps to index 6, '&'. Characters below 0x20 pass unchanged, so shifting back restores the text
// exactly.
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

}  // namespace

AppSettings& GlobalSettings() {
    static AppSettings settings;
    return settings;
}

// Blanks around the text are ignored. Non-zero whole numbers read true, so "-1" does; anything
// else, empty included, gives nothing.
std::optional<bool> ParseIniBool(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(u"True", Qt::CaseInsensitive) == 0) return true;
    if (t.compare(u"False", Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (ok) return v != 0;
    return std::nullopt;
}

QString ScrambleText(const QString& text) {
    return Shift(text, true);
}
QString UnscrambleText(const QString& text) {
    return Shift(text, false);
}

// Only an exact "print", "base64" or "none" survives. "printed" becomes "print", and anything
// else, " print" included, becomes "none".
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

// The place borrows the store SetProcessSecretStore last set, which is null before any call.
SettingsPlace DefaultSettingsPlace() {
    SettingsPlace p;
    p.IniFile = core::ResolveNoCase(core::ProgramFolder(), QLatin1String(core::kSettingsFile));
    p.DefaultFolder = core::ProgramFolderNoSlash();
    p.UserStore = &ProcessUserStore();
    p.Secrets = ProcessSecrets().get();
    return p;
}

}  // namespace settings
