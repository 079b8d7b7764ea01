// The main window: commands by identifier, tabs and views, enabling rules, merge tokens.
#include "GuiTest.h"
#include "shell/AppSettings.h"
#include "shell/IniFile.h"
#include "shell/ui/AppIcon.h"
#include "shell/ui/Desktop.h"
#include "shell/ui/MainWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

using namespace shell;
using namespace shell::ui;
using shell::testing::GuiTest;

namespace {

class ShellMainWindowTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        GlobalSettings() = AppSettings();
        w = std::make_unique<MainWindow>();
        w->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        w->setSecondInstance(true);  // nothing to save
        w.reset();
        GuiTest::TearDown();
    }
    void addGroup(ListView* list, const QString& name, int recipients) {
        list->list()->addRow({name, QString::number(recipients)});
    }
    bool enabled(const char* name) { return w->button(QLatin1String(name))->isEnabled(); }

    std::unique_ptr<MainWindow> w;
};

TEST_F(ShellMainWindowTest, CaptionTabsAndControls) {
    EXPECT_EQ(w->windowTitle(), "Corvane Flockpost");
    auto* tabs = w->findChild<QTabWidget*>("SSTabMain");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabText(0), "Edit Message");
    EXPECT_EQ(tabs->tabText(1), "Group Setup");
    EXPECT_EQ(tabs->tabText(2), "Message History");
    for (const char* name :
         {"cmbgroup", "Combo1", "txtSubject", "txtMessage", "txtHTML", "cbattachlist", "Combo2",
          "lstGroup", "lstUser", "lstNR", "lstMessages", "StatusBar1"})
        EXPECT_TRUE(w->findChild<QWidget*>(QLatin1String(name))) << name;
    for (const char* name :
         {"cmdHTML",     "cmdAttach",   "cmdAddGroup", "cmdModGroup", "cmdDelete",   "Command10",
          "Command5",    "cmdAddUser",  "cmdModUser",  "cmdDelUser",  "cmdCopy",     "cmdMove",
          "cmdFind",     "cmdNRNew",    "cmdNRModify", "cmdNRDelete", "cmdNRImport", "cmdNRExport",
          "cmdNRAddRec", "cmdNRSearch", "cmdOpenMsg",  "Command9"})
        EXPECT_TRUE(w->button(QLatin1String(name))) << name;
    EXPECT_EQ(w->button("cmdNRSearch")->text(), "Search && Other Recipient Functions");
    EXPECT_EQ(w->groupList()->list()->columns(), (QStringList{"Group Name", "Recipients"}));
    EXPECT_EQ(w->recipientList()->list()->columns(),
              (QStringList{"First Name", "Last Name", "Email Address"}));
}

TEST_F(ShellMainWindowTest, MenusToolbarsAndStatusTexts) {
    QStringList titles;
    for (QAction* a : w->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Merge", "&Insert", "&Tools", "Plug-ins",
                                   "Set&up", "&Help"}));
    QStringList file;
    for (QAction* a : w->bars().menu("ID_File")->actions())
        file << (a->isSeparator() ? "|" : a->objectName());
    EXPECT_EQ(file, (QStringList{"ID_New", "ID_Open", "ID_Save", "|", "ID_Print", "ID_PrintSetup",
                                 "|", "ID_Send", "|", "ID_Exit"}));
    QStringList edit;
    for (QAction* a : w->bars().toolBar("Edit Tools")->actions())
        edit << (a->isSeparator() ? "|" : a->objectName());
    EXPECT_EQ(edit, (QStringList{"ID_New", "ID_Open", "ID_Save", "|", "ID_Undo", "ID_Cut",
                                 "ID_Copy", "ID_Paste", "ID_Clear", "|", "ID_SpellCheck"}));
    EXPECT_EQ(w->bars().action("ID_PrintSetup")->statusTip(), "Configured the default printer");
    EXPECT_EQ(w->bars().action("ID_Send")->text(), "Prepare to Sen&d");
    EXPECT_EQ(w->bars().menuCount("ID_AdditionalInformation"), 4);
    w->bars().action("ID_Import")->hover();
    EXPECT_EQ(w->statusText(), "Import Recipient Information from another Source");
}

TEST_F(ShellMainWindowTest, CommandsByIdentifierReachRegisteredHandlers) {
    QStringList ran;
    for (const char* id :
         {"ID_Send", "ID_ExclusionList", "ID_EmailSettings", "cmdAddGroup", "Popup.Group.Modify"})
        w->dispatcher().registerHandler(QLatin1String(id), [&](const QString& i) { ran << i; });
    int closed = 0;
    w->hooks().closeDatabase = [&] { ++closed; };
    w->selectTab(MainWindow::GroupTab);
    w->bars().trigger("ID_Send");
    EXPECT_EQ(w->currentTab(), MainWindow::EditTab);  // compose first
    w->selectTab(MainWindow::HistoryTab);
    w->bars().trigger("ID_ExclusionList");
    EXPECT_EQ(closed, 1);  // database closed first
    EXPECT_EQ(w->currentTab(), MainWindow::HistoryTab);
    w->bars().trigger("ID_EmailSettings");
    w->button("cmdAddGroup")->click();
    w->popup("Group")->findChild<QAction*>("Popup.Group.Modify")->trigger();
    EXPECT_EQ(ran, (QStringList{"ID_Send", "ID_ExclusionList", "ID_EmailSettings", "cmdAddGroup",
                                "Popup.Group.Modify"}));
}

TEST_F(ShellMainWindowTest, DispatcherErrorShowsToolAndExactError) {
    w->dispatcher().registerHandler(
        "ID_Search", [](const QString&) { throw CommandError("Path not found", 76); });
    w->bars().trigger("ID_Search");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(prompts.shown[0].text,
              "An error was encountered via the following tool: ID_Search\n\nExact Error: Path not "
              "found - 76");
    EXPECT_TRUE(w->isVisible());  // the program keeps running
}

TEST_F(ShellMainWindowTest, TabChangesAndActionPanel) {
    EXPECT_EQ(w->actionPanelText(), "Prepare to Send");
    EXPECT_EQ(w->actionPanel()->toolTip(), "Prepare to Send this message now");
    w->selectTab(MainWindow::GroupTab);
    EXPECT_EQ(w->actionPanelText(), "Groups Only");
    EXPECT_FALSE(w->bars().isEnabled("ID_Copy"));
    EXPECT_FALSE(w->bars().isEnabled("ID_SelectAll"));
    w->clickActionPanel();
    EXPECT_FALSE(w->groupsAndRecipientsView());
    EXPECT_EQ(w->actionPanelText(), "Groups/Recipients");
    EXPECT_EQ(w->actionPanel()->toolTip(), "Switch to Group/Recipient view");
    EXPECT_TRUE(w->groupsOnlyList()->isVisible());
    EXPECT_FALSE(w->groupList()->isVisible());
    w->clickActionPanel();
    EXPECT_TRUE(w->groupsAndRecipientsView());
    EXPECT_EQ(w->actionPanelText(), "Groups Only");
    w->selectTab(MainWindow::HistoryTab);
    EXPECT_TRUE(w->actionPanel()->isHidden());
    EXPECT_EQ(w->actionPanel()->text(), "");
    int sends = 0;
    w->dispatcher().registerHandler("ID_Send", [&](const QString&) { ++sends; });
    w->selectTab(MainWindow::EditTab);
    w->clickActionPanel();
    EXPECT_EQ(sends, 1);
}

TEST_F(ShellMainWindowTest, ViewEntryOfPopupTogglesAndIsCaptioned) {
    addGroup(w->groupList(), "Friends", 2);
    w->selectTab(MainWindow::GroupTab);
    w->groupList()->setSelectedRow(0);
    // Each popup is captioned for the view that shows as it opens; its "View"
    // entry then switches to the other view.
    const struct {
        ListView* list;
        const char* popup;
        bool groupsAndRecipientsBefore;
        const char* caption;
    } cases[] = {
        {w->groupList(), "Group", true, "Switch to Group Only View"},
        {w->groupsOnlyList(), "Group", false, "Switch to Group && Recipient View"},
        {w->recipientList(), "Recipient", true, "Switch to Group Only View"},
        {w->groupsOnlyList(), "Group", false, "Switch to Group && Recipient View"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.popup) + " popup, caption " + c.caption);
        ASSERT_EQ(w->groupsAndRecipientsView(), c.groupsAndRecipientsBefore);
        QMenu* menu = w->popup(c.popup);
        QAction* view = menu->findChild<QAction*>(QStringLiteral("Popup.%1.View").arg(c.popup));
        ASSERT_NE(view, nullptr);
        view->setText(QString());  // the caption must come from opening the popup
        emit c.list->popupRequested(0, w->mapToGlobal(QPoint(10, 10)));
        EXPECT_EQ(view->text(), c.caption);
        menu->hide();
        view->trigger();
        EXPECT_EQ(w->groupsAndRecipientsView(), !c.groupsAndRecipientsBefore);
    }
}

TEST_F(ShellMainWindowTest, RecipControlsFollowTheSelectedGroup) {
    w->selectTab(MainWindow::GroupTab);
    addGroup(w->groupList(), "Empty", 0);
    addGroup(w->groupList(), "Full", 12);
    w->RecipControls();
    EXPECT_FALSE(enabled("cmdModGroup"));
    EXPECT_FALSE(enabled("cmdAddUser"));
    EXPECT_FALSE(enabled("cmdFind"));
    EXPECT_TRUE(enabled("Command10"));
    w->groupList()->setSelectedRow(0);
    EXPECT_TRUE(enabled("cmdModGroup"));
    EXPECT_TRUE(enabled("cmdAddUser"));
    EXPECT_FALSE(enabled("cmdModUser"));
    EXPECT_FALSE(enabled("cmdCopy"));
    EXPECT_FALSE(enabled("Command5"));
    w->groupList()->setSelectedRow(1);
    EXPECT_TRUE(enabled("cmdModUser"));
    EXPECT_TRUE(enabled("cmdCopy"));
    EXPECT_TRUE(enabled("cmdFind"));
    EXPECT_TRUE(enabled("Command5"));
    w->groupList()->list()->removeRow(0);
    w->groupList()->setSelectedRow(0);
    EXPECT_FALSE(enabled("cmdCopy"));  // a single group: nowhere to copy to
    EXPECT_TRUE(enabled("cmdFind"));
}

TEST_F(ShellMainWindowTest, RecipNRControlsFollowTheSelectedGroup) {
    w->setGroupsAndRecipientsView(false);
    addGroup(w->groupsOnlyList(), "Empty", 0);
    addGroup(w->groupsOnlyList(), "Full", 3);
    w->RecipNRControls();
    EXPECT_FALSE(enabled("cmdNRModify"));
    EXPECT_FALSE(enabled("cmdNRAddRec"));
    EXPECT_TRUE(enabled("cmdNRImport"));
    w->groupsOnlyList()->setSelectedRow(0);
    EXPECT_TRUE(enabled("cmdNRAddRec"));
    EXPECT_FALSE(enabled("cmdNRSearch"));
    EXPECT_FALSE(enabled("cmdNRExport"));
    w->groupsOnlyList()->setSelectedRow(1);
    EXPECT_TRUE(enabled("cmdNRSearch"));
    EXPECT_TRUE(enabled("cmdNRExport"));
}

TEST_F(ShellMainWindowTest, MergeTokensGoToSubjectOrBody) {
    w->subjectBox()->setFocus();
    w->bars().trigger("ID_Field4");
    EXPECT_EQ(w->subjectBox()->text(), "!*ADDITIONAL_FIELD4*!");
    w->bodyEditor()->setFocus();
    w->bars().trigger("ID_Field4");
    EXPECT_EQ(w->bodyEditor()->toPlainText(), "!*ADDITIONAL_FIELD4*!");
    // From tab 2 the first tab comes forward and the body receives the token.
    w->selectTab(MainWindow::GroupTab);
    w->groupList()->setFocus();
    w->bars().trigger("ID_FirstName");
    EXPECT_EQ(w->currentTab(), MainWindow::EditTab);
    EXPECT_EQ(w->bodyEditor()->toPlainText(), "!*ADDITIONAL_FIELD4*!!*FIRST_NAME*!");
    EXPECT_EQ(w->subjectBox()->text(), "!*ADDITIONAL_FIELD4*!");
    // The token replaces the selection.
    w->subjectBox()->setFocus();
    w->subjectBox()->setText("Hello NAME");
    w->subjectBox()->setSelection(6, 4);
    w->dispatcher().dispatch("ID_CompleteName");
    EXPECT_EQ(w->subjectBox()->text(), "Hello !*COMPLETE_NAME*!");
    EXPECT_EQ(MainWindow::MergeToken("ID_Zip/PostCode"), "!*ZIPCODE*!");
}

TEST_F(ShellMainWindowTest, UnsubscribeLineGoesIntoTheBodyOnALineOfItsOwn) {
    w->bodyEditor()->setPlainText("Hello there");
    QTextCursor c = w->bodyEditor()->textCursor();
    c.setPosition(5);  // after "Hello"
    w->bodyEditor()->setTextCursor(c);
    w->subjectBox()->setFocus();  // the subject never receives it
    w->bars().trigger("ID_UnsubscribeLine");
    EXPECT_EQ(w->bodyEditor()->toPlainText(), "Hello\nTo unsubscribe: !*UNSUBSCRIBE*!\n there");
    EXPECT_TRUE(w->subjectBox()->text().isEmpty());
    w->bodyEditor()->moveCursor(QTextCursor::End);
    w->dispatcher().dispatch("ID_UnsubscribeLine");
    EXPECT_TRUE(w->bodyEditor()->toPlainText().endsWith(" there\nTo unsubscribe: !*UNSUBSCRIBE*!"));
}

TEST_F(ShellMainWindowTest, UndoFromTheTabStripGoesToTheBody) {
    w->bodyEditor()->setFocus();
    w->bodyEditor()->insertPlainText("typed");
    w->findChild<QTabWidget*>("SSTabMain")->tabBar()->setFocus();
    w->dispatcher().dispatch("ID_Undo");
    EXPECT_EQ(w->bodyEditor()->toPlainText(), "");
}

TEST_F(ShellMainWindowTest, CheckEditFollowsSelectionAndUndo) {
    w->bodyEditor()->setFocus();
    w->CheckEdit();
    EXPECT_TRUE(w->bars().isEnabled("ID_SelectAll"));
    EXPECT_FALSE(w->bars().isEnabled("ID_Copy"));
    EXPECT_FALSE(w->bars().isEnabled("ID_Undo"));
    w->bodyEditor()->insertPlainText("some text");
    w->bodyEditor()->selectAll();
    w->CheckEdit();
    EXPECT_TRUE(w->bars().isEnabled("ID_Copy"));
    EXPECT_TRUE(w->bars().isEnabled("ID_Cut"));
    EXPECT_TRUE(w->bars().isEnabled("ID_Clear"));
    EXPECT_TRUE(w->bars().isEnabled("ID_Undo"));
    w->dispatcher().dispatch("ID_Clear");
    EXPECT_EQ(w->bodyEditor()->toPlainText(), "");
    EXPECT_FALSE(w->bars().isEnabled("ID_Copy"));
}

TEST_F(ShellMainWindowTest, EditPopupRules) {
    w->htmlBox()->setText("page.html");
    w->CheckPopStatus(w->htmlBox());
    QMenu* e = w->popup("Edit");
    EXPECT_TRUE(e->findChild<QAction*>("Popup.Edit.SelectHTML")->isVisible());
    EXPECT_FALSE(e->findChild<QAction*>("Popup.Edit.Merge")->isVisible());
    w->bodyEditor()->setPlainText("abc");
    w->bodyEditor()->selectAll();
    w->CheckPopStatus(w->bodyEditor());
    EXPECT_FALSE(e->findChild<QAction*>("Popup.Edit.SelectHTML")->isVisible());
    EXPECT_TRUE(e->findChild<QAction*>("Popup.Edit.Merge")->isVisible());
    EXPECT_EQ(e->defaultAction(), e->findChild<QAction*>("Popup.Edit.Copy"));
}

TEST_F(ShellMainWindowTest, GroupMaintenanceWithoutGroupsDisablesSortAndRepair) {
    emit w->bars().menu("ID_GroupMaintenance")->aboutToShow();
    EXPECT_FALSE(w->bars().isEnabled("ID_Sort"));
    EXPECT_FALSE(w->bars().isEnabled("ID_RepairGroups"));
}

TEST_F(ShellMainWindowTest, SortRefusedWithDoubleByteSafetyButGroupsReloaded) {
    GlobalSettings().DoubleByteSafe = true;
    bool sorted = false;
    int reloads = 0;
    w->dispatcher().registerHandler("ID_Sort", [&](const QString&) { sorted = true; });
    w->hooks().loadDBGroups = [&] { ++reloads; };
    w->dispatcher().dispatch("ID_Sort");
    EXPECT_FALSE(sorted);
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(prompts.shown[0].text,
              "Sorry but Sort is unavailable to you because you have enabled double byte safety.");
    GlobalSettings().DoubleByteSafe = false;
    w->dispatcher().dispatch("ID_Sort");
    EXPECT_TRUE(sorted);
    EXPECT_EQ(reloads, 2);
}

TEST_F(ShellMainWindowTest, WebPageFailureWarnsWithAddress) {
    QString opened;
    SetShellOpener([&](const QString& t) {
        opened = t;
        return false;
    });
    w->dispatcher().dispatch("ID_WebHomePage");
    SetShellOpener({});
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(prompts.shown[0].text,
              "Unable to launch the default web browser\nPlease visit " + opened);
}

TEST_F(ShellMainWindowTest, HelpOpensBundledManual) {
    w->dispatcher().dispatch("ID_Contents");
    auto* help = w->findChild<QTextBrowser*>("HelpWindow");
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->toPlainText().contains("Corvane Flockpost Help Topics"));
}

TEST_F(ShellMainWindowTest, MinimumSize) {
    w->resize(100, 100);
    EXPECT_GE(w->frameGeometry().width(), 484);
    EXPECT_GE(w->frameGeometry().height(), 514);
}

TEST_F(ShellMainWindowTest, GeometryPlacedFromTwipsAndWrittenBack) {
    testkit::WriteFile(
        path("ew.dat"),
        "[Layout]\r\nWidth=9000\r\nHeight=9000\r\ntop=1500\r\nLeft=3000\r\nWinState=0\r\n");
    w->LoadScreenSettings(path("ew.dat"));
    const WindowLayout l = w->currentLayout();
    EXPECT_NEAR(l.Left, 3000, 15);
    EXPECT_NEAR(l.Top, 1500, 15);
    EXPECT_NEAR(l.Width, 9000, 15);
    EXPECT_NEAR(l.Height, 9000, 15);
    EXPECT_EQ(l.WinState, 0);
}

}  // namespace

TEST(ShellPictures, ToolbarsTakeTheirPicturesFromTheIconThemeAndTheIconFromItsSvg) {
    UseDesktopIconTheme();
    MainWindow w;
    int tools = 0;
    for (QToolBar* bar : w.findChildren<QToolBar*>()) {
        for (QAction* a : bar->actions()) {
            if (a->isSeparator()) continue;
            ++tools;
            // A themed icon carries its freedesktop name; a drawn picture has none.
            EXPECT_FALSE(a->icon().name().isEmpty()) << a->objectName().toStdString();
            EXPECT_FALSE(a->icon().pixmap(24).isNull()) << a->objectName().toStdString();
        }
    }
    EXPECT_EQ(tools, 15);
    EXPECT_EQ(w.bars().action("ID_Send")->icon().name(), "mail-send");
    EXPECT_EQ(w.bars().action("ID_Import")->icon().name(), "document-import");

    const QImage icon = ApplicationPicture(64).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);      // rounded corner: transparent
    EXPECT_EQ(qAlpha(icon.pixel(32, 32)), 255);  // drawn middle
    const QImage banner = BannerPicture(QSize(468, 60)).toImage();
    EXPECT_NE(banner.pixel(5, 5), banner.pixel(234, 30));
    w.setSecondInstance(true);
}

TEST_F(ShellMainWindowTest, EnlargingTheWindowLeavesNoToolbarOverflow) {
    auto overflowing = [&] {
        QStringList bars;
        for (QToolBar* bar : w->findChildren<QToolBar*>())
            for (QWidget* ext : bar->findChildren<QWidget*>("qt_toolbar_ext_button"))
                if (ext->isVisible()) bars << bar->objectName();
        return bars;
    };
    w->resize(484, 514);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_FALSE(overflowing().isEmpty());  // narrow: the toolbars do not fit
    // The arrangement saved from the narrow window is restored, then the window grows.
    const QString atb = path("cfk410.atb");
    ASSERT_TRUE(w->bars().saveArrangement(atb));
    ASSERT_TRUE(w->bars().restoreArrangement(atb));
    int room = 100;  // what the three toolbars need side by side, and some to spare
    for (QToolBar* bar : w->findChildren<QToolBar*>()) room += bar->sizeHint().width();
    w->resize(room, 700);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(overflowing(), QStringList());
}
