// Renders the group dialog, the recipient dialog and the exclusion list
// window with sample data into PNG files, for the documentation:
//   QT_QPA_PLATFORM=offscreen groups_screenshots <output folder>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>

#include "groups/Catalogue.h"
#include "groups/Exclusion.h"
#include "groups/GroupDetails.h"
#include "groups/GroupManager.h"
#include "groups/Recipients.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/RecipientDialog.h"
#include "shell/ui/ListView.h"

namespace {

bool Save(QWidget& w, const QString& path) {
    w.show();
    QApplication::processEvents();
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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
    groups::SaveGroupDetails(folder, "Newsletter",
                             {false, "Ann Lee", "news@lee-shop.example", "Lee & Co",
                              "replies@lee-shop.example", "Kind regards,\nAnn Lee\nLee & Co"},
                             today);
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
        list.Save(folder);
        groups::ui::ExclusionWindow w(folder);
        w.lstExclude->setRowSelected(1, true);
        ok &= Save(w, out + "/groups-exclusion-list.png");
    }
    return ok ? 0 : 1;
}
