// The export: writes the recipients of a group, the search results or the
// exclusion list to a delimited text file (the ticked fields in their order,
// an optional header line, after an optional sort, only the records a filter
// list keeps).
//
// The run takes everything from ExportSettings and reports through an
// ExportObserver; it never shows anything itself. The export window passes an
// observer that moves its bar and lets events run; flockpost-cli passes one
// that prints.
//
// Values are written so that any CSV reader gets them back: a value holding
// the delimiter, a double quote, a CR or an LF is enclosed in double quotes
// with its quotes doubled, and a value beginning with = + - or @ gets a
// leading apostrophe so that a spreadsheet shows it as text instead of
// evaluating it.
#pragma once

#include "core/FixedNames.h"
#include "transfer/Delimiter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace transfer::exporter {

inline constexpr const char* kExclusionSource = core::kExclusionName;
inline constexpr char kSearchResultsSource[] = "Search Results";
inline constexpr char kExportMemoryFile[] = "exfiles.sdb";

// The 22 field labels of a group export, "Email Address" first, "Date Added"
// last; "Full Name" is the title, first and last name joined by spaces.
QStringList GroupFieldLabels();
// The sort list of a group export: the field labels without "Full Name".
QStringList GroupSortLabels();
// The field (and sort) labels of the exclusion list: "Email Address",
// "Group Name".
QStringList ExclusionFieldLabels();

// One value as it goes into the file for this delimiter (UTF-8).
QByteArray EncodeValue(const QString& value, transfer::Delimiter d);
// The header line without its line end: the labels joined by ", " (COMMA),
// a TAB, "; " or a space; labels are never quoted.
QByteArray HeaderLine(const QStringList& labels, transfer::Delimiter d);

struct ExportSettings {
    QString source;  // a group's name, "Exclusion List" or "Search Results"
    QString output;  // the output file's path
    transfer::Delimiter delimiter = transfer::Delimiter::Comma;
    bool header = false;
    QStringList fields;           // ticked labels in list order
    QString sortLabel;            // empty: no sort
    bool doubleByteSafe = false;  // when set no sort is done
    QStringList filters;          // "Export where '..." rule texts in order
};

struct ExportCounters {
    qint64 exported = 0;
    qint64 ignored = 0;
    friend bool operator==(const ExportCounters&, const ExportCounters&) = default;
};

enum class MessageIcon { Information, Warning, Error };

class ExportObserver {
  public:
    virtual ~ExportObserver() = default;
    // The status line (changes only).
    virtual void Status(const QString& text) { (void)text; }
    // A message box: icon and text.
    virtual void Message(MessageIcon icon, const QString& text) { (void)icon, (void)text; }
    // After every record and during the sort: counters and the bar (value of
    // maximum). The window lets pending events run here.
    virtual void Pump(const ExportCounters& counters, qint64 value, qint64 maximum) {
        (void)counters, (void)value, (void)maximum;
    }
};

enum class RunEnd { Completed, Stopped, Errors };
// "Export Completed", "Export Stopped", "Errors Encountered".
QString RunEndText(RunEnd end);

// Why an output path may not be written, or nothing when it may: a path that
// resolves (through links) to a table, details, catalogue or settings file of
// the program folder is refused, since deleting it first would destroy data.
std::optional<QString> RefusedOutput(const QString& folder, const QString& output);

class ExportRun {
  public:
    // `folder` is the program folder (the source tables live there).
    ExportRun(ExportSettings settings, QString folder, ExportObserver& observer);

    // Runs the export once. Later calls give the first result.
    RunEnd Run();
    // The Stop button: ends the run at the next record.
    void RequestStop() { stop_ = true; }
    const ExportCounters& Counters() const { return counters_; }

  private:
    RunEnd Execute();
    RunEnd ExportTable(bool exclusion);
    ExportSettings s_;
    QString folder_;
    ExportObserver& observer_;
    ExportCounters counters_;
    bool stop_ = false;
    std::optional<RunEnd> end_;
};

// The export memory "exfiles.sdb": the output path last used per source.
// Creates the empty table when it does not exist; false when that fails.
bool OpenExportMemory(const QString& folder);
// The remembered path of a source (engine "=" on the name), or empty; errors
// give empty.
QString ExportFile(const QString& folder, const QString& source);
// Remembers the path of a source (its record, or a new one). False on error.
bool AddToExportList(const QString& folder, const QString& source, const QString& path);

}  // namespace transfer::exporter
