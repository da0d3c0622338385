// Column definitions against their grid: the two-way count sync and the explicit-value rules.
#include "datagrid/popupmenu.h"
#include "datagrid/tndatagrid.h"

#include <gtest/gtest.h>

using namespace velna::datagrid;

namespace {

// Collects every definition's caption in order, so that one comparison checks both the count and
// the order of the columns.
QStringList Titles(TNDataGrid& grid) {
    QStringList titles;
    for (int i = 0; i < grid.Columns().Count(); ++i)
        titles << grid.Columns()[i].Title().Caption();
    return titles;
}

} // namespace

TEST(ColumnSync, newGridHasFiveDefinitionsRowHeight20AndEditingOptions) {
    TNDataGrid grid;
    EXPECT_EQ(grid.Columns().Count(), 5);
    EXPECT_EQ(grid.ColCount(), 5);
    EXPECT_EQ(grid.DefaultRowHeight(), 20);
    EXPECT_EQ(grid.RowHeights(3), 20);
    EXPECT_EQ(grid.Options(), StringGrid::goFixedVertLine | StringGrid::goFixedHorzLine |
                                  StringGrid::goVertLine | StringGrid::goHorzLine |
                                  StringGrid::goColSizing | StringGrid::goEditing);
    // A new grid is not in the middle of any column synchronisation.
    EXPECT_EQ(grid.SyncLock(), 0);
    // Whatever version is set, the grid keeps reporting its own.
    grid.SetVersion("1.0");
    EXPECT_EQ(grid.Version(), "2.0");
}

TEST(ColumnSync, columnCountShrinksFromTheEndAndGrowsWithDefaultDefinitions) {
    TNDataGrid grid;
    for (int i = 0; i < 5; ++i)
        grid.Columns()[i].Title().SetCaption(QString("T%1").arg(i));
    // Shrinking to 3 drops T3 and T4 from the end; growing to 7 then appends four definitions with
    // empty captions.
    grid.SetColCount(3);
    EXPECT_EQ(grid.Columns().Count(), 3);
    EXPECT_EQ(Titles(grid), QStringList({"T0", "T1", "T2"}));
    grid.SetColCount(7);
    EXPECT_EQ(grid.Columns().Count(), 7);
    EXPECT_EQ(Titles(grid), QStringList({"T0", "T1", "T2", "", "", "", ""}));
    // Appended definitions carry no explicit values, so every setting follows the grid.
    EXPECT_TRUE(grid.Columns()[6].ExplicitValues() == TColumnValues());
}

TEST(ColumnSync, addingAColumnWidensTheGrid) {
    TNDataGrid grid;
    grid.Columns().Add().Title().SetCaption("sixth");
    EXPECT_EQ(grid.ColCount(), 6);
    // The appended column's internal number is 5, its position of creation in the grid.
    EXPECT_EQ(grid.Columns()[5].InternalCol(), 5);
}

TEST(ColumnSync, destroyingAMiddleColumnDropsTheLastGridColumnAndKeepsTheTexts) {
    TNDataGrid grid;
    grid.SetColCount(3);
    for (int c = 0; c < 3; ++c) {
        grid.Columns()[c].Title().SetCaption(QString("T%1").arg(c));
        grid.SetCells(c, 1, QString("cell%1").arg(c));
    }
    // Deleting the middle definition leaves two columns. The captions close up, but the cell texts
    // stay where they were.
    grid.Columns().Delete(1);
    EXPECT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(Titles(grid), QStringList({"T0", "T2"}));
    EXPECT_EQ(grid.Cells(1, 1), "cell1");
    // Cells(2, 1) lies beyond the new count of 2 but still holds its text.
    EXPECT_EQ(grid.Cells(2, 1), "cell2") << "texts outlive a shrink of ColCount";
}

TEST(ColumnSync, columnsOfAStandaloneCollectionCountTheirCreationOrder) {
    // With no grid behind it, the collection numbers its columns 0, 1 and 2 in the order they are
    // added.
    TDataGridColumns columns(nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(columns.Add().InternalCol(), i);
    columns.Move(0, 2);
    // The moved column keeps its internal number 0 at its new index 2, so the number records
    // creation order, not position.
    EXPECT_EQ(columns[2].InternalCol(), 0);
}

TEST(ColumnSync, movingAColumnTakesItsDefinitionCellsAndWidthAlong) {
    TNDataGrid grid;
    grid.SetColCount(3);
    grid.Columns()[0].Title().SetCaption("A");
    grid.SetCells(0, 1, "a");
    grid.SetColWidths(0, 111);
    grid.MoveColumn(0, 2);
    EXPECT_EQ(grid.Columns()[2].Title().Caption(), "A");
    EXPECT_EQ(grid.Cells(2, 1), "a");
    EXPECT_EQ(grid.ColWidths(2), 111);
}

// A new set of fewer or more columns, given to the grid or loaded: the grid takes its count
// in one step, so the fixed column and the widths of the columns that stay are kept.
TEST(ColumnSync, aNewColumnSetKeepsTheFixedColumnAndTheWidths) {
    // Both a smaller set (3) and a larger one (6) are given to a grid of 4. For 6 the widths
    // should read 30, 40, 50, 60 and then the default width twice; for 3 they should read 30, 40
    // and 50.
    for (const int count : {3, 6}) {
        TNDataGrid source;
        source.SetColCount(count);
        for (int c = 0; c < count; ++c)
            source.Columns()[c].Title().SetCaption(QString("N%1").arg(c));
        for (const bool byLoad : {false, true}) {
            SCOPED_TRACE(QString("%1 columns, %2")
                             .arg(count)
                             .arg(byLoad ? "loaded" : "SetColumns")
                             .toStdString());
            TNDataGrid grid;
            grid.SetColCount(4);
            grid.SetFixedCols(1);
            for (int c = 0; c < 4; ++c)
                grid.SetColWidths(c, 30 + 10 * c);
            // Both ways of taking the set must give the same result.
            if (byLoad)
                grid.Columns().Load(source.Columns().Save());
            else
                grid.SetColumns(source.Columns());
            EXPECT_EQ(grid.ColCount(), count);
            EXPECT_EQ(Titles(grid), Titles(source));
            // The fixed column survives because the count changes in one step rather than through
            // a series of intermediate counts.
            EXPECT_EQ(grid.FixedCols(), 1);
            for (int c = 0; c < count; ++c)
                EXPECT_EQ(grid.ColWidths(c), c < 4 ? 30 + 10 * c : grid.DefaultColWidth()) << c;
        }
    }
}

TEST(ExplicitValues, colourFollowsTheGridUntilSetAndAgainAfterRestoreDefaults) {
    TNDataGrid grid;
    TColumn& column = grid.Columns()[0];
    EXPECT_EQ(column.Color(), grid.Color());
    // A column without an explicit colour reads the grid's colour at every call.
    grid.SetColor(Qt::yellow);
    EXPECT_EQ(column.Color(), QColor(Qt::yellow));
    column.SetColor(Qt::red);
    grid.SetColor(Qt::cyan);
    EXPECT_EQ(column.Color(), QColor(Qt::red));
    // RestoreDefaults clears the explicit colour, so the column follows the grid again and reads
    // cyan.
    column.RestoreDefaults();
    EXPECT_EQ(column.Color(), QColor(Qt::cyan));
}

TEST(ExplicitValues, readOnlyDefaultsToTheAbsenceOfEditing) {
    TNDataGrid grid;
    TColumn& column = grid.Columns()[0];
    EXPECT_FALSE(column.ReadOnly());
    // Clearing only the goEditing bit makes a following column read as read-only.
    grid.SetOptions(grid.Options() & ~StringGrid::TGridOptions(StringGrid::goEditing));
    EXPECT_TRUE(column.ReadOnly());
    // A collection with no grid reads as read-only with a white colour.
    TDataGridColumns loose(nullptr);
    EXPECT_TRUE(loose.Add().ReadOnly());
    EXPECT_EQ(loose[0].Color(), QColor(Qt::white));
}

TEST(ExplicitValues, formatChangeEmptiesTheDisplayMaskAndTheSameFormatKeepsIt) {
    TNDataGrid grid;
    TColumn& column = grid.Columns()[0];
    column.SetFormat(cfNumber);
    column.SetDisplayMask("0.00");
    // Setting the same format again keeps the display mask; only a different format empties it.
    column.SetFormat(cfNumber);
    EXPECT_EQ(column.DisplayMask(), "0.00");
    column.SetFormat(cfDate);
    EXPECT_EQ(column.DisplayMask(), "");
}

TEST(ExplicitValues, pickListReadsEmptyWithoutOneAndCanBeDropped) {
    TNDataGrid grid;
    TColumn& column = grid.Columns()[0];
    EXPECT_TRUE(column.PickList().isEmpty());
    EXPECT_FALSE(column.HasPickList());
    const QStringList items{"a", "b"};
    column.SetPickList(&items);
    EXPECT_EQ(column.PickList(), items);
    // Passing null drops the pick list, so the column reports none again.
    column.SetPickList(nullptr);
    EXPECT_FALSE(column.HasPickList());
}

TEST(ExplicitValues, restoreDefaultsKeepsEditorSettingsAndResetsButtonAndPickList) {
    TNDataGrid grid;
    TPopupMenu menu;
    TColumn& column = grid.Columns()[0];
    const QStringList items{"x"};
    column.SetEditMask("999");
    column.SetFormat(cfNumber);
    column.SetDisplayMask("0.0");
    column.SetMaxLength(4);
    column.SetLimitToList(true);
    column.SetDropDownRows(3);
    column.SetPopupMenu(&menu);
    column.SetButtonStyle(cbsEllipsis);
    column.SetPickList(&items);
    column.SetAlignment(taCenter);
    column.Title().SetCaption("T");
    // RestoreDefaults keeps the editor settings (edit mask, format, display mask, length,
    // limit-to-list, drop-down rows and popup menu). It resets the button style to cbsAuto, drops
    // the pick list, and returns alignment and caption to their defaults, leaving no explicit
    // values.
    column.RestoreDefaults();
    EXPECT_EQ(column.EditMask(), "999");
    EXPECT_EQ(column.Format(), cfNumber);
    EXPECT_EQ(column.DisplayMask(), "0.0");
    EXPECT_EQ(column.MaxLength(), 4);
    EXPECT_TRUE(column.LimitToList());
    EXPECT_EQ(column.DropDownRows(), 3u);
    EXPECT_EQ(column.PopupMenu(), &menu);
    EXPECT_EQ(column.ButtonStyle(), cbsAuto);
    EXPECT_FALSE(column.HasPickList());
    EXPECT_EQ(column.Alignment(), taLeftJustify);
    EXPECT_EQ(column.Title().Caption(), "");
    EXPECT_TRUE(column.ExplicitValues() == TColumnValues());
}

TEST(ExplicitValues, gridFontColourReachesFollowingTitlesButNotFollowingColumnFonts) {
    TNDataGrid grid;
    TColumn& column = grid.Columns()[0];
    const QColor before = column.Font().Color();
    // The grid's font colour reaches the following title font but leaves the following column
    // font's colour as it was.
    grid.Font().SetColor(QColor(0x80, 0, 0));
    EXPECT_EQ(column.Title().Font().Color(), QColor(0x80, 0, 0));
    EXPECT_EQ(column.Font().Color(), before);
    // A size change does reach the column font, and that font stays non-explicit.
    grid.Font().SetSize(grid.Font().Size() + 3);
    EXPECT_EQ(column.Font().Size(), grid.Font().Size()) << "a face or size change does reach it";
    EXPECT_FALSE(column.ExplicitValues().testFlag(TColumnValue::cvFont));
}

TEST(ExplicitValues, anEqualFontLeavesTheTitleFollowingButMakesTheColumnExplicit) {
    TNDataGrid grid;
    TColumn& column = grid.Columns()[0];
    const TFont same = column.Title().Font();
    // Giving the title a font equal to its current one keeps it following.
    column.Title().SetFont(same);
    EXPECT_FALSE(column.ExplicitValues().testFlag(TColumnValue::cvTitleFont));
    // The column's font, by contrast, becomes explicit even when the font set equals the current
    // one.
    column.SetFont(TFont(column.Font()));
    EXPECT_TRUE(column.ExplicitValues().testFlag(TColumnValue::cvFont));
}

TEST(ExplicitValues, changingAnAttributeOfTheColumnFontMakesItExplicit) {
    TNDataGrid grid;
    TColumn& column = grid.Columns()[1];
    // Changing a single attribute through Font() marks the whole column font explicit, so the
    // grid's later size change no longer reaches it.
    column.Font().SetColor(Qt::blue);
    EXPECT_TRUE(column.ExplicitValues().testFlag(TColumnValue::cvFont));
    grid.Font().SetSize(grid.Font().Size() + 5);
    EXPECT_NE(column.Font().Size(), grid.Font().Size());
}

TEST(ExplicitValues, assignCarriesEverySettingAndLeavesDefaultsFollowingTheTarget) {
    TNDataGrid source;
    TNDataGrid target;
    target.SetColor(Qt::green);
    TColumn& from = source.Columns()[0];
    const QStringList items{"p", "q"};
    from.SetAlignment(taRightJustify);
    from.SetReadOnly(true);
    from.Font().SetName("DejaVu Serif");
    from.Title().SetCaption("Cap");
    from.Title().SetAlignment(taCenter);
    from.SetPickList(&items);
    from.SetEditMask("00");
    from.SetMaxLength(9);
    from.SetLimitToList(true);
    from.SetFormat(cfNumber);
    from.SetDisplayMask("0.0");
    TColumn& to = target.Columns()[0];
    // Only explicit settings travel. The source's colour was never set, so the target column keeps
    // following its own grid's green.
    to.Assign(from);
    EXPECT_EQ(to.Color(), QColor(Qt::green)) << "a colour that followed keeps following";
    EXPECT_EQ(to.Alignment(), taRightJustify);
    EXPECT_TRUE(to.ReadOnly());
    EXPECT_EQ(to.Font().Name(), "DejaVu Serif");
    EXPECT_EQ(to.Title().Caption(), "Cap");
    EXPECT_EQ(to.Title().Alignment(), taCenter);
    EXPECT_EQ(to.PickList(), items);
    EXPECT_EQ(to.EditMask(), "00");
    EXPECT_EQ(to.MaxLength(), 9);
    EXPECT_TRUE(to.LimitToList());
    EXPECT_EQ(to.Format(), cfNumber);
    EXPECT_EQ(to.DisplayMask(), "0.0");
}

TEST(ExplicitValues, aDestroyedPopupMenuIsForgotten) {
    TNDataGrid grid;
    auto* menu = new TPopupMenu;
    grid.Columns()[0].SetPopupMenu(menu);
    // Once the menu object is destroyed, the column reports no menu.
    delete menu;
    EXPECT_EQ(grid.Columns()[0].PopupMenu(), nullptr);
}
