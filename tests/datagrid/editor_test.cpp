// The in-place editor hooks: when the editor shows and what it writes back.
#include "datagrid/tndatagrid.h"
#include "shortcut_dialog.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace velna::datagrid;

namespace {

struct Fixture : ::testing::Test {
    QWidget window;
    TNDataGrid* grid = new TNDataGrid(&window);
    Fixture() {
        grid->setGeometry(0, 0, 400, 200);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        grid->setFocus();
    }
};

} // namespace

TEST_F(Fixture, typingIntoAnEditableCellShowsTheEditorAndStoresTheText) {
    grid->SetCol(2);
    grid->SetRow(3);
    QSignalSpy stored(grid, &StringGrid::setEditText);
    QTest::keyClicks(grid, "ab");
    ASSERT_NE(grid->Editor(), nullptr);
    EXPECT_TRUE(grid->Editor()->isVisible());
    EXPECT_EQ(grid->Cells(2, 3), "ab");
    EXPECT_GE(stored.count(), 1);
    // Return only toggles the selection of the whole text; Escape ends editing.
    QTest::keyClick(grid->Editor(), Qt::Key_Return);
    EXPECT_TRUE(grid->Editor()->isVisible());
    QTest::keyClick(grid->Editor(), Qt::Key_Escape);
    EXPECT_FALSE(grid->Editor()->isVisible());
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(Fixture, rowSelectionShowsNoEditorAndTheColumnsMaskReachesIt) {
    grid->Columns()[1].SetEditMask("999");
    QString asked;
    QObject::connect(grid, &TNDataGrid::getEditMask,
                     [&asked](int, int, QString* mask) { asked = *mask; });
    EXPECT_EQ(grid->GetEditMask(1, 1), "999");
    EXPECT_EQ(asked, "999");
    grid->SetOptions(grid->Options() | StringGrid::goRowSelect);
    QTest::keyClick(grid, Qt::Key_F2);
    EXPECT_TRUE(grid->Editor() == nullptr || !grid->Editor()->isVisible());
}

// A window closed by a shortcut while a cell is edited (the focus never leaves the cell)
// has the cell checked, once, before anyone hears of its result.
TEST(EditorInAWindow, aCellLeftByClosingItsWindowIsCheckedBeforeTheResultIsTaken) {
    struct Case {
        QString typed;
        QString atResult;
    };
    const Case cases[] = {{"1.50", "1.5"}, {"abc", "7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ShortcutDialog window;
        auto* grid = new TNDataGrid(&window.dialog);
        grid->Columns()[1].SetFormat(cfNumber);
        grid->SetCells(1, 1, "7");
        QSignalSpy changed(grid, &TNDataGrid::userChanged);
        QString atResult;
        qsizetype checksAtResult = -1;
        QObject::connect(&window.dialog, &QDialog::accepted, [&] {
            atResult = grid->Cells(1, 1);
            checksAtResult = changed.count();
        });
        window.TypeAndClose(grid, 1, 1, c.typed);
        EXPECT_EQ(atResult, c.atResult);
        EXPECT_EQ(checksAtResult, 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(grid->Cells(1, 1), c.atResult);
    }
}
