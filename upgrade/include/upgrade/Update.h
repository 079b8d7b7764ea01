// The converter's Update run, shared by its window and its tests: converts
// every listed old group in order, then (when asked) the old exclusion list,
// reporting through a host that shows the messages and progress.
#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include "groups/Outcome.h"
#include "upgrade/Conversion.h"

namespace upgrade {

// What the run needs from whoever started it.
class UpdateHost {
  public:
    virtual ~UpdateHost() = default;
    // Shows a message with the icon its kind names; returns when dismissed.
    virtual void Show(const groups::Message& message) = 0;
    // Asks a Yes/No question; true for Yes.
    virtual bool AskYesNo(const QString& question) = 0;
    // The status line and the "Number of Recipients updated:" counter;
    // called after every record.
    virtual void Progress(const QString& status, int count) = 0;
};

struct UpdateOptions {
    bool unattended = false;        // no closing message, no "already exists" error
    bool convertExclusion = false;  // the "Convert the Exclusion List" tick box
};

// The texts of the run.
QString NoOldGroupsText();
QString AllUpdatedText();
QString ConvertExclusionQuestion();

// Runs Update for the groups listed in the window (in that order) and the
// old exclusion list of the folder. Returns the number of recipients and
// entries added.
int RunUpdate(const QString& folder, const QList<OldGroup>& listed, const UpdateOptions& options,
              const QDate& today, UpdateHost& host);

// True when the command line (the arguments joined by spaces) holds a "G"
// anywhere, letter case significant: unattended mode.
bool IsUnattended(const QStringList& arguments);

}  // namespace upgrade
