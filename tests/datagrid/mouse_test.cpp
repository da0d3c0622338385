// The mouse on a shown grid: left clicks choose rows, right clicks open exactly one menu and
// never move the current row.
#include "datagrid/popupmenu.h"
#include "datagrid/tndatagrid.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace velna::datagrid;

namespace {

struct Fixture : ::testing::Test {
    QWidget window;
    // The grid and both menus are parented to the window, so Qt destroys them with it and the
    // fixture never deletes them.
    TNDataGrid* grid = new TNDataGrid(&window);
    TPopupMenu* gridMenu = new TPopupMenu(&window);
    TPopupMenu* columnMenu = new TPopupMenu(&window);

    Fixture() {
        gridMenu->addAction("Grid item");
        columnMenu->addAction("Column item");
        grid->SetFixedCols(0);
        grid->SetRowCount(8);
        // The option is ORed in so the grid's existing options stay set.
        grid->SetOptions(grid->Options() | StringGrid::goRowSelect);
        grid->SetPopupMenu(gridMenu);
        // Only columns 0 to 3 get the column menu, so a right click in column 4 has no column menu
        // and must fall back to the grid's menu.
        for (int c = 0; c < 4; ++c)
            grid->Columns()[c].SetPopupMenu(columnMenu);
        grid->setGeometry(0, 0, 400, 200);
        window.resize(420, 220);
        window.show();
        // The tests below only proceed once the window is exposed and its cell rectangles are laid
        // out.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Right clicks leave a menu visible, so both menus are hidden before the window and its
    // children are destroyed.
    ~Fixture() override {
        gridMenu->hide();
        columnMenu->hide();
    }

    void Click(Qt::MouseButton button, int col, int row) {
        // CellRect is in viewport coordinates, which is why the event goes to the viewport rather
        // than to the grid widget.
        const QPoint at = grid->CellRect(col, row).center();
        QTest::mouseClick(grid->viewport(), button, Qt::NoModifier, at);
    }
};

} // namespace

TEST_F(Fixture, aRightClickOverAColumnWithAMenuOpensOnlyThatMenu) {
    // Row 0 is made current as a baseline that a right click on row 3 must not change.
    grid->SetRow(0);
    QSignalSpy gridPopups(gridMenu, &QMenu::aboutToShow);
    // Counting click shows that a right click is not reported as a click.
    QSignalSpy clicks(grid, &StringGrid::click);
    Click(Qt::RightButton, 1, 3);
    EXPECT_TRUE(columnMenu->isVisible());
    EXPECT_FALSE(gridMenu->isVisible());
    EXPECT_EQ(gridPopups.count(), 0);
    // The menu records the grid that opened it.
    EXPECT_EQ(columnMenu->PopupComponent(), grid);
    EXPECT_EQ(grid->Row(), 0) << "the title row stays current";
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(Fixture, aRightClickOverTheTitleOfAColumnOpensItsMenuToo) {
    Click(Qt::RightButton, 2, 0);
    EXPECT_TRUE(columnMenu->isVisible());
    EXPECT_FALSE(gridMenu->isVisible());
}

TEST_F(Fixture, aRightClickWhereNoColumnMenuIsOpensTheGridsMenuAndKeepsTheRow) {
    Click(Qt::LeftButton, 0, 2);
    ASSERT_EQ(grid->Row(), 2);
    // Column 4 has no column menu, and row 5 differs from the current row 2.
    Click(Qt::RightButton, 4, 5);
    EXPECT_TRUE(gridMenu->isVisible());
    EXPECT_FALSE(columnMenu->isVisible());
    EXPECT_EQ(grid->Row(), 2);
}

TEST_F(Fixture, aColumnMenuWithoutAutoPopupLeavesTheClickToTheGridsMenu) {
    columnMenu->SetAutoPopup(false);
    Click(Qt::RightButton, 1, 3);
    EXPECT_FALSE(columnMenu->isVisible());
    EXPECT_TRUE(gridMenu->isVisible());
}

TEST_F(Fixture, aLeftClickChoosesTheRowAndFiresClickAndADoubleClickFiresAnywhere) {
    QSignalSpy clicks(grid, &StringGrid::click);
    QSignalSpy doubles(grid, &StringGrid::dblClick);
    Click(Qt::LeftButton, 3, 4);
    EXPECT_EQ(grid->Row(), 4);
    EXPECT_EQ(clicks.count(), 1);
    // The double click lands on a title cell in column 1, row 0.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                       grid->CellRect(1, 0).center());
    EXPECT_EQ(doubles.count(), 1);
    EXPECT_EQ(grid->Row(), 4) << "a title cell does not become current";
}

TEST_F(Fixture, aDisabledGridIgnoresTheMouse) {
    grid->setEnabled(false);
    Click(Qt::LeftButton, 0, 5);
    Click(Qt::RightButton, 0, 5);
    // The starting row is not fixed, so the test only checks that row 5 did not become current.
    EXPECT_NE(grid->Row(), 5);
    EXPECT_FALSE(columnMenu->isVisible());
}

TEST_F(Fixture, draggingATitleBorderWithColSizingResizesTheColumn) {
    const QRect title = grid->CellRect(0, 0);
    // QRect::right() is x + width - 1, so adding 1 puts the press on the line after the title
    // cell.
    const QPoint border(title.right() + 1, title.center().y());
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, border);
    // The move is built by hand with the left button in its button state, so the grid sees a drag
    // rather than a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(border + QPoint(30, 0)),
                     grid->viewport()->mapToGlobal(QPointF(border + QPoint(30, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &move);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, border + QPoint(30, 0));
    // The expected width is a starting width of 64 plus the 30-pixel drag.
    EXPECT_EQ(grid->ColWidths(0), 64 + 30);
}

TEST_F(Fixture, scrollingKeepsTheCurrentRowInViewAndMouseToCellFollowsIt) {
    grid->SetRowCount(100);
    // End makes the last row, 99, current.
    QTest::keyClick(grid, Qt::Key_End);
    EXPECT_EQ(grid->Row(), 99);
    // A top row above 1 shows that the grid scrolled past the first data row.
    EXPECT_GT(grid->TopRow(), 1);
    EXPECT_FALSE(grid->CellRect(0, 99).isEmpty());
    // A row scrolled out of view gets an empty rectangle, while the current row's rectangle is not
    // empty.
    EXPECT_TRUE(grid->CellRect(0, 1).isEmpty());
    const QPoint at = grid->CellRect(2, 99).center();
    int col = -1, row = -1;
    // MouseToCell maps a viewport point back to its column and row and writes them through the
    // references.
    grid->MouseToCell(at.x(), at.y(), col, row);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 99);
}
