// Times the group operations that must stay quick on big lists:
//   - the record count of a 1,000,000-recipient group (the group lists),
//   - loading the first 32,000 rows of that group into the recipient list,
//   - opening the exclusion list window on 32,000 entries,
//   - deleting three recipients of the big group (one pass and a compaction).
// Usage: QT_QPA_PLATFORM=offscreen bench_groups [recipients=1000000] [folder]
// The budget for the first three is one second each.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
#include "groups/Catalogue.h"
#include "groups/Exclusion.h"
#include "groups/Files.h"
#include "groups/GroupManager.h"
#include "groups/Recipients.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupsController.h"
#include "recbox/RecBox.h"

namespace {

double Millis(QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

void Report(const char* what, double ms, double budgetMs) {
    if (budgetMs > 0) {
        std::printf("%-58s %10.1f ms  (budget %.0f ms, %.2f of it)\n", what, ms, budgetMs,
                    ms / budgetMs);
    } else {
        std::printf("%-58s %10.1f ms\n", what, ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir temp;
    const QString folder =
        groups::FolderWithSlash(argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path());
    const QString group = QStringLiteral("Big");
    QElapsedTimer t;

    if (!groups::IsFile(groups::TablePath(folder, group))) {
        t.start();
        groups::GroupChange c = groups::AcceptGroup(folder, groups::GroupDialogMode::Add,
                                                    {group, {}}, {}, QDate::currentDate());
        groups::UpdateGroupList(folder, {}, {}, c.newPath);
        recbox::RecBox db;
        db.StartDb(groups::EnginePath(groups::TablePath(folder, group)));
        for (int i = 0; i < count; ++i) {
            db.AddNew();
            db.SetField("FirstName", "First" + std::to_string(i));
            db.SetField("LastName", "Last" + std::to_string(i));
            db.SetField("EmailAddress", "person" + std::to_string(i) + "@example.org");
        }
        db.StopDb();
        Report("setup: writing the group through the engine", Millis(t), 0);
    }

    t.start();
    const groups::GroupListing listing = groups::LoadDBGroups(folder);
    Report("group lists with record counts (LoadDBGroups)", Millis(t), 1000);
    std::printf("  groups: %lld, records in %s: %d\n", (long long)listing.groups.size(),
                qPrintable(group), listing.groups.isEmpty() ? 0 : listing.groups[0].recordCount);

    t.start();
    const groups::RecipientListing rows = groups::LoadDBUsers(folder, group);
    Report("first 32,000 rows read (LoadDBUsers logic)", Millis(t), 1000);

    // The same through the window controller into the list control.
    QWidget window;
    core::ui::ListView groupList(&window), groupsOnly(&window), recipients(&window);
    groupList.List()->SetColumns({"Group Name", "Recipients"});
    groupsOnly.List()->SetColumns({"Group Name", "Recipients"});
    recipients.List()->SetColumns({"First Name", "Last Name", "Email Address"});
    groups::ui::GroupViews views;
    views.window = &window;
    views.groups = &groupList;
    views.groupsOnly = &groupsOnly;
    views.recipients = &recipients;
    groups::ui::GroupServices services;
    services.folder = [&] { return folder; };
    core::ui::ScriptedPrompter prompter;  // answers the 32,000-row information
    services.prompter = &prompter;
    groups::ui::GroupsController controller(views, services);
    controller.LoadDBGroups();
    window.show();
    groupList.SetSelectedRow(0);
    t.start();
    controller.LoadDBUsers();  // shows the 32,000-row information through the prompter
    QApplication::processEvents();
    Report("recipient list filled and shown (LoadDBUsers window)", Millis(t), 1000);
    for (const auto& m : prompter.shown)
        std::printf("  message: %s\n", qPrintable(m.text.left(60)));
    std::printf("  rows listed: %d of %d\n", recipients.List()->Count(), rows.recordCount);

    groups::ExclusionList exclusions;
    for (int i = 0; i < groups::kMaxExclusionRows; ++i) {
        exclusions.Add({QString("excluded%1@example.org").arg(i),
                        i % 2 ? QStringLiteral("All Groups") : group});
    }
    t.start();
    exclusions.Save(folder);
    Report("exclusion list of 32,000 written (OK)", Millis(t), 0);
    t.start();
    {
        groups::ui::ExclusionWindow w(folder, &prompter);
        w.show();
        QApplication::processEvents();
        Report("exclusion window opened on 32,000 entries", Millis(t), 1000);
        std::printf("  rows: %d\n", w.lstExclude->List()->Count());
    }

    t.start();
    const groups::Outcome del = groups::DeleteRecipients(
        folder, group,
        {"person7@example.org", "person500000@example.org", "person999999@example.org"}, false);
    Report("three recipients deleted and the group compacted", Millis(t), 0);
    std::printf("  %s, records now %d\n", del.ok ? "ok" : qPrintable(del.Texts().join("; ")),
                groups::CountDBUsers(folder, group).count);
    return 0;
}
