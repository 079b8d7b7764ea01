/*
 * Drives one Update run. Each listed group is converted in turn, with a running counter passed to
 * the host's Progress and each group's messages shown once it finishes. After the groups, the old
 * exclusion list is converted only when the tick box is set, the old file exists, no table exists
 * yet, and the user answers Yes. The host must show, ask and report progress synchronously, since
 * every call is made in sequence on the run's path.
 */
#include "upgrade/Update.h"

#include <QStringList>

namespace upgrade {
namespace {

void ShowAll(UpdateHost& host, const groups::Outcome& outcome) {
    for (const groups::Message& m : outcome.messages) host.Show(m);
}

}  // namespace

QString NoOldGroupsText() {
    return QStringLiteral(
        "No Flockpost v1.* (or 2.*) groups were found. Please consult the documentation for this "
        "utility for further information.");
}

QString AllUpdatedText() {
    return QStringLiteral("All Groups Have been Updated!\nPlease Restart Flockpost v3.0 now.");
}

QString ConvertExclusionQuestion() {
    return QStringLiteral("Would you like to convert your Exclusion list?");
}

int RunUpdate(const QString& folder, const QList<OldGroup>& listed, const UpdateOptions& options,
              const QDate& today, UpdateHost& host) {
    int total = 0;
    // With no groups the exclusion list is still considered below.
    if (listed.isEmpty()) {
        host.Show({groups::MessageKind::Information, NoOldGroupsText()});
    } else {
        for (const OldGroup& g : listed) {
            // The counter is cumulative: group two's progress starts at group one's total.
            host.Progress(QStringLiteral("Converting Groups"), total);
            const GroupResult r = ConvertGroup(folder, g, today, [&](int added) {
                host.Progress(QStringLiteral("Creating V3 Group"), total + added);
            });
            // A failed or skipped group adds 0, since its result's added was reset or never
            // raised.
            total += r.added;
            host.Progress(QStringLiteral("Converting Groups"), total);
            ShowAll(host, r.outcome);
        }
        // The closing message is shown only in attended runs.
        if (!options.unattended) host.Show({groups::MessageKind::Information, AllUpdatedText()});
    }

    const QString oldExclusion = FindOldExclusionList(folder);
    if (options.convertExclusion && !oldExclusion.isEmpty()) {
        // Checked before asking, so the user isn't asked a question that would only fail.
        // Unattended runs skip the error silently.
        if (ExclusionTableExists(folder)) {
            if (!options.unattended) {
                host.Show(
                    {groups::MessageKind::Error,
                     QStringLiteral("An Exclusion list already exists in version 3 format.")});
            }
        } else if (host.AskYesNo(ConvertExclusionQuestion())) {
            host.Progress(QStringLiteral("Converting Exclusion List"), total);
            const ExclusionResult r = ConvertExclusionList(folder, oldExclusion, [&](int added) {
                host.Progress(QStringLiteral("Converting Exclusion List"), total + added);
            });
            total += r.added;
            host.Progress(QStringLiteral("Converting Exclusion List"), total);
            ShowAll(host, r.outcome);
        }
    }
    return total;
}

bool IsUnattended(const QStringList& arguments) {
    // Any capital G counts, wherever it is: {"/G"} qualifies, and so does an argument such as a
    // path holding "G"; "/g" does not.
    return arguments.join(u' ').contains(u'G');
}

}  // namespace upgrade
