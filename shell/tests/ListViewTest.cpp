// The multi-column list and the menu/toolbar component.
#include "GuiTest.h"
#include "shell/ui/CommandBars.h"
#include "shell/ui/Desktop.h"
#include "shell/ui/ListView.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

using namespace shell;
using namespace shell::ui;
using shell::testing::GuiTest;

namespace {

class ShellListTest : public GuiTest {};

TEST_F(ShellListTest, CellsStayInTheirColumnsEvenWithSemicolons) {
    ListView view;
    view.list()->setColumns({"First Name", "Last Name", "Email Address"});
    view.list()->addRow({"Ann; Jr", "Lee", "ann@example.org"});
    EXPECT_EQ(view.list()->cell(0, 0), "Ann; Jr");
    EXPECT_EQ(view.list()->cell(0, 2), "ann@example.org");
    EXPECT_EQ(view.list()->data(view.list()->index(0, 1), Qt::DisplayRole).toString(), "Lee");
}

TEST_F(ShellListTest, TicksBoldHiddenValuesAndRemoval) {
    ListView view;
    ListModel* m = view.list();
    m->setColumns({"Field"});
    m->setCheckable(true);
    for (const char* f : {"a", "b", "c"}) m->addRow({f}, {QString("hidden-") + f, 7});
    m->setChecked(1, true);
    m->setBold(2, true);
    EXPECT_TRUE(m->isChecked(1));
    EXPECT_EQ(m->data(m->index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(m->data(m->index(2, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(m->hidden(0).value(0).toString(), "hidden-a");
    m->removeRow(0);
    EXPECT_EQ(m->count(), 2);
    EXPECT_EQ(m->cell(0, 0), "b");
    EXPECT_TRUE(m->isChecked(0));  // later rows close up with their state
    EXPECT_EQ(m->hidden(0).value(0).toString(), "hidden-b");
    m->clear();
    EXPECT_EQ(m->count(), 0);
}

TEST_F(ShellListTest, SortsByColumnAndByHiddenKey) {
    ListView view;
    ListModel* m = view.list();
    m->setColumns({"Name", "Count"});
    m->addRow({"beta", "2"}, {QVariant(30)});
    m->addRow({"Alpha", "1"}, {QVariant(10)});
    m->addRow({"gamma", "3"}, {QVariant(20)});
    m->sort(0);
    EXPECT_EQ(m->cells(0).value(0), "Alpha");
    EXPECT_EQ(m->cells(2).value(0), "gamma");
    m->sortByHidden(0, Qt::DescendingOrder);
    EXPECT_EQ(m->cell(0, 0), "beta");
    EXPECT_EQ(m->cell(1, 0), "gamma");
}

TEST_F(ShellListTest, MultipleSelection) {
    ListView view;
    view.list()->setColumns({"x"});
    for (int i = 0; i < 5; ++i) view.list()->addRow({QString::number(i)});
    view.setMultiSelect(true);
    view.setRowSelected(1, true);
    view.setRowSelected(3, true);
    EXPECT_EQ(view.selectedRows(), (QList<int>{1, 3}));
    view.setRowSelected(1, false);
    EXPECT_EQ(view.selectedRows(), (QList<int>{3}));
    view.clearRowSelection();
    EXPECT_EQ(view.selectedRow(), -1);
}

TEST_F(ShellListTest, HundredsOfThousandsOfRowsOpenAndScroll) {
    ListView view;
    view.list()->setColumns({"First Name", "Last Name", "Email Address"});
    std::vector<ListRow> rows(300000);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].cells = {"First", "Last", QStringLiteral("user%1@example.org").arg(i)};
    view.resize(600, 400);
    view.show();
    view.list()->addRows(std::move(rows));
    view.scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.list()->count(), 300000);
    EXPECT_EQ(view.list()->cell(299999, 2), "user299999@example.org");
}

TEST_F(ShellListTest, RightClickWithoutSelectedRowRequestsNoPopup) {
    ListView view;
    view.list()->setColumns({"x"});
    view.resize(300, 200);
    view.show();
    QSignalSpy spy(&view, &ListView::popupRequested);
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(50, 150));
    EXPECT_EQ(spy.count(), 0);  // empty list
    view.list()->addRow({"row"});
    QTest::mouseClick(view.viewport(), Qt::RightButton, {},
                      view.visualRect(view.list()->index(0, 0)).center());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ShellListTest, AlwaysOnTopKeepsGeometry) {
    QWidget w;
    w.setGeometry(100, 120, 300, 200);
    w.show();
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
    bars.addMenu("ID_PlugMenu", "Plug-ins");
    EXPECT_EQ(bars.addCommand("ID_Plug-ins", "About Plug-ins", "About"), 0);
    EXPECT_EQ(bars.addCommand("ID_Plug-ins", "again"), CommandBars::AlreadyExists);
    EXPECT_EQ(bars.appendToMenu("ID_PlugMenu", "ID_Plug-ins"), 0);
    EXPECT_EQ(bars.addCommand("ID_uPlugin1", "Mailer", "", "/opt/mailer"), 0);
    EXPECT_EQ(bars.insertSeparator("ID_PlugMenu", 1), 0);
    EXPECT_EQ(bars.insertIntoMenu("ID_PlugMenu", "ID_uPlugin1", 2), 0);
    EXPECT_EQ(bars.menuCount("ID_PlugMenu"), 3);
    EXPECT_EQ(bars.commandText("ID_uPlugin1"), "/opt/mailer");
    EXPECT_EQ(bars.removeCommand("ID_uPlugin1"), 0);
    EXPECT_EQ(bars.menuCount("ID_PlugMenu"), 2);
    EXPECT_EQ(bars.removeCommand("ID_uPlugin1"), CommandBars::NotFound);
    EXPECT_EQ(bars.setEnabled("ID_Nothing", true), CommandBars::NotFound);
    EXPECT_EQ(bars.appendToMenu("ID_NoMenu", "ID_Plug-ins"), CommandBars::NotFound);
}

TEST_F(ShellBarsTest, ChosenEntriesReportTheirIdentifierUnlessDisabled) {
    QMainWindow w;
    CommandBars bars(&w);
    bars.addCommand("ID_Send", "Send", "Prepare to Send");
    QSignalSpy spy(&bars, &CommandBars::commandChosen);
    bars.trigger("ID_Send");
    bars.setEnabled("ID_Send", false);
    EXPECT_FALSE(bars.isEnabled("ID_Send"));
    bars.trigger("ID_Send");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "ID_Send");
}

TEST_F(ShellBarsTest, ArrangementSavedAndRestored) {
    const QString atb = path("cfk410.atb");
    {
        QMainWindow w;
        CommandBars bars(&w);
        bars.addToolBar("Edit Tools", "Edit Tools");
        QToolBar* adv = bars.addToolBar("Advanced Tools", "Advanced Tools");
        w.addToolBar(Qt::LeftToolBarArea, adv);
        w.show();
        ASSERT_TRUE(bars.saveArrangement(atb));
    }
    QMainWindow w;
    CommandBars bars(&w);
    bars.addToolBar("Edit Tools", "Edit Tools");
    QToolBar* adv = bars.addToolBar("Advanced Tools", "Advanced Tools");
    EXPECT_EQ(w.toolBarArea(adv), Qt::TopToolBarArea);
    ASSERT_TRUE(bars.restoreArrangement(atb));
    EXPECT_EQ(w.toolBarArea(adv), Qt::LeftToolBarArea);
    testkit::WriteFile(path("bad.atb"), "garbage");
    EXPECT_FALSE(bars.restoreArrangement(path("bad.atb")));
    EXPECT_FALSE(bars.restoreArrangement(path("missing.atb")));
}

}  // namespace
