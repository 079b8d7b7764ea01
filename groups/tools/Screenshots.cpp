// Renders the group dialog, the recipient dialog and the exclusion list
// window with sample data into PNG files, for the documentation:
//   QT_QPA_PLATFORM=offscreen groups_screenshots <output folder>
// With --show, opens one window on sample data for a screenshot of the real
// screen (tools/gui-shot): "search" the search view after a search,
// "repair" the repair window reporting on a damaged group.
//   groups_screenshots --show search|repair
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "core/ui/ListView.h"
#include "groups/Catalogue.h"
#include "groups/Exclusion.h"
#include "groups/Files.h"
#include "groups/GroupDetails.h"
#include "groups/GroupManager.h"
#include "groups/Recipients.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/MaintenanceWindows.h"
#include "groups/ui/RecipientDialog.h"
#include "groups/ui/SearchWindow.h"

namespace {

// processEvents lets the shown widget lay out and paint before it is grabbed. The result is
// printed, and returned so that main can combine every shot into its exit code.
bool Save(QWidget& w, const QString& path) {
    w.show();
    QApplication::processEvents();
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Sample recipients for the shown windows.
void AddSamplePeople(const QString& folder, const QString& group, int count) {
    const char* first[] = {"Ann",   "Bruno", "Chloe", "Dmitri", "Emma", "Farid",
                           "Grace", "Hiro",  "Ines",  "Jonas",  "Kofi", "Lena"};
    const char* last[] = {"Lee",      "Costa",  "Martin", "Ivanov", "Schulz", "Haddad",
                          "Anderson", "Tanaka", "Silva",  "Berg",   "Mensah", "Novak"};
    // Since 5 and 12 share no factor, each run of 12 rows uses every last name once, each time
    // with a different first name. For example, i = 1 gives Bruno Haddad. Appending i keeps the
    // addresses unique after the names repeat, as with the 48 rows of the search view.
    for (int i = 0; i < count; ++i) {
        groups::Recipient r;
        r[groups::RField::FirstName] = first[i % 12];
        r[groups::RField::LastName] = last[(i * 5) % 12];
        r[groups::RField::EmailAddress] =
            QString("%1.%2%3@example.org")
                .arg(QString(first[i % 12]).toLower(), QString(last[(i * 5) % 12]).toLower())
                .arg(i);
        r[groups::RField::City] = "Leeds";
        groups::AddNewDBUser(folder, group, r, {}, QDate::currentDate());
    }
}

int Show(const QString& what) {
    // The temporary folder is deleted when Show returns. exec blocks until the window closes, so
    // the data lasts as long as the window is open.
    QTemporaryDir data;
    const QString folder = data.path() + '/';
    for (const char* name : {"Spring Customers", "Partners", "Newsletter"}) {
        // AcceptGroup creates the group, and UpdateGroupList then takes its new path, so the two
        // calls must stay in this order.
        groups::GroupChange c = groups::AcceptGroup(folder, groups::GroupDialogMode::Add,
                                                    {name, {}}, {}, QDate::currentDate());
        groups::UpdateGroupList(folder, groups::CatalogueGroups(folder), {}, c.newPath);
    }
    // Any value other than "search" leads to the repair window.
    if (what == QLatin1String("search")) {
        AddSamplePeople(folder, "Spring Customers", 48);
        groups::ui::SearchServices services;
        services.exportView = [] {};
        services.exclusionList = [](const QString&) {};
        groups::ui::SearchWindow w(folder, "Spring Customers", services);
        // The criteria are set before the click, so the search runs on them.
        w.cboField->setCurrentText("Last Name");
        w.cboComparison->setCurrentText("Contains");
        w.txtValue->setText("an");
        w.show();
        // The delay lets the window appear on screen before the search starts. Tying the timer to
        // w drops it if the window is gone.
        QTimer::singleShot(300, &w, [&w] { w.cmdSearch->click(); });
        return w.exec();
    }
    AddSamplePeople(folder, "Newsletter", 6);
    // Neither address contains '@', which gives the repair report bad rows to list.
    for (const char* broken : {"john.smith-at-example.org", "unknown"}) {
        groups::Recipient r;
        r[groups::RField::EmailAddress] = broken;
        groups::AddNewDBUser(folder, "Newsletter", r, {}, QDate::currentDate());
    }
    QFile table(groups::TablePath(folder, "Newsletter"));
    // If the table cannot be opened, nothing is appended and the group stays undamaged.
    if (table.open(QIODevice::Append)) table.write(QByteArray(300, 'Q'));  // a torn tail
    table.close();
    groups::ui::RepairWindow w(folder, false, nullptr);
    w.cmbGroup->setCurrentText("Newsletter");
    w.show();
    // The repair window is on screen before Repair is clicked.
    QTimer::singleShot(500, &w, [&w] { w.cmdRepair->click(); });
    return w.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // "--show" only takes effect with a second argument; on its own it becomes the output folder
    // name.
    if (argc > 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--show"))
        return Show(QString::fromLocal8Bit(argv[2]));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);
    QTemporaryDir data;
    const QString folder = data.path() + '/';
    const QDate today = QDate::currentDate();
    for (const char* name : {"Friends", "Newsletter", "Customers"}) {
        groups::GroupChange c =
            groups::AcceptGroup(folder, groups::GroupDialogMode::Add, {name, {}}, {}, today);
        groups::UpdateGroupList(folder, groups::CatalogueGroups(folder), {}, c.newPath);
    }
    // Gives Newsletter a details file, so the Modify dialog opens with its identity boxes filled.
    groups::SaveGroupDetails(folder, "Newsletter",
                             {false, "Ann Lee", "news@lee-shop.example", "Lee & Co",
                              "replies@lee-shop.example", "Kind regards,\nAnn Lee\nLee & Co"},
                             today);
    // Each Save is ANDed in, so every shot is still attempted after a failure, and any failure
    // makes the exit code 1.
    bool ok = true;
    {
        groups::ui::GroupDialog d(folder, groups::GroupDialogMode::Modify, "Newsletter");
        ok &= Save(d, out + "/groups-group-dialog.png");
    }
    {
        groups::Recipient r;
        r[groups::RField::Title] = "Dr";
        r[groups::RField::FirstName] = "John";
        r[groups::RField::Initial] = "A";
        r[groups::RField::LastName] = "Smith";
        r[groups::RField::EmailAddress] = "john.smith@example.org";
        r[groups::RField::City] = "Cardiff";
        r[groups::RField::Country] = "Wales";
        r[groups::RField::Company] = "Smith Surgery";
        r[groups::RField::Field1] = "/home/ann/letters/smith.pdf";
        // The recipient must exist in Friends before the dialog looks it up by address.
        groups::AddNewDBUser(folder, "Friends", r, {}, today);
        groups::ui::RecipientDialog d(folder, "Friends", "john.smith@example.org");
        ok &= Save(d, out + "/groups-recipient-dialog.png");
    }
    {
        groups::ExclusionList list;
        list.Add({"unsubscribed@example.org", "All Groups"});
        list.Add({"bounced@example.net", "Newsletter"});
        list.Add({"john.smith@example.org", "Customers"});
        list.Add({"no-mail@example.com", "All Groups"});
        // Saved to the folder first, so the window built on that folder has these entries to show.
        list.Save(folder);
        groups::ui::ExclusionWindow w(folder);
        // Selecting the second row shows a highlighted entry in the image.
        w.lstExclude->SetRowSelected(1, true);
        ok &= Save(w, out + "/groups-exclusion-list.png");
    }
    return ok ? 0 : 1;
}
