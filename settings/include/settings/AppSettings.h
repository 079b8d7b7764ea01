// The settings record and its load and save procedures.
#pragma once

#include "core/IniFile.h"
#include "settings/SettingsStores.h"

#include <QString>

namespace settings {

// Every program-wide setting. Created empty; filled by LoadGeneralSettings, changed in
// memory by the settings dialogs, written back by SaveData.
// A further SMTP server of the relay pool ("Relay<n> ..." keys of [Server
// Setup]; its password like the main server's: in the secret store, else
// scrambled in the file).
struct RelaySetting {
    QString Host;
    QString Port = QStringLiteral("25");
    bool ImplicitTls = false;
    QString Username;
    QString Password;
    qint32 Weight = 1;         // 1..100
    qint32 PerHour = 0;        // 0: no limit
    qint32 PerConnection = 0;  // 0: the GroupLet size
};

struct AppSettings {
    // [Server Setup]
    QString SmtpServer;               // "SMTP Server", default empty
    QString SmtpPort;                 // "SMTP Port", "25"
    QString SmtpUsername;             // "SMTP Username"
    QString SmtpPassword;             // "SMTP Password": clear in memory, never clear on disk
    bool SmtpAuthentication = false;  // "SMTP Authentication", "0"
    bool Pop3Authentication = false;  // "POP3 Authentication", "0"
    QString Pop3Server;               // "POP3 Server"
    QString Pop3Port;                 // "POP3 Port", "110"
    QString Pop3Username;             // "POP3 Username"
    QString Pop3Password;             // "POP3 Password": as SmtpPassword
    QString Timeout;                  // "Timeout", "120" (seconds)
    QString GroupLetSize;             // "GroupLet Size", "25"
    qint32 GroupLetPause = 0;         // "GroupLet Pause", "0" (index of the pause choice)
    QList<RelaySetting> Relays;       // "Relay Count" and "Relay<n> ..."
    qint32 Connections = 1;       // "Connections", "1": SMTP connections a run keeps open, 1..16
    QString Domain;               // "Domain", "localhost", trimmed
    bool DoubleByteSafe = false;  // "DBSafe Delete", "0"
    // Connection security. Credentials cross an unencrypted connection only
    // when the user allows it; implicit TLS speaks TLS from the first byte
    // (port 465 always does).
    bool AllowPlainAuth = false;  // "Allow Plain Authentication", "0"
    bool ImplicitTls = false;     // "SMTP Implicit TLS", "0"
    // The mailbox that bounces and unsubscribe requests come back to, read over
    // POP3 (STLS when offered, or POP3S). Written to the file once set.
    QString BounceServer;            // "Bounce POP3 Server"
    QString BouncePort;              // "Bounce POP3 Port", "110"
    QString BounceUsername;          // "Bounce POP3 Username"
    QString BouncePassword;          // "Bounce POP3 Password": as SmtpPassword
    bool BounceImplicitTls = false;  // "Bounce POP3 Implicit TLS", "0"
    // [Client Setup]
    QString EmailAddress;    // "Email Address"
    QString ReplyToAddress;  // "Reply To Address"
    QString RealName;        // "Real Name"
    QString Organisation;    // "Organisation"
    // List-Unsubscribe addresses of groups that name none (merge tokens allowed).
    QString UnsubscribeAddress;  // "Unsubscribe Address"
    QString UnsubscribeUrl;      // "Unsubscribe URL", https only
    QString Signature;       // user store "Corvane Flockpost"/"Setup"/"Signature"; may hold CR LF
    QString LastExportDir;   // "LastExportDir", program folder
    QString LastImportDir;   // "LastImportDir"
    QString LastOpenDir;     // "LastOpenDir"
    QString LastSaveDir;     // "LastSaveDir"
    QString LastHTMLDir;     // "LastHTMLDir"
    QString LastIFilterDir;  // "LastIFilterDir"
    QString LastILayoutDir;  // "LastILayoutDir"
    QString LastSFilterDir;  // "LastSFilterDir"
    QString LastAEDir;       // "LastAEDir"
    // [Message Setup]
    QString CharacterSet;   // "Character Set", "iso-8859-1"
    QString TextEncoding;   // "Encoding", "print"; one of "print", "base64", "none"
    QString HtmlEncoding;   // "HTML Encoding", "base64"; "base64" or "none"
    bool Wrapping = false;  // "Wrapping", "-1"
    qint16 WrapWidth = 0;   // "Wrap Width", "76"
    // [Editor Setup]
    QString Dictionary;                    // "Dictionary_v6", empty = built-in dictionary
    bool IgnoreUpperCase = false;          // "Ignore Upper Case", "0"
    bool IgnoreMixedCase = false;          // "Ignore Mixed Case", "0"
    bool IgnoreNumbers = false;            // "Ignore Numbers", "-1"
    bool CheckSpellingBeforeSend = false;  // "Check Spelling Before Send", missing = false
    // [Layout], read at start and written back unchanged
    struct {
        qint32 MACL = 0, MACN = 0, SACL = 0, SACN = 0;
    } LayoutValues;
};

// The process-wide record.
AppSettings& GlobalSettings();

// Font of the message body editor ([Editor Setup] "Font", "Size", "Bold", "Italic").
struct EditorFontSettings {
    QString Name = QStringLiteral("Courier New");
    double Size = 8;  // points, 7 to 72
    bool Bold = false;
    bool Italic = false;
};

// Main window geometry as stored in [Layout], in twips (1/1440 inch).
struct WindowLayout {
    int Width = 7250, Height = 7630, Top = 0, Left = 0;
    int WinState = 1;  // 0 normal, 1 minimised, 2 maximised
};

// Where LoadGeneralSettings and SaveData read and write.
struct SettingsPlace {
    QString IniFile;                         // ProgramFolder() + "ew.dat"
    QString DefaultFolder;                   // program folder without the final "/"
    UserSettingsStore* UserStore = nullptr;  // may be null: reads give defaults
    SecretStore* Secrets = nullptr;          // may be null: passwords stay in "ew.dat"
};

// The place of the running program: ProgramFolder(), the file user store and the
// secret store installed with SetProcessSecretStore (none by default).
SettingsPlace DefaultSettingsPlace();
void SetProcessSecretStore(std::unique_ptr<SecretStore> store);
UserSettingsStore& ProcessUserStore();

// Fills `s` and `font` from the place. Each value is read on its own: a value that cannot
// be converted leaves its field as it was. On the first start (welcome flag "0") the
// settings of an earlier release are taken over from the user store instead.
void LoadGeneralSettings(AppSettings& s, EditorFontSettings& font, const SettingsPlace& place);

// Writes `s`, `font` and `layout` (the key order of a new file is the write order).
// Passwords go to the secret store when it answers, else scrambled into "ew.dat".
// False when "ew.dat" could not be written (it is then unchanged).
bool SaveData(const AppSettings& s, const EditorFontSettings& font, const WindowLayout& layout,
              const SettingsPlace& place);

// Reads [Layout] "Width", "Height", "top", "Left", "WinState" (0 for unreadable values)
// and "GRView" (true unless it reads as false).
WindowLayout ReadWindowLayout(const QString& iniFile, bool* groupsAndRecipientsView = nullptr);

// Keeps the stored passwords out of clear text: each character's code moves by a fixed
// offset within the printable range (controls stay). Unscramble(Scramble(x)) == x.
QString ScrambleText(const QString& text);
QString UnscrambleText(const QString& text);

// "printed" -> "print"; empty or blank -> "none"; anything but "print", "base64", "none"
// -> "none".
QString NormaliseTextEncoding(const QString& value);

// The ini boolean: "True"/"False" in any case or a whole number (0 false). Nothing when
// the text is neither.
std::optional<bool> ParseIniBool(const QString& text);
inline QString IniBool(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

}  // namespace settings
