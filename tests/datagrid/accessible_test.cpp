// The accessible table a screen reader sees: the same texts as the cells, titles as headers.
#include "datagrid/tndatagrid.h"

#include <QAccessible>
#include <gtest/gtest.h>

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
