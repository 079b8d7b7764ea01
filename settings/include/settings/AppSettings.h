// The settings record and its load and save procedures.
#pragma once

#include "core/IniFile.h"
#include "settings/SettingsStores.h"

#include <QString>

namespace settings {

// Every program-wide setting. Created empty; filled by LoadGeneralSettings, changed in
// memory by the settings dialogs, written back by SaveData. Where each value is kept in
// "ew.dat", its default and how it is read: the settings table (SettingsTable.h).

// A further SMTP server of the relay pool; its password like the main server's: in the
// secret store, else scrambled in the file.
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

// Numbers of the main window's layout, read at start and written back unchanged.
struct LayoutNumbers {
    qint32 MACL = 0, MACN = 0, SACL = 0, SACN = 0;
};

struct AppSettings {
    // The mail server.
    QString SmtpServer;  // empty
    QString SmtpPort;    // "25"
    QString SmtpUsername;
    QString SmtpPassword;  // clear in memory, never clear on disk
    bool SmtpAuthentication = false;
    bool Pop3Authentication = false;  // log in to the POP3 server before sending
    QString Pop3Server;
    QString Pop3Port;  // "110"
    QString Pop3Username;
    QString Pop3Password;        // as SmtpPassword
    QString Timeout;             // "120" (seconds)
    QString GroupLetSize;        // "25"
    qint32 GroupLetPause = 0;    // index of the pause choice
    QList<RelaySetting> Relays;  // the relay pool, at most 32
    qint32 Connections = 1;      // SMTP connections a run keeps open, 1..16
    QString Domain;              // "localhost", trimmed
    bool DoubleByteSafe = false;
    // Connection security. Credentials cross an unencrypted connection only
    // when the user allows it; implicit TLS speaks TLS from the first byte
    // (port 465 always does).
    bool AllowPlainAuth = false;
    bool ImplicitTls = false;
    // The mailbox that bounces and unsubscribe requests come back to, read over
    // POP3 (STLS when offered, or POP3S). Written to the file once set.
    QString BounceServer;
    QString BouncePort;  // "110"
    QString BounceUsername;
    QString BouncePassword;  // as SmtpPassword
    bool BounceImplicitTls = false;
    // The sender.
    QString EmailAddress;
    QString ReplyToAddress;
    QString RealName;
    QString Organisation;
    // List-Unsubscribe addresses of groups that name none (merge tokens allowed); written
    // to the file once set.
    QString UnsubscribeAddress;
    QString UnsubscribeUrl;  // https only
    QString Signature;       // kept in the per-user store; may hold CR LF
    // Folders the file windows last showed; the program folder at first.
    QString LastExportDir;
    QString LastImportDir;
    QString LastOpenDir;
    QString LastSaveDir;
    QString LastHTMLDir;
    QString LastIFilterDir;
    QString LastILayoutDir;
    QString LastSFilterDir;
    QString LastAEDir;
    // Messages.
    QString CharacterSet;   // "iso-8859-1"
    QString TextEncoding;   // "print"; one of "print", "base64", "none"
    QString HtmlEncoding;   // "base64"; "base64" or "none"
    bool Wrapping = false;  // true by default
    qint16 WrapWidth = 0;   // 76
    // Spelling.
    QString Dictionary;  // empty = built-in dictionary
    bool IgnoreUpperCase = false;
    bool IgnoreMixedCase = false;
    bool IgnoreNumbers = false;  // true by default
    bool CheckSpellingBeforeSend = false;
    LayoutNumbers LayoutValues;
};

// The process-wide record.
AppSettings& GlobalSettings();

// Font of the message body editor.
struct EditorFontSettings {
    QString Name = QStringLiteral("Courier New");
    double Size = 8;  // points, 7 to 72
    bool Bold = false;
    bool Italic = false;
};

// Main window geometry as stored, in twips (1/1440 inch).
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

// Reads the window geometry (0 for unreadable values) and whether the main window shows
// groups and recipients together (true unless it reads as false).
WindowLayout ReadWindowLayout(const QString& iniFile, bool* groupsAndRecipientsView = nullptr);

// Writes whether the main window shows groups and recipients together.
bool WriteGroupsAndRecipientsView(const QString& iniFile, bool on);

// The welcome flag: the first start is pending while the file says nothing else.
bool FirstStartPending(const QString& iniFile);
// Records that the first start has been dealt with. False when the file cannot be written.
bool SetFirstStartDone(const QString& iniFile);

// The first-run wizard's closing: writes the server (with the default port), the
// sender's address and name and the welcome flag into `iniFile`, in that order. False
// when a value could not be written (the others are still written).
bool WriteWelcomeValues(const QString& iniFile, const QString& server, const QString& address,
                        const QString& name);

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
