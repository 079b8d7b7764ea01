// The main window: commands by identifier, tabs and views, enabling rules, merge tokens.
#include "app/MainWindow.h"
#include "core/IniFile.h"
#include "core/ui/AppIcon.h"
#include "core/ui/Desktop.h"
#include "settings/AppSettings.h"
#include "testkit/GuiTest.h"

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

using namespace app;
using namespace core;
using namespace settings;
using namespace core::ui;
using testkit::GuiTest;

namespace {

// Exercises the main window through a GUI test harness that records the prompts the window shows.
// Each test gets a fresh window built from default global settings, shown, and given one
// event-loop pass. Teardown marks the window a second instance before destroying it. Tests drive
// the window the way the user would: by command identifier through its dispatcher, through its
// bars (menus, toolbars, actions), by selecting tabs, and through list views and popups. They then
// read back captions, enabled states, editor text and recorded prompts. A standalone test at the
// end builds its own window to check the themed toolbar icons and the drawn application pictures.
class ShellMainWindowTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Settings are process-wide, so they are reset before the window is built; otherwise a
        // flag such as DoubleByteSafe set by one test would reach the next window.
        GlobalSettings() = AppSettings();
        w = std::make_unique<MainWindow>();
        w->show();
        // One event pass lets the show and any queued layout or signal work finish, so every test
        // starts from a settled window.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        w->SetSecondInstance(true);  // nothing to save
        w.reset();
        GuiTest::TearDown();
    }
    // The recipient count is stored as text in the second column. The enabling rules read it, so 0
    // makes an empty group and any larger number makes a group with recipients.
    void AddGroup(ListView* list, const QString& name, int recipients) {
        list->List()->AddRow({name, QString::number(recipients)});
    }
    // The button pointer is dereferenced without a null check, so the name must be one the window
    // creates; CaptionTabsAndControls checks each of them.
    bool Enabled(const char* name) { return w->Button(QLatin1String(name))->isEnabled(); }

    std::unique_ptr<MainWindow> w;
};

// Checks the caption, the three tab titles in order, that every named control and button exists,
// and the column headers of the group and recipient lists.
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
        EXPECT_TRUE(w->Button(QLatin1String(name))) << name;
    // A doubled ampersand is Qt's escape for a literal one, so the button shows a single "&"
    // rather than a mnemonic underline.
    EXPECT_EQ(w->Button("cmdNRSearch")->text(), "Search && Other Recipient Functions");
    EXPECT_EQ(w->GroupList()->List()->Columns(), (QStringList{"Group Name", "Recipients"}));
    EXPECT_EQ(w->RecipientList()->List()->Columns(),
              (QStringList{"First Name", "Last Name", "Email Address"}));
}

TEST_F(ShellMainWindowTest, MenusToolbarsAndStatusTexts) {
    QStringList titles;
    for (QAction* a : w->menuBar()->actions()) titles << a->text();
    // A single ampersand in a menu title marks its keyboard mnemonic; the entry without one has no
    // mnemonic.
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Merge", "&Insert", "&Tools", "Plug-ins",
                                   "Set&up", "&Help"}));
    QStringList file;
    // Separators are written as "|" so the comparison also pins where each group of entries
    // breaks.
    for (QAction* a : w->Bars().Menu("ID_File")->actions())
        file << (a->isSeparator() ? "|" : a->objectName());
    EXPECT_EQ(file, (QStringList{"ID_New", "ID_Open", "ID_Save", "|", "ID_Print", "ID_PrintSetup",
                                 "|", "ID_Send", "|", "ID_Exit"}));
    QStringList edit;
    for (QAction* a : w->Bars().ToolBar("Edit Tools")->actions())
        edit << (a->isSeparator() ? "|" : a->objectName());
    EXPECT_EQ(edit, (QStringList{"ID_New", "ID_Open", "ID_Save", "|", "ID_Undo", "ID_Cut",
                                 "ID_Copy", "ID_Paste", "ID_Clear", "|", "ID_SpellCheck"}));
    EXPECT_EQ(w->Bars().Action("ID_PrintSetup")->statusTip(), "Configured the default printer");
    EXPECT_EQ(w->Bars().Action("ID_Send")->text(), "Prepare to Sen&d");
    EXPECT_EQ(w->Bars().MenuCount("ID_AdditionalInformation"), 4);
    // Hovering an action copies its status tip into the window's status text, which is how the
    // status bar follows the pointer over menus.
    w->Bars().Action("ID_Import")->hover();
    EXPECT_EQ(w->StatusText(), "Import Recipient Information from another Source");
}

// Every handler appends the identifier it was called with. The final list therefore proves that
// menu entries, a button and a popup entry all reach the dispatcher under their own identifiers,
// in the order triggered.
TEST_F(ShellMainWindowTest, CommandsByIdentifierReachRegisteredHandlers) {
    QStringList ran;
    for (const char* id :
         {"ID_Send", "ID_ExclusionList", "ID_EmailSettings", "cmdAddGroup", "Popup.Group.Modify"})
        w->Dispatcher().RegisterHandler(QLatin1String(id), [&](const QString& i) { ran << i; });
    int closed = 0;
    w->Hooks().closeDatabase = [&] { ++closed; };
    w->SelectTab(MainWindow::GroupTab);
    // Starting from the group tab, ID_Send brings the edit tab forward before its handler runs, so
    // the message being sent is in view.
    w->Bars().Trigger("ID_Send");
    EXPECT_EQ(w->CurrentTab(), MainWindow::EditTab);  // compose first
    w->SelectTab(MainWindow::HistoryTab);
    // ID_ExclusionList calls the closeDatabase hook before its handler and leaves the current tab
    // as it was.
    w->Bars().Trigger("ID_ExclusionList");
    EXPECT_EQ(closed, 1);  // database closed first
    EXPECT_EQ(w->CurrentTab(), MainWindow::HistoryTab);
    w->Bars().Trigger("ID_EmailSettings");
    w->Button("cmdAddGroup")->click();
    w->Popup("Group")->findChild<QAction*>("Popup.Group.Modify")->trigger();
    EXPECT_EQ(ran, (QStringList{"ID_Send", "ID_ExclusionList", "ID_EmailSettings", "cmdAddGroup",
                                "Popup.Group.Modify"}));
}

// A handler that throws CommandError does not escape the dispatcher. It becomes one critical
// prompt naming the command identifier and joining the error's text and number with " - ".
TEST_F(ShellMainWindowTest, DispatcherErrorShowsToolAndExactError) {
    w->Dispatcher().RegisterHandler(
        "ID_Search", [](const QString&) { throw CommandError("Path not found", 76); });
    w->Bars().Trigger("ID_Search");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(prompts.shown[0].text,
              "An error was encountered via the following tool: ID_Search\n\nExact Error: Path not "
              "found - 76");
    EXPECT_TRUE(w->isVisible());  // the program keeps running
}

// The action panel's caption and effect follow the tab. On the edit tab it sends. On the group tab
// it toggles between the two group views, naming the view a click switches to. On the history tab
// it is hidden with no text.
TEST_F(ShellMainWindowTest, TabChangesAndActionPanel) {
    EXPECT_EQ(w->ActionPanelText(), "Prepare to Send");
    EXPECT_EQ(w->ActionPanel()->toolTip(), "Prepare to Send this message now");
    w->SelectTab(MainWindow::GroupTab);
    EXPECT_EQ(w->ActionPanelText(), "Groups Only");
    // On the group tab no text editor has focus, so Copy and Select All are off.
    EXPECT_FALSE(w->Bars().IsEnabled("ID_Copy"));
    EXPECT_FALSE(w->Bars().IsEnabled("ID_SelectAll"));
    w->ClickActionPanel();
    EXPECT_FALSE(w->GroupsAndRecipientsView());
    EXPECT_EQ(w->ActionPanelText(), "Groups/Recipients");
    EXPECT_EQ(w->ActionPanel()->toolTip(), "Switch to Group/Recipient view");
    EXPECT_TRUE(w->GroupsOnlyList()->isVisible());
    EXPECT_FALSE(w->GroupList()->isVisible());
    w->ClickActionPanel();
    EXPECT_TRUE(w->GroupsAndRecipientsView());
    EXPECT_EQ(w->ActionPanelText(), "Groups Only");
    w->SelectTab(MainWindow::HistoryTab);
    EXPECT_TRUE(w->ActionPanel()->isHidden());
    EXPECT_EQ(w->ActionPanel()->text(), "");
    int sends = 0;
    w->Dispatcher().RegisterHandler("ID_Send", [&](const QString&) { ++sends; });
    w->SelectTab(MainWindow::EditTab);
    // Back on the edit tab, the click goes through the dispatcher as ID_Send, so the registered
    // handler counts it.
    w->ClickActionPanel();
    EXPECT_EQ(sends, 1);
}

TEST_F(ShellMainWindowTest, ViewEntryOfPopupTogglesAndIsCaptioned) {
    AddGroup(w->GroupList(), "Friends", 2);
    w->SelectTab(MainWindow::GroupTab);
    w->GroupList()->SetSelectedRow(0);
    // Each popup is captioned for the view that shows as it opens; its "View"
    // entry then switches to the other view.
    const struct {
        ListView* list;
        const char* popup;
        bool groupsAndRecipientsBefore;
        const char* caption;
    } cases[] = {
        {w->GroupList(), "Group", true, "Switch to Group Only View"},
        {w->GroupsOnlyList(), "Group", false, "Switch to Group && Recipient View"},
        {w->RecipientList(), "Recipient", true, "Switch to Group Only View"},
        {w->GroupsOnlyList(), "Group", false, "Switch to Group && Recipient View"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.popup) + " popup, caption " + c.caption);
        ASSERT_EQ(w->GroupsAndRecipientsView(), c.groupsAndRecipientsBefore);
        QMenu* menu = w->Popup(c.popup);
        QAction* view = menu->findChild<QAction*>(QStringLiteral("Popup.%1.View").arg(c.popup));
        ASSERT_NE(view, nullptr);
        view->setText(QString());  // the caption must come from opening the popup
        // The list's popup request for row 0 at a point on the window is the path a right-click
        // takes; opening sets the View caption from the current view.
        emit c.list->PopupRequested(0, w->mapToGlobal(QPoint(10, 10)));
        EXPECT_EQ(view->text(), c.caption);
        // The popup is closed before its entry is triggered, as it would be after a click, so the
        // next case opens it afresh.
        menu->hide();
        view->trigger();
        EXPECT_EQ(w->GroupsAndRecipientsView(), !c.groupsAndRecipientsBefore);
    }
}

// RecipControls sets the group-tab buttons from the selected group. Without a selection only the
// group-independent ones such as Command10 are on. An empty group enables group editing and adding
// users. A group with recipients also enables the recipient actions.
TEST_F(ShellMainWindowTest, RecipControlsFollowTheSelectedGroup) {
    w->SelectTab(MainWindow::GroupTab);
    AddGroup(w->GroupList(), "Empty", 0);
    AddGroup(w->GroupList(), "Full", 12);
    // Called directly because adding rows alone does not refresh the buttons; later selection
    // changes refresh them without this call.
    w->RecipControls();
    EXPECT_FALSE(Enabled("cmdModGroup"));
    EXPECT_FALSE(Enabled("cmdAddUser"));
    EXPECT_FALSE(Enabled("cmdFind"));
    EXPECT_TRUE(Enabled("Command10"));
    w->GroupList()->SetSelectedRow(0);
    EXPECT_TRUE(Enabled("cmdModGroup"));
    EXPECT_TRUE(Enabled("cmdAddUser"));
    EXPECT_FALSE(Enabled("cmdModUser"));
    EXPECT_FALSE(Enabled("cmdCopy"));
    EXPECT_FALSE(Enabled("Command5"));
    w->GroupList()->SetSelectedRow(1);
    EXPECT_TRUE(Enabled("cmdModUser"));
    EXPECT_TRUE(Enabled("cmdCopy"));
    EXPECT_TRUE(Enabled("cmdFind"));
    EXPECT_TRUE(Enabled("Command5"));
    // After the first row is removed, one group remains. Copy goes off even though that group has
    // recipients, while Find stays on.
    w->GroupList()->List()->removeRow(0);
    w->GroupList()->SetSelectedRow(0);
    EXPECT_FALSE(Enabled("cmdCopy"));  // a single group: nowhere to copy to
    EXPECT_TRUE(Enabled("cmdFind"));
}

// The same rules for the groups-only view's buttons, where Import needs no selection and Search
// and Export need a group with recipients.
TEST_F(ShellMainWindowTest, RecipNRControlsFollowTheSelectedGroup) {
    // Switching views first makes the groups-only list the one shown, whose selection drives these
    // buttons.
    w->SetGroupsAndRecipientsView(false);
    AddGroup(w->GroupsOnlyList(), "Empty", 0);
    AddGroup(w->GroupsOnlyList(), "Full", 3);
    w->RecipNRControls();
    EXPECT_FALSE(Enabled("cmdNRModify"));
    EXPECT_FALSE(Enabled("cmdNRAddRec"));
    EXPECT_TRUE(Enabled("cmdNRImport"));
    w->GroupsOnlyList()->SetSelectedRow(0);
    EXPECT_TRUE(Enabled("cmdNRAddRec"));
    EXPECT_FALSE(Enabled("cmdNRSearch"));
    EXPECT_FALSE(Enabled("cmdNRExport"));
    w->GroupsOnlyList()->SetSelectedRow(1);
    EXPECT_TRUE(Enabled("cmdNRSearch"));
    EXPECT_TRUE(Enabled("cmdNRExport"));
}

// Each merge command inserts its token, wrapped in "!*" and "*!", into whichever of the subject
// line and the body editor has focus.
TEST_F(ShellMainWindowTest, MergeTokensGoToSubjectOrBody) {
    w->SubjectBox()->setFocus();
    w->Bars().Trigger("ID_Field4");
    EXPECT_EQ(w->SubjectBox()->text(), "!*ADDITIONAL_FIELD4*!");
    w->BodyEditor()->setFocus();
    w->Bars().Trigger("ID_Field4");
    EXPECT_EQ(w->BodyEditor()->toPlainText(), "!*ADDITIONAL_FIELD4*!");
    // From tab 2 the first tab comes forward and the body receives the token.
    w->SelectTab(MainWindow::GroupTab);
    w->GroupList()->setFocus();
    w->Bars().Trigger("ID_FirstName");
    EXPECT_EQ(w->CurrentTab(), MainWindow::EditTab);
    EXPECT_EQ(w->BodyEditor()->toPlainText(), "!*ADDITIONAL_FIELD4*!!*FIRST_NAME*!");
    EXPECT_EQ(w->SubjectBox()->text(), "!*ADDITIONAL_FIELD4*!");
    // The token replaces the selection.
    w->SubjectBox()->setFocus();
    w->SubjectBox()->setText("Hello NAME");
    // "Hello " is six characters, so selecting from offset 6 for 4 characters covers exactly
    // "NAME", which the token replaces.
    w->SubjectBox()->setSelection(6, 4);
    w->Dispatcher().Dispatch("ID_CompleteName");
    EXPECT_EQ(w->SubjectBox()->text(), "Hello !*COMPLETE_NAME*!");
    // The token is looked up per command rather than derived from the identifier:
    // "ID_Zip/PostCode" gives ZIPCODE, not the identifier with its prefix removed.
    EXPECT_EQ(MainWindow::MergeToken("ID_Zip/PostCode"), "!*ZIPCODE*!");
}

// The unsubscribe line always goes into the body at the body's cursor, whatever has focus, and
// sits on a line of its own.
TEST_F(ShellMainWindowTest, UnsubscribeLineGoesIntoTheBodyOnALineOfItsOwn) {
    w->BodyEditor()->setPlainText("Hello there");
    QTextCursor c = w->BodyEditor()->textCursor();
    c.setPosition(5);  // after "Hello"
    w->BodyEditor()->setTextCursor(c);
    w->SubjectBox()->setFocus();  // the subject never receives it
    w->Bars().Trigger("ID_UnsubscribeLine");
    // With the cursor after "Hello", a newline is added before and after the line, so " there"
    // keeps its leading space on the following line.
    EXPECT_EQ(w->BodyEditor()->toPlainText(), "Hello\nTo unsubscribe: !*UNSUBSCRIBE*!\n there");
    EXPECT_TRUE(w->SubjectBox()->text().isEmpty());
    // At the very end of the text no trailing newline is added after the line.
    w->BodyEditor()->moveCursor(QTextCursor::End);
    w->Dispatcher().Dispatch("ID_UnsubscribeLine");
    EXPECT_TRUE(w->BodyEditor()->toPlainText().endsWith(" there\nTo unsubscribe: !*UNSUBSCRIBE*!"));
}

// When the tab strip has focus, Undo is applied to the body editor, which undoes the typed text
// back to empty.
TEST_F(ShellMainWindowTest, UndoFromTheTabStripGoesToTheBody) {
    w->BodyEditor()->setFocus();
    w->BodyEditor()->insertPlainText("typed");
    w->findChild<QTabWidget*>("SSTabMain")->tabBar()->setFocus();
    w->Dispatcher().Dispatch("ID_Undo");
    EXPECT_EQ(w->BodyEditor()->toPlainText(), "");
}

// CheckEdit recomputes the edit commands from the focused editor. Select All is on even for an
// empty body. Copy, Cut and Clear need a selection, and Undo needs something to undo.
TEST_F(ShellMainWindowTest, CheckEditFollowsSelectionAndUndo) {
    w->BodyEditor()->setFocus();
    w->CheckEdit();
    EXPECT_TRUE(w->Bars().IsEnabled("ID_SelectAll"));
    EXPECT_FALSE(w->Bars().IsEnabled("ID_Copy"));
    EXPECT_FALSE(w->Bars().IsEnabled("ID_Undo"));
    w->BodyEditor()->insertPlainText("some text");
    w->BodyEditor()->selectAll();
    w->CheckEdit();
    EXPECT_TRUE(w->Bars().IsEnabled("ID_Copy"));
    EXPECT_TRUE(w->Bars().IsEnabled("ID_Cut"));
    EXPECT_TRUE(w->Bars().IsEnabled("ID_Clear"));
    EXPECT_TRUE(w->Bars().IsEnabled("ID_Undo"));
    // Clearing removes the selected text, and Copy goes off without another CheckEdit call, so
    // dispatching the command refreshes the edit states.
    w->Dispatcher().Dispatch("ID_Clear");
    EXPECT_EQ(w->BodyEditor()->toPlainText(), "");
    EXPECT_FALSE(w->Bars().IsEnabled("ID_Copy"));
}

// CheckPopStatus shapes the Edit popup for the given widget. For the HTML box it shows Select HTML
// and hides Merge. For the body with a selection it does the reverse and makes Copy the default
// entry.
TEST_F(ShellMainWindowTest, EditPopupRules) {
    w->HtmlBox()->setText("page.html");
    w->CheckPopStatus(w->HtmlBox());
    QMenu* e = w->Popup("Edit");
    EXPECT_TRUE(e->findChild<QAction*>("Popup.Edit.SelectHTML")->isVisible());
    EXPECT_FALSE(e->findChild<QAction*>("Popup.Edit.Merge")->isVisible());
    w->BodyEditor()->setPlainText("abc");
    w->BodyEditor()->selectAll();
    w->CheckPopStatus(w->BodyEditor());
    EXPECT_FALSE(e->findChild<QAction*>("Popup.Edit.SelectHTML")->isVisible());
    EXPECT_TRUE(e->findChild<QAction*>("Popup.Edit.Merge")->isVisible());
    EXPECT_EQ(e->defaultAction(), e->findChild<QAction*>("Popup.Edit.Copy"));
}

TEST_F(ShellMainWindowTest, GroupMaintenanceWithoutGroupsDisablesSortAndRepair) {
    // Emitting aboutToShow runs the menu's refresh as if it were opened; with no groups loaded,
    // Sort and Repair are turned off.
    emit w->Bars().Menu("ID_GroupMaintenance")->aboutToShow();
    EXPECT_FALSE(w->Bars().IsEnabled("ID_Sort"));
    EXPECT_FALSE(w->Bars().IsEnabled("ID_RepairGroups"));
}

// With double-byte safety on, ID_Sort is intercepted before its handler: an information prompt is
// shown and groups are reloaded anyway. Turned off, the handler runs, and groups are reloaded
// after it too.
TEST_F(ShellMainWindowTest, SortRefusedWithDoubleByteSafetyButGroupsReloaded) {
    GlobalSettings().DoubleByteSafe = true;
    bool sorted = false;
    int reloads = 0;
    w->Dispatcher().RegisterHandler("ID_Sort", [&](const QString&) { sorted = true; });
    w->Hooks().loadDBGroups = [&] { ++reloads; };
    w->Dispatcher().Dispatch("ID_Sort");
    EXPECT_FALSE(sorted);
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(prompts.shown[0].text,
              "Sorry but Sort is unavailable to you because you have enabled double byte safety.");
    GlobalSettings().DoubleByteSafe = false;
    w->Dispatcher().Dispatch("ID_Sort");
    EXPECT_TRUE(sorted);
    EXPECT_EQ(reloads, 2);
}

TEST_F(ShellMainWindowTest, WebPageFailureWarnsWithAddress) {
    QString opened;
    // The opener returning false counts as a failed launch; the warning then quotes the address
    // that was passed to it.
    SetShellOpener([&](const QString& t) {
        opened = t;
        return false;
    });
    w->Dispatcher().Dispatch("ID_WebHomePage");
    // The default opener is restored before any assertion, since a failing ASSERT returns from the
    // test and would otherwise leave the fake installed.
    SetShellOpener({});
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(prompts.shown[0].text,
              "Unable to launch the default web browser\nPlease visit " + opened);
}

TEST_F(ShellMainWindowTest, HelpOpensBundledManual) {
    // ID_Contents opens a child text browser named HelpWindow that shows the manual bundled with
    // the program.
    w->Dispatcher().Dispatch("ID_Contents");
    auto* help = w->findChild<QTextBrowser*>("HelpWindow");
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->toPlainText().contains("Corvane Flockpost Help Topics"));
}

TEST_F(ShellMainWindowTest, MinimumSize) {
    // A resize below the minimum size is not honoured; the frame, which includes window
    // decorations, stays at least 484 by 514.
    w->resize(100, 100);
    EXPECT_GE(w->frameGeometry().width(), 484);
    EXPECT_GE(w->frameGeometry().height(), 514);
}

TEST_F(ShellMainWindowTest, GeometryPlacedFromTwipsAndWrittenBack) {
    // The layout file uses CRLF line endings and keys of mixed case ("top", "Left"), and both are
    // read.
    testkit::WriteFile(
        Path("ew.dat"),
        "[Layout]\r\nWidth=9000\r\nHeight=9000\r\ntop=1500\r\nLeft=3000\r\nWinState=0\r\n");
    w->LoadScreenSettings(Path("ew.dat"));
    const WindowLayout l = w->CurrentLayout();
    // Positions and sizes are stored in twips and placed in pixels. At 96 dots per inch one pixel
    // is 15 twips, so reading them back may differ by up to that rounding.
    EXPECT_NEAR(l.Left, 3000, 15);
    EXPECT_NEAR(l.Top, 1500, 15);
    EXPECT_NEAR(l.Width, 9000, 15);
    EXPECT_NEAR(l.Height, 9000, 15);
    EXPECT_EQ(l.WinState, 0);
}

}  // namespace

// Not part of the fixture: it selects the desktop icon theme before building its own window, so
// the toolbar actions get themed icons.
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
            // A name alone is not enough; the theme must also render the icon at 24 pixels.
            EXPECT_FALSE(a->icon().pixmap(24).isNull()) << a->objectName().toStdString();
        }
    }
    // Fifteen non-separator actions across all toolbars.
    EXPECT_EQ(tools, 15);
    EXPECT_EQ(w.Bars().Action("ID_Send")->icon().name(), "mail-send");
    EXPECT_EQ(w.Bars().Action("ID_Import")->icon().name(), "document-import");

    // The application picture is drawn at 64 pixels with rounded corners: the corner pixel is
    // fully transparent and the centre fully opaque.
    const QImage icon = ApplicationPicture(64).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);      // rounded corner: transparent
    EXPECT_EQ(qAlpha(icon.pixel(32, 32)), 255);  // drawn middle
    const QImage banner = BannerPicture(QSize(468, 60)).toImage();
    // Two distant pixels of the banner differ, so it is not a single flat fill.
    EXPECT_NE(banner.pixel(5, 5), banner.pixel(234, 30));
    // The same step the fixture's TearDown takes, before the window leaves scope.
    w.SetSecondInstance(true);
}

TEST_F(ShellMainWindowTest, EnlargingTheWindowLeavesNoToolbarOverflow) {
    // Returns the names of toolbars whose extension button is visible. Qt shows that button only
    // when a toolbar's actions do not all fit.
    auto overflowing = [&] {
        QStringList bars;
        for (QToolBar* bar : w->findChildren<QToolBar*>())
            for (QWidget* ext : bar->findChildren<QWidget*>("qt_toolbar_ext_button"))
                if (ext->isVisible()) bars << bar->objectName();
        return bars;
    };
    w->resize(484, 514);
    // Several event passes let the resize and the toolbar relayout settle before overflow is read.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_FALSE(overflowing().isEmpty());  // narrow: the toolbars do not fit
    // The arrangement saved from the narrow window is restored, then the window grows.
    const QString atb = Path("cfk410.atb");
    // Saving and restoring the narrow arrangement checks that a restored arrangement does not keep
    // the toolbars at their narrow widths once the window grows.
    ASSERT_TRUE(w->Bars().SaveArrangement(atb));
    ASSERT_TRUE(w->Bars().RestoreArrangement(atb));
    int room = 100;  // what the three toolbars need side by side, and some to spare
    for (QToolBar* bar : w->findChildren<QToolBar*>()) room += bar->sizeHint().width();
    w->resize(room, 700);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(overflowing(), QStringList());
}
