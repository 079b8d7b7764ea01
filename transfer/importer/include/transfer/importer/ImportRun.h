// The import run: reads the whole import source, turns it into recipients,
// rejects illegal addresses, duplicates and filtered records into the review
// file "Illegal Import Data.txt", and appends the rest to the destination
// group's table file.
//
// The run takes everything from ImportSettings and reports through an
// ImportObserver; it never shows anything itself. The window passes an
// observer that moves its bar and lets events run; flockpost-cli passes one
// that prints.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

#include "transfer/importer/Parsing.h"

namespace transfer::importer {

// The match-up lists in their fixed order: the name filter rules use, and the
// recipient field that receives the value (empty for the full name, which
// SplitName divides into fields 3 to 6).
struct MatchUpField {
    const char* label;       // "Email Address:" as the wizard shows it
    const char* filterName;  // "Email Address"
    const char* tableField;  // "EmailAddress"; "" for the full name
};
const std::array<MatchUpField, kMatchUpLists>& MatchUpFields();
inline constexpr int kEmailList = 0;
inline constexpr int kFullNameList = 1;

struct ImportSettings {
    enum class Source { File, Clipboard };
    Source source = Source::File;
    QString filePath;
    QString clipboardText;  // the clipboard's plain text when the source is the clipboard
    QString encoding;       // "" = UTF-8 (UTF-16 when the file has its byte-order mark)
    bool delimited = true;  // false: address extraction
    int fieldCount = 3;     // 1..200
    transfer::Delimiter delimiter = transfer::Delimiter::Comma;
    // Input field chosen in each match-up list (0 = "(blank)"), in list order.
    std::array<int, kMatchUpLists> matchUp{};
    // The first line names the fields (see HeaderRow): it is skipped.
    bool firstLineIsHeader = false;
    bool checkDuplicates = true;
    QStringList filters;  // rule texts in order
    QString group;        // the destination group's name
};

struct ImportCounters {
    qint64 added = 0;
    qint64 duplicates = 0;
    qint64 ignored = 0;
    qint64 illegal = 0;
    friend bool operator==(const ImportCounters&, const ImportCounters&) = default;
};

enum class MessageIcon { Information, Warning, Error };

class ImportObserver {
  public:
    virtual ~ImportObserver() = default;
    // The status line (changes only).
    virtual void Status(const QString& text) { (void)text; }
    // A message box: icon and text.
    virtual void Message(MessageIcon icon, const QString& text) { (void)icon, (void)text; }
    // The duplicate check is off: the window dims its counter.
    virtual void DuplicatesOff() {}
    // After every line or address, and at the run's other fixed points: the
    // counters and the progress bar (value of maximum). The window lets
    // pending events run here (Stop takes effect at the next check).
    virtual void Pump(const ImportCounters& counters, qint64 value, qint64 maximum) {
        (void)counters, (void)value, (void)maximum;
    }
};

enum class RunEnd { Completed, Stopped, Errors };
// "Import Completed", "Import Stopped", "Errors Encountered".
QString RunEndText(RunEnd end);

inline constexpr char kReviewFileName[] = "Illegal Import Data.txt";
// The question asked after a run with illegal entries.
QString ReviewQuestion();
// The warning when no program could open the review file.
QString EditorFailedMessage(const QString& reviewPath);

class ImportRun {
  public:
    // `folder` is the program folder (the group's table and the review file
    // live there).
    ImportRun(ImportSettings settings, QString folder, ImportObserver& observer);
    ~ImportRun();
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    // Runs the import once. Later calls do nothing and give the first result.
    RunEnd Run();
    // The Stop button: ends the run at the next check.
    void RequestStop() { stop_ = true; }

    const ImportCounters& Counters() const { return counters_; }
    QString ReviewPath() const;
    // True when the run ended at once on empty clipboard text: the window
    // closes without waiting.
    bool CloseWindow() const { return closeWindow_; }
    // "Importing:" text: the file path or "From Clipboard".
    QString SourceText() const;

    // Time source for the review header and the date added (tests).
    void SetClock(std::function<QDateTime()> now) { now_ = std::move(now); }

  private:
    struct State;
    void Execute();
    ImportSettings s_;
    QString folder_;
    ImportObserver& observer_;
    ImportCounters counters_;
    bool stop_ = false;
    bool ran_ = false;
    bool closeWindow_ = false;
    RunEnd end_ = RunEnd::Completed;
    std::function<QDateTime()> now_;
};

}  // namespace transfer::importer
