// A window layout that promotes a widget to TNDataGrid builds it with its settings.
#include "ui_promoted_grid.h"

#include <gtest/gtest.h>

TEST(DesignerLayout, aPromotedGridTakesItsLayoutSettingsAndHasFiveColumns) {
    QWidget form;
    Ui::PromotedGridForm ui;
    ui.setupUi(&form);
    TNDataGrid* grid = ui.grid1;
    EXPECT_EQ(grid->RowCount(), 8);
    EXPECT_EQ(grid->FixedCols(), 0);
    EXPECT_EQ(grid->ScrollBars(), velna::datagrid::StringGrid::ssVertical);
    EXPECT_EQ(grid->Columns().Count(), 5);
    EXPECT_EQ(grid->DefaultRowHeight(), 20);
}
