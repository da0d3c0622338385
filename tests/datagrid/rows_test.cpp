// Rows of a TNDataGrid: the row keys, inserting and deleting, the row minimum, the current
// row and the cell value helpers.
#include "datagrid/grid_error.h"
#include "datagrid/tndatagrid.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace velna::datagrid;

namespace {

// One row of the key table: the grid options and whether tabs are on, the start cell, the key and
// its modifiers, then the expected row count, current row and column, and how many beforeInsert
// and beforeDelete signals were sent.
struct KeyCase {
    const char* name;
    TDataGridOptions options;
    bool tabs;
    int startCol, startRow;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int rowCount, row, col; // afterwards
    int inserts, deletes;   // notices
};

// Each case turns on at most one of these options. A case with {} turns on none, and the key must
// then leave the row count as it was.
const TDataGridOptions kAppend = TDataGridOption::dgoAppendRow;
const TDataGridOptions kInsert = TDataGridOption::dgoInsertRow;
const TDataGridOptions kDelete = TDataGridOption::dgoDeleteRow;

// A 5 x 5 grid, one fixed row and column; the last cell is (4, 4).
const KeyCase kKeyCases[] = {
    {"tab on the last cell appends and moves to the new row", kAppend, true, 4, 4, Qt::Key_Tab,
     Qt::NoModifier, 6, 5, 1, 1, 0},
    {"shift tab on the last cell appends nothing", kAppend, true, 4, 4, Qt::Key_Tab,
     Qt::ShiftModifier, 5, 4, 3, 0, 0},
    {"tab elsewhere only moves", kAppend, true, 2, 4, Qt::Key_Tab, Qt::NoModifier, 5, 4, 3, 0, 0},
    {"down on the last row appends and moves into it", kAppend, false, 2, 4, Qt::Key_Down,
     Qt::NoModifier, 6, 5, 2, 1, 0},
    {"down elsewhere only moves", kAppend, false, 2, 2, Qt::Key_Down, Qt::NoModifier, 5, 3, 2, 0,
     0},
    {"down on the last row without the option stays",
     {},
     false,
     2,
     4,
     Qt::Key_Down,
     Qt::NoModifier,
     5,
     4,
     2,
     0,
     0},
    {"tab on the last cell without the option stays",
     {},
     true,
     4,
     4,
     Qt::Key_Tab,
     Qt::NoModifier,
     5,
     4,
     4,
     0,
     0},
    {"ctrl insert inserts at the current row", kInsert, false, 2, 2, Qt::Key_Insert,
     Qt::ControlModifier, 6, 2, 2, 1, 0},
    {"insert without ctrl does nothing", kInsert, false, 2, 2, Qt::Key_Insert, Qt::NoModifier, 5, 2,
     2, 0, 0},
    {"ctrl delete deletes the current row", kDelete, false, 2, 2, Qt::Key_Delete,
     Qt::ControlModifier, 4, 2, 2, 0, 1},
    {"ctrl shift delete still deletes", kDelete, false, 2, 2, Qt::Key_Delete,
     Qt::ControlModifier | Qt::ShiftModifier, 4, 2, 2, 0, 1},
};

} // namespace

// For example, the first case starts at (4, 4) with dgoAppendRow and tabs on. Tab then gives 6
// rows and makes the new row 5 current at column 1, the first column that is not fixed, with one
// insert notice.
TEST(RowKeys, eachKeyActsOnlyWhereItsOptionAndPositionAllow) {
    for (const KeyCase& k : kKeyCases) {
        SCOPED_TRACE(k.name);
        // Each case gets a new grid, so options, position and rows from the previous case do not
        // carry over.
        TNDataGrid grid;
        grid.SetDataGridOptions(k.options);
        if (k.tabs)
            grid.SetOptions(grid.Options() | StringGrid::goTabs);
        grid.SetCol(k.startCol);
        grid.SetRow(k.startRow);
        // The spies are made after SetCol and SetRow, so they count only the signals that the key
        // click sends.
        QSignalSpy inserts(&grid, &TNDataGrid::beforeInsert);
        QSignalSpy deletes(&grid, &TNDataGrid::beforeDelete);
        QTest::keyClick(&grid, k.key, k.modifiers);
        EXPECT_EQ(grid.RowCount(), k.rowCount);
        EXPECT_EQ(grid.Row(), k.row);
        EXPECT_EQ(grid.Col(), k.col);
        EXPECT_EQ(inserts.count(), k.inserts);
        EXPECT_EQ(deletes.count(), k.deletes);
    }
}

// Setting the row by code may make the fixed title row current, and it does not emit click. Each
// keyboard move emits click once. Up from row 1 is refused because row 0 is fixed.
TEST(RowKeys, userMovesFireClickAndCodeMovesDoNot) {
    TNDataGrid grid;
    QSignalSpy clicks(&grid, &StringGrid::click);
    grid.SetRow(0);
    EXPECT_EQ(grid.Row(), 0) << "the title row can be made current by code";
    EXPECT_EQ(clicks.count(), 0);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(clicks.count(), 1);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(grid.Row(), 1) << "the keyboard stays out of the title row";
    EXPECT_EQ(clicks.count(), 1);
}

// Column 0 holds A to D in rows 0 to 3. InsertRow(2) makes 5 rows: an empty row at 2, with C and D
// moved down to rows 3 and 4.
TEST(Rows, insertRowShiftsTheRowsBelowAndEmptiesTheNewOne) {
    TNDataGrid grid;
    grid.SetRowCount(4);
    for (int r = 0; r < 4; ++r)
        grid.SetCells(0, r, QString(QChar('A' + r)));
    grid.InsertRow(2);
    EXPECT_EQ(grid.Cols(0), QStringList({"A", "B", "", "C", "D"}));
}

// At the row minimum, DeleteRow clears the row's cells instead of removing it. The fixed column's
// text "fixed" stays. The same happens with 4 rows and a minimum of 4.
TEST(Rows, deleteRowEmptiesInsteadOfDeletingAtTheMinimum) {
    TNDataGrid grid;
    grid.SetRowCount(2);
    grid.SetRows(1, {"fixed", "x", "y", "z", "w"});
    grid.DeleteRow(1);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Rows(1), QStringList({"fixed", "", "", "", ""}));

    grid.SetRowCount(4);
    grid.SetRowCountMin(4);
    grid.SetCells(1, 2, "keep?");
    grid.DeleteRow(2);
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cells(1, 2), "");
}

// With a minimum of 4 and 5 rows, deleting row 2 removes it, leaving "", "1", "3" and "4".
// Appending again must show an empty row 4, not the deleted row's old "4".
TEST(Rows, deleteRowAboveTheMinimumDeletesAndARowAddedLaterStartsEmpty) {
    TNDataGrid grid;
    grid.SetRowCountMin(4);
    grid.SetRowCount(5);
    for (int r = 1; r < 5; ++r)
        grid.SetCells(1, r, QString::number(r));
    grid.DeleteRow(2);
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cols(1), QStringList({"", "1", "3", "4"}));
    grid.AppendRow();
    EXPECT_EQ(grid.Cells(1, 4), "");
}

// A negative minimum is stored as 0. A minimum of 3 leaves the grid at its 5 rows, so the minimum
// only raises the row count, never lowers it. A minimum of 10 raises it to 10.
TEST(Rows, rowCountMinIsNeverNegativeAndRaisesTheRowCount) {
    TNDataGrid grid;
    grid.SetRowCountMin(-4);
    EXPECT_EQ(grid.RowCountMin(), 0);
    grid.SetRowCountMin(3);
    EXPECT_EQ(grid.RowCount(), 5);
    grid.SetRowCountMin(10);
    EXPECT_EQ(grid.RowCount(), 10);
}

// Shrinking to 8 rows moves current row 15 to row 7, the last one. The texts of the cut rows are
// kept and show again when the grid grows back.
TEST(Rows, shrinkingTheRowCountClampsTheCurrentRowAndKeepsTheTexts) {
    TNDataGrid grid;
    grid.SetRowCount(20);
    grid.SetRow(15);
    grid.SetCells(1, 15, "far");
    grid.SetRowCount(8);
    EXPECT_EQ(grid.Row(), 7);
    grid.SetRowCount(20);
    EXPECT_EQ(grid.Cells(1, 15), "far");
}

// Setters given an index outside the grid throw GridError, while reading Cells outside it returns
// an empty string.
TEST(Rows, indexesOutsideTheGridRaiseTheGridError) {
    TNDataGrid grid;
    EXPECT_THROW(grid.SetRow(5), GridError);
    EXPECT_THROW(grid.SetCells(-1, 0, "x"), GridError);
    EXPECT_THROW(grid.SetFixedRows(5), GridError);
    EXPECT_EQ(grid.Cells(40, 40), "");
}

// GetIntValue skips leading blanks and reads "$" hexadecimal ("$1F" is 31). It gives 0 for
// fractions, words, empty text and values beyond int. GetNumValue reads "12.5" and the 11-digit
// value but gives 0 for "$1F".
TEST(CellValues, integerAndNumberTextsConvertAndNonNumbersGiveZero) {
    TNDataGrid grid;
    grid.SetIntValue(1, 1, -42);
    EXPECT_EQ(grid.Cells(1, 1), "-42");
    EXPECT_EQ(grid.GetIntValue(1, 1), -42);
    struct {
        const char* text;
        int integer;
        double number;
    } const cases[] = {{"17", 17, 17.0},
                       {"  8", 8, 8.0},
                       {"$1F", 31, 0.0},
                       {"abc", 0, 0.0},
                       {"12.5", 0, 12.5},
                       {"", 0, 0.0},
                       {"99999999999", 0, 99999999999.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        grid.SetCells(2, 2, c.text);
        EXPECT_EQ(grid.GetIntValue(2, 2), c.integer);
        EXPECT_DOUBLE_EQ(grid.GetNumValue(2, 2), c.number);
    }
    grid.SetNumValue(3, 3, 12.5);
    EXPECT_EQ(grid.Cells(3, 3), "12.5");
}

// SelectedIndex sets and reads the current column.
TEST(CellValues, selectedIndexIsTheCurrentColumn) {
    TNDataGrid grid;
    grid.SetSelectedIndex(3);
    EXPECT_EQ(grid.Col(), 3);
    EXPECT_EQ(grid.SelectedIndex(), 3);
}

// The "0.00" mask on a cfNumber column formats text that converts and shows other text as stored,
// and an empty mask shows the stored text. A cfDate mask reformats ISO text, with "nn" as minutes.
TEST(CellValues, numberDisplayMaskFormatsWhatConvertsAndLeavesTheRest) {
    TNDataGrid grid;
    grid.Columns()[1].SetFormat(cfNumber);
    grid.Columns()[1].SetDisplayMask("0.00");
    grid.SetCells(1, 1, "12.5");
    grid.SetCells(1, 2, "abc");
    EXPECT_EQ(grid.DisplayText(1, 1), "12.50");
    EXPECT_EQ(grid.DisplayText(1, 2), "abc");
    grid.Columns()[1].SetDisplayMask("");
    EXPECT_EQ(grid.DisplayText(1, 1), "12.5");
    grid.Columns()[2].SetFormat(cfDate);
    grid.Columns()[2].SetDisplayMask("yyyy-mm-dd hh:nn");
    grid.SetCells(2, 1, "2024-03-05T07:08:00");
    EXPECT_EQ(grid.DisplayText(2, 1), "2024-03-05 07:08");
}
