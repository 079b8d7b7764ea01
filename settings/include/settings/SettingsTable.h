// The settings table: every value of "ew.dat" (and the two the per-user store keeps for
// it) as one row, with its section, key, default, the record field it fills and how it is
// read and written. LoadGeneralSettings, SaveData, ReadWindowLayout and the accessors
// below all work from the rows; no other code names a section or key of "ew.dat".
#pragma once

#include "settings/AppSettings.h"

#include <QString>

#include <span>
#include <variant>
#include <vector>

namespace settings {

// How a row's value is kept in the file and read back. Reading starts from the file's
// text, or the row's default when the file has no value (or an empty one).
enum class Kind {
    Text,           // as read
    Trimmed,        // as read, white space at both ends removed
    Folder,         // as read; the default is the program folder
    Flag,           // written "True"/"False", read as ParseIniBool reads; unreadable: unchanged
    Whole,          // a whole number from lo to hi; anything else leaves the field unchanged
    WholeOrZero,    // a whole number from lo to hi; anything else reads as 0
    Leading,        // the whole number the text starts with ("5 Seconds": 5, "soon": 0);
                    // outside lo..hi: unchanged
    Bounded,        // the whole number the text starts with, brought into lo..hi; one too
                    // large for 32 bits reads as lo
    FontSize,       // points, rounded to a whole number; unreadable or outside lo..hi: the
                    // default
    Password,       // in the secret store when it answers, else scrambled in quotes in the
                    // file; read: the file's copy first (it is the newer), then the secret store
    Signature,      // kept in the per-user store; read from there, else from the file of an
                    // earlier release, where "$-$" stands for a line break
    ProgramFolder,  // the per-user store (section = the row's section) is told the program
                    // folder on every save; never read
    List,           // the number of items of a list (at most hi when read); item n's values
                    // are the item rows under "<prefix><n> <item key>"
    Mark,           // no field of the records: read and written only through its own accessor
};

// Row flags.
enum RowFlag : unsigned {
    kTakenOver = 1u << 0,            // on the first start read from the earlier release's
                                     // per-user store instead of the file
    kWrittenOnceSet = 1u << 1,       // written only when it has a value, in memory or in the
                                     // file, so files that never had it stay as they were
    kWrittenWithPrevious = 1u << 2,  // written exactly when the row before it is
    kWrittenInRange = 1u << 3,       // numbers: brought into lo..hi when written too
    kRequired = 1u << 4,             // list items: an item without this value is left out
};

// The record field a row fills.
using Field =
    std::variant<std::monostate, QString AppSettings::*, bool AppSettings::*, qint16 AppSettings::*,
                 qint32 AppSettings::*, QList<RelaySetting> AppSettings::*, qint32 LayoutNumbers::*,
                 QString EditorFontSettings::*, double EditorFontSettings::*,
                 bool EditorFontSettings::*, int WindowLayout::*, QString RelaySetting::*,
                 bool RelaySetting::*, qint32 RelaySetting::*>;

struct ItemRows;

struct SettingRow {
    const char* section;
    const char* key;
    const char* def;  // the text a missing or empty value reads as (Folder: unused)
    Kind kind;
    Field field = {};
    unsigned flags = 0;     // RowFlag
    qint64 lo = 0, hi = 0;  // numbers, font size and lists
    // kTakenOver: the default in the earlier release's store when it is not `def`.
    const char* earlierDef = nullptr;
    // Applied to every text read into the field (the file, the earlier release, a default).
    QString (*repair)(const QString& text, const QString& def) = nullptr;
    const ItemRows* items = nullptr;  // List
};

struct ItemRows {
    const char* prefix;  // "<prefix><n> <item key>"
    std::span<const SettingRow> rows;
};

// The records the rows' fields live in; a row whose record is null is left alone.
struct SettingsRecords {
    AppSettings* app = nullptr;
    EditorFontSettings* font = nullptr;
    WindowLayout* layout = nullptr;
    RelaySetting* relay = nullptr;  // the item the item rows of a list read and write
};

// Every row, in the order SaveData writes them (the order of keys in a new file).
std::span<const SettingRow> SettingsRows();

// The row of a field (&AppSettings::SmtpServer); null when none maps to it.
const SettingRow* RowOf(const Field& field);

// What the row reads when the file has no value.
QString RowDefault(const SettingRow& row, const QString& programFolder);

// The row's value in the records as text: as written to the file, passwords and the
// signature in clear, a list as its number of items. Empty when the records do not hold
// the row's field.
QString RowText(const SettingRow& row, const SettingsRecords& records);

// Sets the row's field from text by the row's reading rules (a list gets that many
// empty items). False when the records do not hold the row's field.
bool SetRowText(const SettingRow& row, SettingsRecords& records, const QString& text);

// The records of each item of a List row's list in `records`.
std::vector<SettingsRecords> ListItems(const SettingRow& row, const SettingsRecords& records);

// True when the file holds a value for the field's row.
bool StoredInFile(const QString& iniFile, const Field& field);

// Writes text as the value of the field's row into the file, leaving every other line
// as it is. False when refused or the file cannot be written.
bool WriteStoredText(const QString& iniFile, const Field& field, const QString& text);

}  // namespace settings
