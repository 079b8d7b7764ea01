// The multi-column list and the menu/toolbar component.
#include "core/ui/CommandBars.h"
#include "core/ui/Desktop.h"
#include "core/ui/ListView.h"
#include "testkit/GuiTest.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

using namespace core;
using namespace core::ui;
using testkit::GuiTest;

namespace {

// Empty fixture; everything it provides comes from GuiTest.
class ShellListTest : public GuiTest {};

// Cells are kept as a list, so a semicolon inside a value is not treated as a separator.
TEST_F(ShellListTest, CellsStayInTheirColumnsEvenWithSemicolons) {
    ListView view;
    view.List()->SetColumns({"First Name", "Last Name", "Email Address"});
    view.List()->AddRow({"Ann; Jr", "Lee", "ann@example.org"});
    EXPECT_EQ(view.List()->Cell(0, 0), "Ann; Jr");
    EXPECT_EQ(view.List()->Cell(0, 2), "ann@example.org");
    EXPECT_EQ(view.List()->data(view.List()->index(0, 1), Qt::DisplayRole).toString(), "Lee");
}

TEST_F(ShellListTest, TicksBoldHiddenValuesAndRemoval) {
    ListView view;
    ListModel* m = view.List();
    m->SetColumns({"Field"});
    m->SetCheckable(true);
    // Each row gets two hidden values: a text and the number 7.
    for (const char* f : {"a", "b", "c"}) m->AddRow({f}, {QString("hidden-") + f, 7});
    m->SetChecked(1, true);
    m->SetBold(2, true);
    EXPECT_TRUE(m->IsChecked(1));
    EXPECT_EQ(m->data(m->index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(m->data(m->index(2, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(m->Hidden(0).value(0).toString(), "hidden-a");
    m->removeRow(0);
    EXPECT_EQ(m->Count(), 2);
    EXPECT_EQ(m->Cell(0, 0), "b");
    EXPECT_TRUE(m->IsChecked(0));  // later rows close up with their state
    EXPECT_EQ(m->Hidden(0).value(0).toString(), "hidden-b");
    m->Clear();
    EXPECT_EQ(m->Count(), 0);
}

TEST_F(ShellListTest, SortsByColumnAndByHiddenKey) {
    ListView view;
    ListModel* m = view.List();
    m->SetColumns({"Name", "Count"});
    m->AddRow({"beta", "2"}, {QVariant(30)});
    m->AddRow({"Alpha", "1"}, {QVariant(10)});
    m->AddRow({"gamma", "3"}, {QVariant(20)});
    // Ascending by default, giving Alpha, beta, gamma with hidden keys 10, 30, 20.
    m->sort(0);
    EXPECT_EQ(m->Cells(0).value(0), "Alpha");
    EXPECT_EQ(m->Cells(2).value(0), "gamma");
    // Sorting the hidden keys 30, 20, 10 in descending order puts beta first and gamma second.
    m->SortByHidden(0, Qt::DescendingOrder);
    EXPECT_EQ(m->Cell(0, 0), "beta");
    EXPECT_EQ(m->Cell(1, 0), "gamma");
}

TEST_F(ShellListTest, MultipleSelection) {
    ListView view;
    view.List()->SetColumns({"x"});
    for (int i = 0; i < 5; ++i) view.List()->AddRow({QString::number(i)});
    view.SetMultiSelect(true);
    view.SetRowSelected(1, true);
    view.SetRowSelected(3, true);
    // Rows come back ascending, whatever the selection order.
    EXPECT_EQ(view.SelectedRows(), (QList<int>{1, 3}));
    view.SetRowSelected(1, false);
    EXPECT_EQ(view.SelectedRows(), (QList<int>{3}));
    view.ClearRowSelection();
    EXPECT_EQ(view.SelectedRow(), -1);
}

TEST_F(ShellListTest, HundredsOfThousandsOfRowsOpenAndScroll) {
    ListView view;
    view.List()->SetColumns({"First Name", "Last Name", "Email Address"});
    // The rows are built outside the model and handed over in one batch with a single insert
    // notification.
    std::vector<ListRow> rows(300000);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].cells = {"First", "Last", QStringLiteral("user%1@example.org").arg(i)};
    view.resize(600, 400);
    view.show();
    view.List()->AddRows(std::move(rows));
    // Scrolling to the end makes the view lay out the last rows.
    view.scrollToBottom();
    QCoreApplication::processEvents();
    // All 300000 rows are present, and the last keeps its own cell text.
    EXPECT_EQ(view.List()->Count(), 300000);
    EXPECT_EQ(view.List()->Cell(299999, 2), "user299999@example.org");
}

TEST_F(ShellListTest, RightClickWithoutSelectedRowRequestsNoPopup) {
    ListView view;
    view.List()->SetColumns({"x"});
    view.resize(300, 200);
    view.show();
    QSignalSpy spy(&view, &ListView::PopupRequested);
    // With no rows, the click hits no index and the model is empty, so no popup is requested.
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(50, 150));
    EXPECT_EQ(spy.count(), 0);  // empty list
    view.List()->AddRow({"row"});
    // Clicking the row's centre selects it first and then requests exactly one popup.
    QTest::mouseClick(view.viewport(), Qt::RightButton, {},
                      view.visualRect(view.List()->index(0, 0)).center());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ShellListTest, AlwaysOnTopKeepsGeometry) {
    QWidget w;
    w.setGeometry(100, 120, 300, 200);
    w.show();
    // Turning the hint on and then off must keep the window shown and its size unchanged.
    SetAlwaysOnTop(&w, true);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(300, 200));
    SetAlwaysOnTop(&w, false);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
}

class ShellBarsTest : public GuiTest {};

TEST_F(ShellBarsTest, CommandsAtRunTimeAndErrorNumbers) {
    QMainWindow w;
    CommandBars bars(&w);
    // With no parent id, the menu goes on the window's menu bar.
    bars.AddMenu("ID_PlugMenu", "Plug-ins");
    // 0 is NoError; repeating the same id then gives AlreadyExists.
    EXPECT_EQ(bars.AddCommand("ID_Plug-ins", "About Plug-ins", "About"), 0);
    EXPECT_EQ(bars.AddCommand("ID_Plug-ins", "again"), CommandBars::AlreadyExists);
    EXPECT_EQ(bars.AppendToMenu("ID_PlugMenu", "ID_Plug-ins"), 0);
    EXPECT_EQ(bars.AddCommand("ID_uPlugin1", "Mailer", "", "/opt/mailer"), 0);
    // The menu holds one entry, so position 1 appends the separator; position 2 then appends the
    // command, giving three entries.
    EXPECT_EQ(bars.InsertSeparator("ID_PlugMenu", 1), 0);
    EXPECT_EQ(bars.InsertIntoMenu("ID_PlugMenu", "ID_uPlugin1", 2), 0);
    EXPECT_EQ(bars.MenuCount("ID_PlugMenu"), 3);
    EXPECT_EQ(bars.CommandText("ID_uPlugin1"), "/opt/mailer");
    EXPECT_EQ(bars.RemoveCommand("ID_uPlugin1"), 0);
    // Removing the command also takes it out of the menu, leaving About and the separator.
    EXPECT_EQ(bars.MenuCount("ID_PlugMenu"), 2);
    EXPECT_EQ(bars.RemoveCommand("ID_uPlugin1"), CommandBars::NotFound);
    EXPECT_EQ(bars.SetEnabled("ID_Nothing", true), CommandBars::NotFound);
    EXPECT_EQ(bars.AppendToMenu("ID_NoMenu", "ID_Plug-ins"), CommandBars::NotFound);
}

TEST_F(ShellBarsTest, ChosenEntriesReportTheirIdentifierUnlessDisabled) {
    QMainWindow w;
    CommandBars bars(&w);
    bars.AddCommand("ID_Send", "Send", "Prepare to Send");
    QSignalSpy spy(&bars, &CommandBars::CommandChosen);
    bars.Trigger("ID_Send");
    bars.SetEnabled("ID_Send", false);
    EXPECT_FALSE(bars.IsEnabled("ID_Send"));
    // The first trigger was delivered, and this one after disabling is dropped, so exactly one
    // signal arrives.
    bars.Trigger("ID_Send");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "ID_Send");
}

TEST_F(ShellBarsTest, ArrangementSavedAndRestored) {
    const QString atb = Path("cfk410.atb");
    {
        QMainWindow w;
        CommandBars bars(&w);
        // On restore, toolbars are matched by object name, which AddToolBar sets to the id, so
        // both windows must use the same ids.
        bars.AddToolBar("Edit Tools", "Edit Tools");
        QToolBar* adv = bars.AddToolBar("Advanced Tools", "Advanced Tools");
        // Adding the existing toolbar again moves it to the left area, which is the state to be
        // saved.
        w.addToolBar(Qt::LeftToolBarArea, adv);
        w.show();
        ASSERT_TRUE(bars.SaveArrangement(atb));
    }
    QMainWindow w;
    CommandBars bars(&w);
    bars.AddToolBar("Edit Tools", "Edit Tools");
    QToolBar* adv = bars.AddToolBar("Advanced Tools", "Advanced Tools");
    // A fresh window puts new toolbars at the top until the saved state is applied.
    EXPECT_EQ(w.toolBarArea(adv), Qt::TopToolBarArea);
    ASSERT_TRUE(bars.RestoreArrangement(atb));
    EXPECT_EQ(w.toolBarArea(adv), Qt::LeftToolBarArea);
    testkit::WriteFile(Path("bad.atb"), "garbage");
    // A file without the header is rejected, and a missing file fails to open.
    EXPECT_FALSE(bars.RestoreArrangement(Path("bad.atb")));
    EXPECT_FALSE(bars.RestoreArrangement(Path("missing.atb")));
}

}  // namespace
