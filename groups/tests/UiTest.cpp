// The group dialog, the recipient dialog, the exclusion window and the group
// lists driven through their widgets offscreen, with a scripted prompter.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "Fixture.h"
#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
#include "groups/GroupDetails.h"
#include "groups/GroupNames.h"
#include "groups/ui/ExclusionWindow.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/GroupsController.h"
#include "groups/ui/RecipientDialog.h"

namespace groups::testing {
namespace {

using groups::ui::ExclusionWindow;
using groups::ui::GroupDialog;
using groups::ui::RecipientDialog;

class GroupsUi : public DataFolder {
  protected:
    QStringList Shown() const {
        QStringList out;
        for (const auto& s : prompter.shown) out << s.text;
        return out;
    }
    core::ui::ScriptedPrompter prompter;
};

TEST_F(GroupsUi, GroupDialogCreatesAGroupWithItsOwnIdentity) {
    GroupDialog d(dir(), GroupDialogMode::Add, {}, &prompter);
    d.SetToday(kToday);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Add New Group");
    EXPECT_FALSE(d.txtName->isEnabled());
    QTest::keyClicks(d.txtGroupName, "Fri/end.s");  // "/" and "." are swallowed
    EXPECT_EQ(d.txtGroupName->text(), "Friends");
    ASSERT_EQ(Shown(), QStringList(2, InvalidGroupCharsText()));
    EXPECT_EQ(prompter.shown[0].icon, QMessageBox::Information);

    d.chkIdentity->click();
    EXPECT_TRUE(d.txtName->isEnabled());
    QTest::keyClicks(d.txtName, "Ann Lee");
    QTest::keyClicks(d.txtEmail, "ann@lee.org");
    QTest::keyClicks(d.txtOrganisation, "Lee & Co");
    QTest::keyClicks(d.txtSignature, "Regards,");
    QTest::keyClick(d.txtSignature, Qt::Key_Return);  // Enter stays in the signature
    QTest::keyClicks(d.txtSignature, "Ann");
    EXPECT_TRUE(d.isVisible());
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Change().newPath, dir() + "Friends.gdb");
    EXPECT_TRUE(Exists("Friends.gdb"));
    EXPECT_EQ(Read("Friends.fkp"),
              FormatGroupDetails({false, "Ann Lee", "ann@lee.org", "Lee & Co", "", "Regards,\nAnn"},
                                 ShortDateText(kToday)));
}

TEST_F(GroupsUi, GroupDialogWarningsKeepItOpen) {
    MakeGroup("Work");
    struct Case {
        QString name;
        bool own;
        QString sender, email;
        QString warning;
    };
    const Case cases[] = {
        {"", false, "", "", "Please enter a Group name."},
        {"Exclusion List", false, "", "", "Sorry but this Group name cannot be used."},
        {"../../x", false, "", "", InvalidGroupCharsText()},  // pasted, not typed
        {"New", true, "", "a@b.c", "Please enter your Name."},
        {"New", true, "A", "", "Please enter your email address."},
        {"New", true, "A", "ab.c", "PLease enter a valid email address."},
        {"New", true, "A", "a@bc", "Please enter a valid email address."},
        {"work", false, "", "",
         "Sorry, this group already exists! Please choose a different Group Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        prompter.shown.clear();
        GroupDialog d(dir(), GroupDialogMode::Add, {}, &prompter);
        d.show();
        d.txtGroupName->setText(c.name);
        d.chkIdentity->setChecked(c.own);
        d.txtName->setText(c.sender);
        d.txtEmail->setText(c.email);
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_EQ(prompter.shown[0].text, c.warning);
        EXPECT_EQ(prompter.shown[0].icon, QMessageBox::Warning);
    }
    EXPECT_EQ(QDir(dir()).entryList({"*.gdb"}), QStringList{"Work.gdb"});
}

TEST_F(GroupsUi, GroupDialogModifyShowsTheDetailsAndRenames) {
    MakeGroup("Friends");
    MakeGroup("Work");
    ASSERT_TRUE(SaveGroupDetails(dir(), "Friends",
                                 {false, "Ann", "ann@x.org", "Org", "r@x.org", "S"}, kToday)
                    .ok);
    GroupDialog d(dir(), GroupDialogMode::Modify, "Friends", &prompter);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Modify Group Name");
    EXPECT_EQ(d.txtGroupName->text(), "Friends");
    EXPECT_TRUE(d.chkIdentity->isChecked());
    EXPECT_TRUE(d.txtEmail->isEnabled());
    EXPECT_EQ(d.txtReplyTo->text(), "r@x.org");
    d.txtGroupName->setText("WORK");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Shown(), QStringList{"Sorry, this group already exists! Please choose a different "
                                   "Group Name"});
    d.txtGroupName->setText("Family");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(Exists("Family.gdb"));
    EXPECT_FALSE(Exists("Friends.gdb"));
    EXPECT_EQ(ReadGroupDetails(dir(), "Family")->organisation, "Org");
}

class GroupsRecipientUi : public GroupsUi {
  protected:
    void SetUp() override { MakeGroup("Friends"); }
};

TEST_F(GroupsRecipientUi, AddDialogWritesEveryBox) {
    RecipientDialog d(dir(), "Friends", {}, &prompter);
    d.SetToday(kToday);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Add a New Recipient to 'Friends'");
    EXPECT_EQ(d.Box(RField::Zip)->maxLength(), 15);
    EXPECT_EQ(d.Box(RField::Web)->maxLength(), 75);
    EXPECT_EQ(d.Box(RField::Title)->maxLength(), 15);
    ASSERT_EQ(d.cboTitle->count(), 5);
    EXPECT_EQ(d.cboTitle->itemText(4), "Dr");
    QTest::keyClicks(d.Box(RField::Title), "Professorial");
    QTest::keyClicks(d.Box(RField::FirstName), "  Ann ");
    QTest::keyClicks(d.Box(RField::Country), "Wales");
    QTest::keyClicks(d.Box(RField::Field4), "extra");
    QTest::keyClicks(d.Box(RField::EmailAddress), "ann lee!@x.org");
    EXPECT_EQ(d.Box(RField::EmailAddress)->text(), "annlee@x.org");
    EXPECT_EQ(Shown(), QStringList{"Spaces are illegal in email address."});
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    std::optional<Recipient> r = ReadRecipient(dir(), "Friends", "annlee@x.org");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)[RField::Title], "Professori");
    EXPECT_EQ((*r)[RField::FirstName], "Ann");
    EXPECT_EQ((*r)[RField::Country], "Wales");
    EXPECT_EQ((*r)[RField::Field4], "extra");
}

TEST_F(GroupsRecipientUi, ExclusionQuestionYesNoCancel) {
    WriteExclusions({{"banned@x.org", "All Groups"}});
    for (auto answer : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Yes}) {
        prompter.shown.clear();
        prompter.answers = {answer};
        RecipientDialog d(dir(), "Friends", {}, &prompter);
        d.show();
        QTest::keyClicks(d.Box(RField::EmailAddress), "banned@x.org");
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_EQ(prompter.shown[0].text, ExcludedQuestionText());
        EXPECT_EQ(prompter.shown[0].buttons,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(d.isVisible(), answer == QMessageBox::Cancel);
        EXPECT_EQ(Emails("Friends").size(), answer == QMessageBox::Yes ? 1 : 0);
    }
    // The group now holds the address: adding it again is refused, the dialog stays.
    prompter.shown.clear();
    prompter.answers = {QMessageBox::Yes};
    RecipientDialog d(dir(), "Friends", {}, &prompter);
    d.show();
    QTest::keyClicks(d.Box(RField::EmailAddress), "BANNED@x.org");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Shown().last(), "This recipient already exists in this group.");
}

TEST_F(GroupsRecipientUi, ModifyDialogLoadsTheRecordAndWritesChanges) {
    AddRecipients("Friends", {"ann@x.org"});
    {
        RecipientDialog d(dir(), "Friends", "ANN@x.org", &prompter);
        d.show();
        EXPECT_EQ(d.windowTitle(), "Modify an Existing Recipient in 'Friends'");
        EXPECT_EQ(d.Box(RField::FirstName)->text(), "F0");
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Rejected);  // nothing changed
    }
    RecipientDialog d(dir(), "Friends", "ann@x.org", &prompter);
    d.show();
    d.Box(RField::LastName)->setText("Lee");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ((*ReadRecipient(dir(), "Friends", "ann@x.org"))[RField::LastName], "Lee");
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(GroupsRecipientUi, CustomAttachmentPathsUpTo50Characters) {
    // Files whose full paths are exactly 50 and 51 characters long.
    const int pad = 50 - int(dir().size()) - 4;
    ASSERT_GT(pad, 1);
    const QString fifty = dir() + QString(pad, 'a') + ".txt";
    const QString fiftyOne = dir() + QString(pad + 1, 'a') + ".txt";
    ASSERT_EQ(fifty.size(), 50);
    Write(QFileInfo(fifty).fileName(), "x");
    Write(QFileInfo(fiftyOne).fileName(), "x");
    RecipientDialog d(dir(), "Friends", {}, &prompter);
    d.show();
    prompter.files = {fiftyOne};
    QTest::mouseDClick(d.Box(RField::Field2), Qt::LeftButton);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].title, "Select a custom attachment for this recipient...");
    EXPECT_EQ(d.Box(RField::Field2)->text(), "");
    EXPECT_EQ(Shown(), QStringList{"Sorry but at present only file/path names of 50 characters "
                                   "or less can be used for custom attachment files."});
    prompter.files = {fifty};
    QTest::mouseDClick(d.Box(RField::Field2), Qt::LeftButton);
    EXPECT_EQ(d.Box(RField::Field2)->text(), fifty);
    // cancelled: the script has no file name left
    QTest::mouseDClick(d.Box(RField::Field2), Qt::LeftButton);
    EXPECT_EQ(d.Box(RField::Field2)->text(), fifty);
}

TEST_F(GroupsUi, ExclusionWindowEditsInMemoryAndWritesOnOk) {
    MakeGroup("Friends");
    WriteExclusions({{"a@x.org", "All Groups"}, {"b@x.org", "Friends"}});
    ExclusionWindow w(dir(), &prompter);
    w.show();
    EXPECT_EQ(w.lstExclude->List()->Count(), 2);
    EXPECT_EQ(w.lstExclude->toolTip(), "2 Recipients");
    EXPECT_FALSE(w.cmdImport->isEnabled());

    // The entry dialog: groups of the catalogue, then "All Groups" chosen.
    QString typed;
    QString group;
    w.SetEntryRunner([&](groups::ui::AddExcludeDialog& e) {
        EXPECT_EQ(e.cboGroup->count(), 2);
        EXPECT_EQ(e.cboGroup->currentText(), "All Groups");
        e.txtEmail->setText(typed);
        e.cboGroup->setCurrentText(group);
        QTest::mouseClick(e.cmdOK, Qt::LeftButton);
    });
    struct Case {
        QString address, group, warning;
    };
    const Case cases[] = {
        {"nodot@x", "All Groups", "This does not appear to be a valid address. Please verify."},
        {"A@X.ORG", "Friends", "This email address already exists in the list."},
        {"B@x.org", "Friends", "This email address already exists in the list."},
        {"b@x.org", "All Groups", ""},
        {"c@x.org", "Friends", ""},
    };
    for (const Case& c : cases) {
        prompter.shown.clear();
        typed = c.address;
        group = c.group;
        QTest::mouseClick(w.cmdAdd, Qt::LeftButton);
        EXPECT_EQ(Shown(), c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
    }
    EXPECT_EQ(w.lstExclude->toolTip(), "4 Recipients");
    EXPECT_EQ(Exclusions().size(), 2);  // nothing written yet

    prompter.shown.clear();
    w.lstExclude->SetRowSelected(0, true);
    prompter.answers = {QMessageBox::Yes};
    QTest::mouseClick(w.cmdDelete, Qt::LeftButton);
    EXPECT_EQ(Shown(), QStringList{"Are you sure you wish to delete the selected recipients?"});
    QTest::mouseClick(w.cmdOK, Qt::LeftButton);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(Exclusions(),
              (QList<ExclusionEntry>{
                  {"b@x.org", "Friends"}, {"b@x.org", "All Groups"}, {"c@x.org", "Friends"}}));
}

TEST_F(GroupsUi, ExclusionWindowDeleteMessagesAndCancel) {
    ExclusionWindow w(dir(), &prompter);
    w.show();
    QTest::mouseClick(w.cmdDelete, Qt::LeftButton);
    w.Entries().Add({"a@x.org", "All Groups"});
    w.Refresh();
    QTest::mouseClick(w.cmdDelete, Qt::LeftButton);
    prompter.answers = {QMessageBox::No};
    QTest::mouseClick(w.cmdDeleteAll, Qt::LeftButton);
    EXPECT_EQ(w.Entries().Count(), 1);
    EXPECT_EQ(Shown(),
              (QStringList{"There is nobody to remove from this list.",
                           "Please select somebody to remove from the list.",
                           "Are you sure you wish to delete all members of the exclusion list?"}));
    QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
    EXPECT_FALSE(Exists("Exclusion List.gdb"));
}

class GroupsListsUi : public GroupsUi {
  protected:
    void SetUp() override {
        groups = new core::ui::ListView(&window);
        groups->List()->SetColumns({"Group Name", "Recipients"});
        groupsOnly = new core::ui::ListView(&window);
        groupsOnly->List()->SetColumns({"Group Name", "Recipients"});
        recipients = new core::ui::ListView(&window);
        recipients->List()->SetColumns({"First Name", "Last Name", "Email Address"});
        recipients->SetMultiSelect(true);
        groups::ui::GroupViews v;
        v.window = &window;
        v.groups = groups;
        v.groupsOnly = groupsOnly;
        v.recipients = recipients;
        v.status = [this](const QString& text) { statusLine = text; };
        groups::ui::GroupServices s;
        s.folder = [this] { return dir(); };
        s.prompter = &prompter;
        s.doubleByteSafe = [this] { return dbSafe; };
        s.today = [] { return kToday; };
        s.runDialog = [this](QDialog& d) {
            if (drive) drive(d);
            return d.result();
        };
        controller = std::make_unique<groups::ui::GroupsController>(v, s);
    }
    QStringList Column(core::ui::ListView* l, int column) const {
        QStringList out;
        for (int r = 0; r < l->List()->Count(); ++r) out << l->List()->Cell(r, column);
        return out;
    }
    QWidget window;
    core::ui::ListView* groups = nullptr;
    core::ui::ListView* groupsOnly = nullptr;
    core::ui::ListView* recipients = nullptr;
    std::unique_ptr<groups::ui::GroupsController> controller;
    std::function<void(QDialog&)> drive;
    bool dbSafe = false;
    QString statusLine;  // the first status bar panel
};

TEST_F(GroupsListsUi, BothListsStayInStep) {
    MakeGroup("Work");
    MakeGroup("Alpha");
    AddRecipients("Alpha", {"a@x.org", "b@x.org"});
    controller->LoadDBGroups();
    EXPECT_EQ(Column(groups, 0), (QStringList{"Work", "Alpha"}));
    EXPECT_EQ(Column(groupsOnly, 1), (QStringList{"0", "2"}));

    groups->SetSelectedRow(1);
    emit groups->RowClicked(1);
    EXPECT_EQ(groupsOnly->SelectedRow(), 1);
    EXPECT_TRUE(groups->List()->IsBold(1));
    EXPECT_TRUE(groupsOnly->List()->IsBold(1));
    EXPECT_FALSE(groups->List()->IsBold(0));
    EXPECT_EQ(Column(recipients, 2), (QStringList{"a@x.org", "b@x.org"}));

    emit groups->HeadingClicked(0);  // ascending by name
    EXPECT_EQ(Column(groups, 0), (QStringList{"Alpha", "Work"}));
    EXPECT_EQ(Column(groupsOnly, 0), (QStringList{"Alpha", "Work"}));
    EXPECT_EQ(groups->SelectedRow(), -1);
    EXPECT_EQ(recipients->List()->Count(), 0);
    emit groupsOnly->HeadingClicked(0);  // then descending
    EXPECT_EQ(Column(groups, 0), (QStringList{"Work", "Alpha"}));
}

TEST_F(GroupsListsUi, NewModifyAndDeleteGroupThroughTheDialogs) {
    MakeGroup("Work");
    controller->LoadDBGroups();
    drive = [](QDialog& d) {
        auto& g = static_cast<GroupDialog&>(d);
        g.txtGroupName->setText("Friends");
        g.cmdOK->click();
    };
    controller->NewGroup();
    EXPECT_EQ(Column(groups, 0), (QStringList{"Work", "Friends"}));
    EXPECT_EQ(CatalogueGroups(dir()), (QStringList{"Work", "Friends"}));

    groups->SetSelectedRow(0);
    drive = [](QDialog& d) {
        auto& g = static_cast<GroupDialog&>(d);
        g.txtGroupName->setText("Jobs");
        g.cmdOK->click();
    };
    controller->ModifyGroup();
    EXPECT_EQ(Column(groups, 0), (QStringList{"Jobs", "Friends"}));
    EXPECT_EQ(groups->SelectedRow(), 0);

    prompter.answers = {QMessageBox::Yes};
    controller->DeleteGroup();
    EXPECT_EQ(Shown().last(), "Are you sure you wish to delete the group: 'Jobs' - permanently ?");
    EXPECT_EQ(Column(groups, 0), QStringList{"Friends"});
    EXPECT_EQ(CatalogueGroups(dir()), QStringList{"Friends"});

    prompter.shown.clear();
    groups->ClearRowSelection();
    controller->DeleteGroup();
    EXPECT_EQ(Shown(), QStringList{"Please select a group to modify first."});
}

TEST_F(GroupsListsUi, RecipientCommandsAndDeletionWithCompaction) {
    MakeGroup("Friends");
    controller->LoadDBGroups();
    controller->AddRec();
    EXPECT_EQ(Shown(), QStringList{"Please select Group first"});
    groups->SetSelectedRow(0);
    drive = [](QDialog& d) {
        auto& r = static_cast<RecipientDialog&>(d);
        r.Box(RField::FirstName)->setText("Zed");
        r.Box(RField::EmailAddress)->setText("zed@x.org");
        r.cmdOK->click();
    };
    controller->AddRec();
    EXPECT_EQ(Column(recipients, 2), QStringList{"zed@x.org"});
    EXPECT_EQ(Column(groups, 1), QStringList{"1"});

    AddRecipients("Friends", {"a@x.org", "b@x.org", "c@x.org", "d@x.org"});
    emit groups->RowClicked(0);
    ASSERT_EQ(recipients->List()->Count(), 5);
    for (int r : {0, 2, 4}) recipients->SetRowSelected(r, true);
    prompter.shown.clear();
    prompter.answers = {QMessageBox::Yes};
    for (bool safe : {true}) {
        dbSafe = safe;
        controller->DeleteRec();
    }
    EXPECT_EQ(Shown(), QStringList{"Are you sure you wish to delete the selected recipients"});
    EXPECT_EQ(Column(recipients, 2), (QStringList{"a@x.org", "c@x.org"}));
    EXPECT_EQ(Column(groups, 1), QStringList{"2"});
    EXPECT_EQ(QFileInfo(Path("Friends.gdb")).size(), 1248 + 2 * 754);
    EXPECT_TRUE(ScratchFiles().isEmpty());

    prompter.shown.clear();
    recipients->ClearRowSelection();
    controller->ModifyRec();
    controller->DeleteRec();
    EXPECT_EQ(Shown(), (QStringList{"Please select a Recipient to Modify first",
                                    "Please select a Recipient to Delete first"}));
}

TEST_F(GroupsListsUi, AMissingTableIsReportedAndDroppedFromTheLists) {
    MakeGroup("Friends");
    MakeGroup("Work");
    controller->LoadDBGroups();
    QFile::remove(Path("Friends.gdb"));
    groups->SetSelectedRow(0);
    emit groups->RowClicked(0);
    EXPECT_EQ(Shown(), QStringList{"This group no longer exists."});
    EXPECT_EQ(Column(groups, 0), QStringList{"Work"});
    EXPECT_EQ(CatalogueGroups(dir()), QStringList{"Work"});
}

TEST_F(GroupsListsUi, OldStyleNamesListedOfferedForRenameAndBadLinesReportedOnce) {
    MakeGroup("Work");
    ASSERT_TRUE(QFile::copy(Path("Work.gdb"), Path("My_List.gdb")));
    ASSERT_TRUE(QFile::copy(Path("Work.gdb"), Path("bad..name.gdb")));
    const QByteArray badLine = (dir() + "bad..name.gdb").toUtf8();
    Write("groups.lst", (dir() + "My_List.gdb\r\n").toUtf8() + badLine + "\r\n" +
                            (dir() + "Work.gdb\r\n").toUtf8());
    // Loaded while the window is hidden (behind the splash), the report waits
    // until the window can be seen.
    controller->LoadDBGroups();
    EXPECT_EQ(Column(groups, 0), (QStringList{"My_List", "Work"}));
    EXPECT_TRUE(Shown().isEmpty());
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Shown().isEmpty(); }, 5000));
    EXPECT_EQ(Shown(), QStringList{RefusedLinesText({QString::fromUtf8(badLine)})});
    EXPECT_EQ(prompter.shown.at(0).icon, QMessageBox::Warning);
    controller->LoadDBGroups();
    EXPECT_EQ(Shown().size(), 1);  // reported once

    groups->SetSelectedRow(0);
    emit groups->RowClicked(0);
    EXPECT_EQ(statusLine, OldStyleNameHint("My_List"));

    // Modify offers a new name; OK with the old one keeps it.
    QString note, selected;
    drive = [&](QDialog& d) {
        auto& g = static_cast<GroupDialog&>(d);
        if (auto* label = g.findChild<QLabel*>("lblOldName")) note = label->text();
        selected = g.txtGroupName->selectedText();
        g.cmdOK->click();
    };
    controller->ModifyGroup();
    EXPECT_EQ(note, OldStyleNameNote());
    EXPECT_EQ(selected, "My_List");
    EXPECT_EQ(Shown().size(), 1);
    EXPECT_EQ(Column(groups, 0), (QStringList{"My_List", "Work"}));

    drive = [](QDialog& d) {
        auto& g = static_cast<GroupDialog&>(d);
        g.txtGroupName->setText("My List");
        g.cmdOK->click();
    };
    groups->SetSelectedRow(0);
    controller->ModifyGroup();
    EXPECT_EQ(Column(groups, 0), (QStringList{"My List", "Work"}));
    EXPECT_EQ(Read("groups.lst"), (dir() + "My List.gdb\r\n").toUtf8() + badLine + "\r\n" +
                                      (dir() + "Work.gdb\r\n").toUtf8());
    EXPECT_EQ(Shown().size(), 1);

    // A plain name gets no hint.
    emit groups->RowClicked(1);
    EXPECT_NE(statusLine, OldStyleNameHint("Work"));
}

}  // namespace
}  // namespace groups::testing
