// The accessible table a screen reader sees: the same texts as the cells, titles as headers,
// rows and columns numbered as a Qt table numbers them (the title row is the columns'
// header, not row 0).
#include "datagrid/tndatagrid.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <algorithm>
#include <functional>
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
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->columnDescription(0), "IP Address/Name");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            QAccessibleInterface* cell = table->cellAt(r, c);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), grid.DisplayText(c, r + 1));
            EXPECT_EQ(cell->role(), QAccessible::Cell);
            EXPECT_EQ(cell->tableCellInterface()->rowIndex(), r);
            const QList<QAccessibleInterface*> header =
                cell->tableCellInterface()->columnHeaderCells();
            ASSERT_EQ(header.size(), 1);
            EXPECT_EQ(header[0]->role(), QAccessible::ColumnHeader);
            EXPECT_EQ(header[0]->text(QAccessible::Name), grid.DisplayText(c, 0));
        }
    const auto title = [&](int c) {
        return table->cellAt(0, c)->tableCellInterface()->columnHeaderCells()[0]->text(
            QAccessible::Name);
    };
    EXPECT_EQ(title(0), "IP Address/Name");
    EXPECT_EQ(title(1), "own title");
    EXPECT_EQ(table->cellAt(1, 3)->text(QAccessible::Name), grid.Cells(3, 2));

    grid.SetCells(3, 2, "changed");
    EXPECT_EQ(table->cellAt(1, 3)->text(QAccessible::Name), "changed");
    grid.SetRowCount(2);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->cellAt(1, 3), nullptr);
}

TEST(AccessibleTable, theSelectedRowIsReportedAsSelected) {
    TNDataGrid grid;
    grid.SetFixedCols(0);
    grid.SetOptions(grid.Options() | StringGrid::goRowSelect);
    grid.SetRow(3);
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(&grid)->tableInterface();
    EXPECT_EQ(table->selectedRows(), QList<int>({2}));
    EXPECT_TRUE(table->cellAt(2, 2)->tableCellInterface()->isSelected());
    EXPECT_FALSE(table->cellAt(1, 2)->tableCellInterface()->isSelected());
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

    EXPECT_TRUE(table->selectRow(1));
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(clicks, 1);

    QAccessibleActionInterface* press = table->cellAt(2, 1)->actionInterface();
    ASSERT_NE(press, nullptr);
    EXPECT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(clicks, 2);

    EXPECT_TRUE(table->selectRow(2)); // the current row chosen again
    EXPECT_EQ(clicks, 3);
    EXPECT_FALSE(table->selectRow(3));  // refused by the selection event
    EXPECT_FALSE(table->selectRow(-1)); // above the first row: the title row
    EXPECT_TRUE(table->cellAt(0, 1)
                    ->tableCellInterface()
                    ->columnHeaderCells()[0]
                    ->actionInterface()
                    ->actionNames()
                    .isEmpty());
    grid.setEnabled(false);
    EXPECT_FALSE(table->selectRow(0));
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(clicks, 3);
}

// A screen reader changes a cell through the editor's text as a user types into it: a
// read-only column and a column limited to its list take nothing, MaxLength keeps only what
// fits, and a plain column takes the change.
TEST(AccessibleEditor, aScreenReaderChangesACellOnlyAsFarAsTypingMay) {
    QWidget window;
    auto* grid = new TNDataGrid(&window);
    grid->setGeometry(0, 0, 400, 200);
    const QStringList lines = {"Alpha", "Beta"};
    grid->Columns()[1].SetReadOnly(true);
    grid->Columns()[2].SetPickList(&lines);
    grid->Columns()[2].SetLimitToList(true);
    grid->Columns()[3].SetMaxLength(4);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Path {
        const char* name;
        std::function<void(QAccessibleInterface*)> edit;
        QString free;    // what a plain cell "abc" holds afterwards
        QString limited; // with MaxLength 4
    };
    const Path paths[] = {
        {"insert",
         [](QAccessibleInterface* f) { f->editableTextInterface()->insertText(3, "xyz"); },
         "abcxyz", "abcx"},
        {"set value", [](QAccessibleInterface* f) { f->setText(QAccessible::Value, "Gamma"); },
         "Gamma", "Gamm"},
        {"replace",
         [](QAccessibleInterface* f) { f->editableTextInterface()->replaceText(0, 1, "zz"); },
         "zzbc", "zzbc"},
        {"delete", [](QAccessibleInterface* f) { f->editableTextInterface()->deleteText(0, 1); },
         "bc", "bc"},
    };
    for (const Path& path : paths) {
        for (int col = 1; col <= 4; ++col) {
            SCOPED_TRACE(std::string(path.name) + " column " + std::to_string(col));
            grid->SetCells(col, 1, "abc");
            grid->SetCol(col);
            grid->SetRow(1);
            grid->SetEditorMode(true);
            QLineEdit* editor = grid->Editor();
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(editor->isVisible());
            QAccessibleInterface* field = QAccessible::queryAccessibleInterface(editor);
            ASSERT_NE(field, nullptr);
            ASSERT_NE(field->editableTextInterface(), nullptr);
            path.edit(field);
            const QString expected = col <= 2 ? "abc" : col == 3 ? path.limited : path.free;
            EXPECT_EQ(grid->Cells(col, 1), expected);
            EXPECT_EQ(editor->text(), expected);
            grid->HideEditor();
            EXPECT_EQ(grid->Cells(col, 1), expected);
        }
    }
}

// A value a screen reader sets is the user's change: a number column checks it when the cell
// is left, as it checks what is typed.
TEST(AccessibleEditor, aValueAScreenReaderSetsIsCheckedWhenTheCellIsLeft) {
    QWidget window;
    auto* grid = new TNDataGrid(&window);
    grid->setGeometry(0, 0, 400, 200);
    grid->Columns()[1].SetFormat(cfNumber);
    grid->SetCells(1, 1, "7");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::pair<const char*, const char*> cases[] = {{"abc", "7"}, {"1.50", "1.5"}};
    for (const auto& [set, stored] : cases) {
        SCOPED_TRACE(set);
        grid->SetCol(1);
        grid->SetRow(1);
        grid->SetEditorMode(true);
        QLineEdit* editor = grid->Editor();
        ASSERT_NE(editor, nullptr);
        QAccessible::queryAccessibleInterface(editor)->setText(QAccessible::Value, set);
        QTest::keyClick(editor, Qt::Key_Right);
        EXPECT_EQ(grid->Cells(1, 1).toStdString(), stored);
        grid->HideEditor();
    }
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
    // A cell as an AT-SPI client reads it through the table: its row number and its
    // column's header.
    int clientRow = -1;
    QString clientHeader;
};

// The table's answers to a client's AT-SPI Table calls, as the platform's bridge gives
// them: GetRowAtIndex and GetColumnAtIndex take a child's index (from GetIndexInParent) and
// answer -1 for a header; GetColumnHeader takes the column header of the column's cell in
// row 0.
QAccessibleInterface* ChildOfTable(QAccessibleInterface* table, int index) {
    QAccessibleInterface* child = table->child(index);
    return child && child->tableCellInterface() ? child : nullptr;
}
int RowAtIndex(QAccessibleInterface* table, int index) {
    QAccessibleInterface* cell = ChildOfTable(table, index);
    return cell ? cell->tableCellInterface()->rowIndex() : -1;
}
int ColumnAtIndex(QAccessibleInterface* table, int index) {
    QAccessibleInterface* cell = ChildOfTable(table, index);
    return cell ? cell->tableCellInterface()->columnIndex() : -1;
}
QString ColumnHeader(QAccessibleInterface* table, int column) {
    QAccessibleInterface* cell = table->tableInterface()->cellAt(0, column);
    if (!cell || !cell->tableCellInterface())
        return {};
    const QList<QAccessibleInterface*> headers = cell->tableCellInterface()->columnHeaderCells();
    return headers.isEmpty() ? QString() : headers.first()->text(QAccessible::Name);
}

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
        QAccessibleInterface* table = iface->parent();
        const int index = table->indexOfChild(iface);
        heard.clientRow = RowAtIndex(table, index);
        heard.clientHeader = ColumnHeader(table, ColumnAtIndex(table, index));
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
    const int row = grid.RowCount() - grid.FixedRows();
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
    const int first = grid.RowCount() - grid.FixedRows();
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
    ASSERT_NE(table->cellAt(8, 1), nullptr);
    grid.SetRowCount(6);
    const std::vector<Heard> got = settle();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].change, QAccessibleTableModelChangeEvent::RowsRemoved);
    EXPECT_EQ(got[0].firstRow, 5);
    EXPECT_EQ(got[0].lastRow, 8);
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->cellAt(8, 1), nullptr);
}

TEST_F(GridAnnouncements, aChangedCellTextIsAnnouncedOnTheCellWithItsNewText) {
    grid.SetCells(3, 2, "old comment");
    settle();
    grid.SetCells(3, 2, "new comment");
    grid.SetCells(3, 2, "new comment"); // no change, no word
    const std::vector<Heard> got = settle();
    ASSERT_EQ(got.size(), 3U);
    EXPECT_EQ(got[0].change, QAccessibleTableModelChangeEvent::DataChanged);
    EXPECT_EQ(got[0].firstRow, 1);
    EXPECT_EQ(got[0].lastRow, 1);
    for (const Heard& cell : {got[1], got[2]}) {
        EXPECT_EQ(cell.row, 1);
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
    EXPECT_EQ(got[2].row, grid.RowCount() - 1 - grid.FixedRows());
    EXPECT_EQ(got[2].col, 0) << "a row-selecting grid's row reads from its first cell";
    EXPECT_EQ(got[2].texts, QStringList({grid.Cells(0, grid.RowCount() - 1)}));

    grid.clearFocus();
    grid.SetRow(1);
    got = settle();
    ASSERT_EQ(got.size(), 1U) << "without the focus the current cell is only the selected one";
    EXPECT_EQ(got[0].type, QAccessible::Selection);
    EXPECT_EQ(got[0].row, 0);
}

// A screen reader moving down the module list says the column's title and the number of
// the module's row, counted from the first module: the title row is the header, no row.
TEST_F(GridAnnouncements, aScreenReaderMovingDownTheListHearsTheTitleAndTheRowNumber) {
    const QStringList titles = {"IP Address/Name", "Ethernet Address", "OP Mode", "Comment",
                                "Seq."};
    for (int c = 0; c < 5; ++c)
        grid.Columns()[c].Title().SetCaption(titles[c]);
    grid.SetRowCount(4);
    for (int r = 1; r < 4; ++r)
        grid.SetRows(r, {QString("10.0.0.%1 <M%1> ").arg(r), QString("00:1a:00:00:00:0%1").arg(r),
                         "Server", "", QString::number(r)});
    grid.SetCol(1); // the whole row shows selected whichever column is current
    grid.SetRow(1);
    grid.setFocus();
    settle();

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&grid);
    EXPECT_EQ(table->tableInterface()->rowCount(), 3);
    EXPECT_EQ(table->tableInterface()->columnCount(), 5);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(ColumnHeader(table, c), titles[c]);

    for (int row = 1; row <= 2; ++row) {
        QTest::keyClick(&grid, Qt::Key_Down);
        const std::vector<Heard> got = settle();
        const auto focus = std::find_if(
            got.begin(), got.end(), [](const Heard& h) { return h.type == QAccessible::Focus; });
        ASSERT_NE(focus, got.end()) << row;
        EXPECT_EQ(focus->clientRow, row) << "the second module is row 1, as in a Qt table";
        EXPECT_EQ(focus->clientHeader, "IP Address/Name");
        EXPECT_EQ(focus->texts, QStringList({QString("10.0.0.%1 <M%1> ").arg(row + 1)}));
    }
}

} // namespace
