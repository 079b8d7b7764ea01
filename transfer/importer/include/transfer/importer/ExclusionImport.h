// The exclusion list's import: every e-mail address found in a file or in
// clipboard text is added, for one group (or "All Groups"), to the exclusion
// list window's working list, unless the list holds it already for that group
// or for all groups, or the filters drop it.
#pragma once

#include <QString>
#include <QStringList>

#include "groups/Exclusion.h"
#include "transfer/importer/ImportRun.h"

namespace transfer::importer {

struct ExclusionImportSettings {
    ImportSettings::Source source = ImportSettings::Source::File;
    QString filePath;
    QString clipboardText;
    QString encoding;
    QString group;  // a group name or "All Groups"
    QStringList filters;
};

// Candidates this long or longer are not addresses.
inline constexpr size_t kMaxExclusionAddress = 76;

class ExclusionImportRun {
  public:
    ExclusionImportRun(ExclusionImportSettings settings, groups::ExclusionList& list,
                       ImportObserver& observer);

    RunEnd Run();
    void RequestStop() { stop_ = true; }
    const ImportCounters& Counters() const { return counters_; }
    bool CloseWindow() const { return closeWindow_; }
    QString SourceText() const;

  private:
    bool AddExclusion(std::string_view address);
    ExclusionImportSettings s_;
    groups::ExclusionList& list_;
    ImportObserver& observer_;
    ImportCounters counters_;
    bool stop_ = false;
    bool error_ = false;
    bool ran_ = false;
    bool closeWindow_ = false;
    RunEnd end_ = RunEnd::Completed;
    QString upperGroup_;
    QString status_;
    qint64 progress_ = 0, maximum_ = 0;
};

}  // namespace transfer::importer
