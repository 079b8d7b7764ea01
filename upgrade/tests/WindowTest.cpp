// The converter's window: what it lists, the exclusion tick box, and Update
// with its messages, in both modes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include "testkit/TempFolder.h"

#include "OldFiles.h"
#include "core/ui/Prompter.h"
#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "upgrade/Update.h"
#include "upgrade/ui/ConverterWindow.h"

namespace upgrade {
namespace {

using testing::OldRecord;
using testing::ReadTable;
using testing::WriteBytes;

const QDate kToday{2026, 12, 13};

// Each test gets a temporary folder; prompter_ records every message shown (text and icon) in
// `shown` and answers from the scripted `answers`, so tests can check messages without anyone
// clicking.
class ConverterWindowTest : public testkit::TempFolder {
  protected:
    // The folder with its trailing "/", as the converter takes it.
    QString dir() const { return Folder(); }
    // The texts of the recorded messages in the order they were shown, so a whole sequence can be
    // compared with one expected list.
    QStringList Shown() const {
        QStringList texts;
        for (const auto& s : prompter_.shown) texts << s.text;
        return texts;
    }
    core::ui::ScriptedPrompter prompter_;
};

// The box is unticked and disabled only when both the old list and the new table exist; every
// other combination leaves it ticked and usable.
TEST_F(ConverterWindowTest, ExclusionTickBoxFollowsTheFilesFound) {
    struct Case {
        const char* label;
        bool oldList, newTable;
        bool ticked, enabled;
    };
    const Case cases[] = {
        {"no old list", false, false, true, true},
        {"old list only", true, false, true, true},
        {"old list and table", true, true, false, false},
        {"table only", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder per case keeps one case's files from reaching the next.
        testkit::ScratchFolder d;
        const QString f = groups::FolderWithSlash(d.Dir());
        // The old list is written as "Rlist.Fkr", so the "old list and table" case also checks
        // that the lookup ignores the case of the name.
        if (c.oldList) WriteBytes(f + "Rlist.Fkr", OldRecord("x@example.org", ""));
        // An empty file is enough here: the case needs the table to exist, not to hold anything.
        if (c.newTable) WriteBytes(f + "Exclusion List.gdb", "");
        ui::ConverterWindow w(f, false, &prompter_);
        EXPECT_EQ(w.ExclusionBox()->isChecked(), c.ticked);
        EXPECT_EQ(w.ExclusionBox()->isEnabled(), c.enabled);
        EXPECT_EQ(w.ExclusionBox()->text(), "Convert the Exclusion List");
    }
}

// Friends holds the same address twice in different case, Old clashes with an existing Old.gdb,
// and Work has an upper-case extension, so one run covers duplicates, clashes and case.
TEST_F(ConverterWindowTest, UpdateConvertsListedGroupsThenAsksAboutTheExclusionList) {
    WriteBytes(Path("Friends.fkl"), OldRecord("john@example.org", "Mr John Smith") +
                                        OldRecord("JOHN@example.org", "Ann Lee"));
    WriteBytes(Path("Work.FKL"),
               OldRecord("a@example.org", "A B") + OldRecord("b@example.org", "C D"));
    WriteBytes(Path("Old.fkl"), OldRecord("c@example.org", ""));
    WriteBytes(Path("Old.gdb"), "a version 3 group of that name");
    WriteBytes(Path("rlist.fkr"), OldRecord("spam@example.org", ""));

    ui::ConverterWindow w(dir(), false, &prompter_);
    // Three groups listed by name, Work included despite ".FKL", and Old too, although it is
    // refused later at Update.
    ASSERT_EQ(w.GroupList()->count(), 3);
    EXPECT_EQ(w.GroupList()->item(0)->text(), "Friends");
    EXPECT_EQ(w.GroupList()->item(1)->text(), "Old");
    EXPECT_EQ(w.GroupList()->item(2)->text(), "Work");
    EXPECT_EQ(w.StatusLine()->text(), "Press Update to Begin");
    EXPECT_EQ(w.Counter()->text(), "0");
    w.show();

    // Used in order: Ok to the clash warning, Ok to the closing message, Yes to the exclusion
    // question.
    prompter_.answers = {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Yes};
    w.UpdateButton()->click();
    EXPECT_EQ(Shown(), (QStringList{"Sorry, this group already exists in version 3 format! Please "
                                    "rename it from Flockpost if you wish to later update this "
                                    "Group.",
                                    AllUpdatedText(), ConvertExclusionQuestion()}));
    EXPECT_EQ(prompter_.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(prompter_.shown[1].icon, QMessageBox::Information);
    EXPECT_EQ(prompter_.shown[2].icon, QMessageBox::Question);
    EXPECT_EQ(w.Counter()->text(), "4");  // 1 + 2 recipients and 1 exclusion entry
    EXPECT_EQ(w.StatusLine()->text(), "Converting Exclusion List");
    // Old is left out because its v3 table already existed, so only the converted groups enter the
    // catalogue.
    EXPECT_EQ(groups::CatalogueGroups(dir()), (QStringList{"Friends", "Work"}));
    // Two addresses differing only in case give one row.
    EXPECT_EQ(ReadTable(Path("Friends.gdb")).size(), 1u);
    EXPECT_EQ(ReadTable(Path("Exclusion List.gdb")).size(), 1u);
    // In attended mode the window stays open and both buttons come back on after the run.
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.UpdateButton()->isEnabled());
    EXPECT_TRUE(w.CloseButton()->isEnabled());

    // Again: every group is there already; the exclusion list too.
    prompter_.shown.clear();
    w.UpdateButton()->click();
    // On the second run nothing is converted; the last of the five messages, a Critical one,
    // refuses the exclusion list because its table now exists.
    EXPECT_EQ(Shown().size(), 5);
    EXPECT_EQ(Shown().back(), "An Exclusion list already exists in version 3 format.");
    EXPECT_EQ(prompter_.shown.back().icon, QMessageBox::Critical);
}

TEST_F(ConverterWindowTest, UnattendedConvertsWithoutClosingMessageAndCloses) {
    for (const char* name : {"One.fkl", "Two.fkl", "Three.fkl"})
        WriteBytes(Path(name), OldRecord(QByteArray(name) + "@example.org", "Ann Lee"));
    WriteBytes(Path("rlist.fkr"), OldRecord("spam@example.org", ""));
    // These cases show that a capital G anywhere in any argument turns unattended mode on, while a
    // lowercase g or no arguments leaves it off.
    EXPECT_TRUE(IsUnattended({"/G"}));
    EXPECT_TRUE(IsUnattended({"/x", "aGb"}));
    EXPECT_FALSE(IsUnattended({"/g"}));
    EXPECT_FALSE(IsUnattended({}));

    ui::ConverterWindow w(dir(), true, &prompter_);
    w.show();
    prompter_.answers = {QMessageBox::No};  // the exclusion question is asked all the same
    w.UpdateButton()->click();
    // Unattended mode skips the closing message but still asks the exclusion question; answering
    // No leaves no exclusion table.
    EXPECT_EQ(Shown(), QStringList{ConvertExclusionQuestion()});
    EXPECT_EQ(groups::CatalogueGroups(dir()), (QStringList{"One", "Three", "Two"}));
    EXPECT_FALSE(QFile::exists(Path("Exclusion List.gdb")));
    // One recipient from each of the three groups; the exclusion list adds nothing because it was
    // declined.
    EXPECT_EQ(w.Counter()->text(), "3");
    EXPECT_FALSE(w.isVisible());
}

// With no old groups the only message says so, and no catalogue file is created.
TEST_F(ConverterWindowTest, NothingToConvertSaysSo) {
    ui::ConverterWindow w(dir(), false, &prompter_);
    EXPECT_EQ(w.GroupList()->count(), 0);
    w.UpdateButton()->click();
    EXPECT_EQ(Shown(), QStringList{NoOldGroupsText()});
    EXPECT_FALSE(QFile::exists(Path("groups.lst")));
}

}  // namespace
}  // namespace upgrade
