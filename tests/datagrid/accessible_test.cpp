// The accessible table a screen reader sees: the same texts as the cells, titles as headers.
#include "datagrid/tndatagrid.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace velna::datagrid;

TEST(AccessibleTable, cellsAreNamedByTheTextsAUserSees) {
    TNDataGrid grid;
    grid.SetFixedCols(0);
    grid.SetRowCount(4);
    grid.Columns()[0].Title().SetCaption("IP Address/Name");
    grid.SetCells(1, 0, "own title");
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            grid.SetCells(c, r, QString("r%1c%2").arg(r).arg(c));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 4);
    ASSERT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->columnDescription(0), "IP Address/Name");
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            QAccessibleInterface* cell = table->cellAt(r, c);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), grid.DisplayText(c, r));
            EXPECT_EQ(cell->role(), r == 0 ? QAccessible::ColumnHeader : QAccessible::Cell);
            EXPECT_EQ(cell->tableCellInterface()->rowIndex(), r);
        }
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), "IP Address/Name");
    EXPECT_EQ(table->cellAt(0, 1)->text(QAccessible::Name), "own title");
    EXPECT_EQ(table->cellAt(2, 3)->text(QAccessible::Name), grid.Cells(3, 2));

    grid.SetCells(3, 2, "changed");
    EXPECT_EQ(table->cellAt(2, 3)->text(QAccessible::Name), "changed");
    grid.SetRowCount(2);
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->cellAt(2, 3), nullptr);
}

TEST(AccessibleTable, theSelectedRowIsReportedAsSelected) {
    TNDataGrid grid;
    grid.SetFixedCols(0);
    grid.SetOptions(grid.Options() | StringGrid::goRowSelect);
    grid.SetRow(3);
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(&grid)->tableInterface();
    EXPECT_EQ(table->selectedRows(), QList<int>({3}));
    EXPECT_TRUE(table->cellAt(3, 2)->tableCellInterface()->isSelected());
    EXPECT_FALSE(table->cellAt(2, 2)->tableCellInterface()->isSelected());
}

// Choosing a row or pressing a cell through accessibility is a user's choice: it moves the
// current row and fires the click the windows act on, and it is refused where a user's
// choice would be (a disabled grid, a title cell, a cell the selection event refuses).
TEST(AccessibleTable, rowsChosenThroughAccessibilityAreChosenAsTheUserChoosesThem) {
    TNDataGrid grid;
    grid.SetFixedCols(0);
    grid.SetRowCount(5);
    grid.SetOptions(grid.Options() | StringGrid::goRowSelect);
    grid.SetRow(0);
    int clicks = 0;
    QObject::connect(&grid, &StringGrid::click, [&] { ++clicks; });
    QObject::connect(&grid, &StringGrid::selectCell,
                     [](int, int row, bool* canSelect) { *canSelect = row != 4; });
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(&grid)->tableInterface();

    EXPECT_TRUE(table->selectRow(2));
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(clicks, 1);

    QAccessibleActionInterface* press = table->cellAt(3, 1)->actionInterface();
    ASSERT_NE(press, nullptr);
    EXPECT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(clicks, 2);

    EXPECT_TRUE(table->selectRow(3)); // the current row chosen again
    EXPECT_EQ(clicks, 3);
    EXPECT_FALSE(table->selectRow(4)); // refused by the selection event
    EXPECT_FALSE(table->selectRow(0)); // the title row
    EXPECT_TRUE(table->cellAt(0, 1)->actionInterface()->actionNames().isEmpty());
    grid.setEnabled(false);
    EXPECT_FALSE(table->selectRow(1));
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(clicks, 3);
}

namespace {

// What a screen reader hears: every accessibility event the grid sends, as the client would
// read it the moment it arrives (the texts of inserted rows, the new text of a cell).
struct Heard {
    QAccessible::Event type = QAccessible::InvalidEvent;
    QAccessibleTableModelChangeEvent::ModelChangeType change{};
    int firstRow = -1;
    int lastRow = -1;
    QStringList texts; // inserted rows: their texts; a cell: its name
    int row = -1;
    int col = -1;
};

std::vector<Heard>* listening = nullptr;
StringGrid* listened = nullptr;

void Listen(QAccessibleEvent* event) {
    if (!listening)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    Heard heard;
    heard.type = event->type();
    if (event->type() == QAccessible::TableModelChanged) {
        if (event->object() != listened)
            return;
        const auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
        heard.change = change->modelChangeType();
        heard.firstRow = change->firstRow();
        heard.lastRow = change->lastRow();
        if (heard.change == QAccessibleTableModelChangeEvent::RowsInserted)
            for (int r = heard.firstRow; r <= heard.lastRow; ++r)
                for (int c = 0; c < iface->tableInterface()->columnCount(); ++c)
                    heard.texts << iface->tableInterface()->cellAt(r, c)->text(QAccessible::Name);
    } else if (QAccessibleTableCellInterface* cell =
                   iface ? iface->tableCellInterface() : nullptr) {
        if (cell->table()->object() != listened)
            return;
        heard.row = cell->rowIndex();
        heard.col = cell->columnIndex();
        heard.texts << iface->text(QAccessible::Name);
    } else {
        return;
    }
    listening->push_back(heard);
}

// The offscreen platform has no screen reader to turn accessibility on; the test turns it on
// as a client would and listens in place of the platform's bridge.
class GridAnnouncements : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        QAccessible::installUpdateHandler(Listen);
    }
    static void TearDownTestSuite() {
        QAccessible::installUpdateHandler(nullptr);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    }
    void SetUp() override {
        ASSERT_TRUE(QAccessible::isActive());
        grid.SetFixedCols(0);
        grid.SetOptions(grid.Options() | StringGrid::goRowSelect);
        grid.show();
        QCoreApplication::processEvents();
        listened = &grid;
        listening = &heard;
    }
    void TearDown() override {
        listening = nullptr;
        listened = nullptr;
    }
    std::vector<Heard> settle() {
        QCoreApplication::processEvents();
        return std::exchange(heard, {});
    }
    void addRow(const QStringList& texts) {
        const int row = grid.RowCount();
        grid.SetRowCount(row + 1);
        for (int c = 0; c < texts.size(); ++c)
            grid.SetCells(c, row, texts[c]);
    }

    TNDataGrid grid;
    std::vector<Heard> heard;
};

TEST_F(GridAnnouncements, aRowAddedIsAnnouncedWithItsTextsWhenItIsAdded) {
    const int row = grid.RowCount();
    addRow({"10.0.0.7 <plc7> ", "00-11-22-33-44-07", "Server", "line 7", "7"});
    const std::vector<Heard> got = settle();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].change, QAccessibleTableModelChangeEvent::RowsInserted);
    EXPECT_EQ(got[0].firstRow, row);
    EXPECT_EQ(got[0].lastRow, row);
    EXPECT_EQ(got[0].texts,
              QStringList({"10.0.0.7 <plc7> ", "00-11-22-33-44-07", "Server", "line 7", "7"}));
}

TEST_F(GridAnnouncements, aBurstOfRowsIsOneAnnouncementOfAllOfThem) {
    const int first = grid.RowCount();
    for (int i = 0; i < 1000; ++i)
        addRow({QString("10.0.%1.%2").arg(i / 256).arg(i % 256), "", "Server", "", ""});
    const std::vector<Heard> got = settle();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].change, QAccessibleTableModelChangeEvent::RowsInserted);
    EXPECT_EQ(got[0].firstRow, first);
    EXPECT_EQ(got[0].lastRow, first + 999);
    EXPECT_EQ(got[0].texts[999 * 5], "10.0.3.231");
}

TEST_F(GridAnnouncements, removedRowsAreAnnouncedAndTheirCellsGo) {
    grid.SetRowCount(10);
    settle();
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(&grid)->tableInterface();
    ASSERT_NE(table->cellAt(9, 1), nullptr);
    grid.SetRowCount(6);
    const std::vector<Heard> got = settle();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].change, QAccessibleTableModelChangeEvent::RowsRemoved);
    EXPECT_EQ(got[0].firstRow, 6);
    EXPECT_EQ(got[0].lastRow, 9);
    EXPECT_EQ(table->rowCount(), 6);
    EXPECT_EQ(table->cellAt(9, 1), nullptr);
}

TEST_F(GridAnnouncements, aChangedCellTextIsAnnouncedOnTheCellWithItsNewText) {
    grid.SetCells(3, 2, "old comment");
    settle();
    grid.SetCells(3, 2, "new comment");
    grid.SetCells(3, 2, "new comment"); // no change, no word
    const std::vector<Heard> got = settle();
    ASSERT_EQ(got.size(), 3U);
    EXPECT_EQ(got[0].change, QAccessibleTableModelChangeEvent::DataChanged);
    EXPECT_EQ(got[0].firstRow, 2);
    EXPECT_EQ(got[0].lastRow, 2);
    for (const Heard& cell : {got[1], got[2]}) {
        EXPECT_EQ(cell.row, 2);
        EXPECT_EQ(cell.col, 3);
        EXPECT_EQ(cell.texts, QStringList({"new comment"}));
    }
    EXPECT_EQ(got[1].type, QAccessible::ValueChanged);
    EXPECT_EQ(got[2].type, QAccessible::NameChanged);
}

TEST_F(GridAnnouncements, theCurrentCellIsAnnouncedAfterTheRowsBeforeIt) {
    grid.setFocus();
    QCoreApplication::processEvents();
    settle();
    addRow({"10.0.0.9", "", "Client", "", ""});
    grid.SetRow(grid.RowCount() - 1);
    std::vector<Heard> got = settle();
    ASSERT_EQ(got.size(), 3U);
    EXPECT_EQ(got[0].change, QAccessibleTableModelChangeEvent::RowsInserted);
    EXPECT_EQ(got[1].type, QAccessible::Selection);
    EXPECT_EQ(got[2].type, QAccessible::Focus);
    EXPECT_EQ(got[2].row, grid.RowCount() - 1);
    EXPECT_EQ(got[2].texts, QStringList({grid.Cells(grid.Col(), grid.RowCount() - 1)}));

    grid.clearFocus();
    grid.SetRow(1);
    got = settle();
    ASSERT_EQ(got.size(), 1U) << "without the focus the current cell is only the selected one";
    EXPECT_EQ(got[0].type, QAccessible::Selection);
    EXPECT_EQ(got[0].row, 1);
}

} // namespace
