// The data-aware grid on a real SQLite database file in a temporary folder: loading a text
// field into the cells, writing the cells back, the column order of the stored text, edit
// mode holding reloads off, read-only tables, the data link's notices, the current record
// kept by its key, stores the database refuses, and every way the cell editor's text can
// change passing the grid's edit gate.
#include "datagrid/dbdatagrid.h"
#include "datagrid/inplace_edit.h"
#include "datagrid/sql_datasource.h"
#include "shortcut_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTemporaryDir>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <qpa/qplatformtheme.h>

using namespace velna::datagrid;

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr char kConnection[] = "dbgrid";
constexpr char kOtherClient[] = "dbgrid-other";

struct Database : ::testing::Test {
    QTemporaryDir dir;
    QWidget window;
    TDBDataGrid* grid = new TDBDataGrid(&window);
    std::unique_ptr<QSqlTableModel> model;
    std::unique_ptr<TSqlDataSource> source;

    Database() {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kConnection);
            db.setDatabaseName(dir.filePath("grid.sqlite"));
            // A locked file is refused at once rather than after the driver's wait.
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec("CREATE TABLE docs (id INTEGER PRIMARY KEY, body TEXT)"));
            EXPECT_TRUE(query.exec("INSERT INTO docs (id, body) VALUES (1, ''), (2, 'second')"));
        }
        grid->SetColCount(3); // one fixed column, two data columns
        grid->setGeometry(0, 0, 400, 240);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        grid->setFocus();
        OpenSource(false);
    }
    ~Database() override {
        grid->SetDataSource(nullptr);
        source.reset();
        model.reset();
        QSqlDatabase::database(kConnection).close();
        QSqlDatabase::removeDatabase(kConnection);
        if (QSqlDatabase::contains(kOtherClient)) {
            QSqlDatabase::database(kOtherClient).close();
            QSqlDatabase::removeDatabase(kOtherClient);
        }
    }

    // A grid of its own, as a window that builds its grid anew has.
    void NewGrid() {
        delete grid;
        grid = new TDBDataGrid(&window);
        grid->setGeometry(0, 0, 400, 240);
        grid->show();
        grid->setFocus();
        grid->SetDataSource(source.get());
        grid->SetDataField("body");
    }
    void OpenSource(bool readOnly, Qt::SortOrder order = Qt::AscendingOrder) {
        grid->SetDataSource(nullptr);
        source.reset();
        model = std::make_unique<QSqlTableModel>(nullptr, QSqlDatabase::database(kConnection));
        model->setTable("docs");
        model->setSort(0, order);
        source = std::make_unique<TSqlDataSource>(model.get());
        source->SetReadOnly(readOnly);
        ASSERT_TRUE(source->Open());
        grid->SetDataSource(source.get());
        grid->SetDataField("body");
    }
    // Stores Body as record 1's field behind the source's back and reloads.
    void Load(const QString& body) {
        QSqlQuery query(QSqlDatabase::database(kConnection));
        query.prepare("UPDATE docs SET body = ? WHERE id = 1");
        query.addBindValue(body);
        ASSERT_TRUE(query.exec());
        ASSERT_TRUE(source->Open());
    }
    // Another program on the same file, over a connection of its own that stays open (and
    // holds its transaction) until the test ends.
    static void OtherClient(const QString& sql) {
        if (!QSqlDatabase::contains(kOtherClient)) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kOtherClient);
            db.setDatabaseName(QSqlDatabase::database(kConnection).databaseName());
            ASSERT_TRUE(db.open());
        }
        QSqlQuery query(QSqlDatabase::database(kOtherClient));
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
    }
    static QString Stored(int id = 1) {
        QSqlQuery query(QSqlDatabase::database(kConnection));
        query.prepare("SELECT body FROM docs WHERE id = ?");
        query.addBindValue(id);
        EXPECT_TRUE(query.exec() && query.next());
        return query.value(0).toString();
    }
    std::vector<QStringList> DataRows() const {
        std::vector<QStringList> rows;
        for (int r = grid->FixedRows(); r < grid->RowCount(); ++r)
            rows.push_back(grid->Rows(r).mid(grid->FixedCols()));
        return rows;
    }
    void Type(int col, int row, const QString& text) {
        grid->SetCol(col);
        grid->SetRow(row);
        QTest::keyClicks(grid, text);
    }
};

TEST_F(Database, theFieldLoadsOneLinePerRowAndOneTabSeparatedFieldPerColumn) {
    struct Case {
        QString body;
        int rowCountMin;
        std::vector<QStringList> rows;
    };
    const Case cases[] = {
        {"a\tb\nc", 0, {{"a", "b"}, {"c", ""}}},
        {"", 0, {{"", ""}}},
        {"", 5, {{"", ""}, {"", ""}, {"", ""}, {"", ""}}},
        {"\tb\t\r\nx\ty\tz", 0, {{"", "b"}, {"x", "y"}}},
        {"a\r\rb\n", 0, {{"a", ""}, {"", ""}, {"b", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        grid->SetRowCountMin(c.rowCountMin);
        Load(c.body);
        EXPECT_EQ(DataRows(), c.rows);
        EXPECT_EQ(grid->Cells(0, 1), "") << "the fixed column is no part of the text";
    }
}

TEST_F(Database, writingBackDropsTrailingEmptyRowsAndKeepsTheEmptyOnesBetween) {
    Type(1, 1, "a");
    EXPECT_EQ(source->State(), TDataSetState::dsEdit);
    grid->SetRowCount(5);
    grid->SetCells(2, 1, "b");
    grid->SetCells(1, 3, "c");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(), "a\tb\n\t\nc\t");
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "b"}, {"", ""}, {"c", ""}}));
}

TEST_F(Database, movedColumnsStoreTheirFieldsInTheOrderTheyWereCreated) {
    grid->SetColCount(4);
    grid->SetOptions(grid->Options() | StringGrid::goColMoving);
    Load("A\tB\tC");
    grid->MoveColumn(1, 3);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"B", "C", "A"}}));
    Type(1, 1, "B2");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(), "A\tB2\tC");
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"B2", "C", "A"}}));
}

// However the column count changes, the grid shows the field again outside edit mode, so
// a new column shows its field and a store keeps it.
TEST_F(Database, aColumnCountChangedByAnyPathShowsTheFieldAndAStoreKeepsEveryField) {
    TNDataGrid wider;
    wider.SetColCount(4);
    wider.Columns()[3].Title().SetCaption("third");
    const QString setFile = dir.filePath("wider.cols");
    wider.Columns().SaveToFile(setFile);
    const std::pair<const char*, std::function<void()>> paths[] = {
        {"Add", [&] { grid->Columns().Add(); }},
        {"SetColumns", [&] { grid->SetColumns(wider.Columns()); }},
        {"LoadFromStream",
         [&] {
             QBuffer stream;
             stream.setData(wider.Columns().Save());
             ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
             grid->Columns().LoadFromStream(stream);
         }},
        {"LoadFromFile", [&] { grid->Columns().LoadFromFile(setFile); }},
        {"SetColCount", [&] { grid->SetColCount(4); }},
    };
    for (const auto& [name, widen] : paths) {
        SCOPED_TRACE(name);
        grid->SetColCount(3);
        Load("a\tb\tc\nd\te\tf");
        ASSERT_EQ(DataRows(), (std::vector<QStringList>{{"a", "b"}, {"d", "e"}}));
        widen();
        EXPECT_EQ(grid->ColCount(), 4);
        EXPECT_EQ(grid->Columns().Count(), 4);
        EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "b", "c"}, {"d", "e", "f"}}));
        Type(1, 1, "x");
        ASSERT_TRUE(source->Post());
        EXPECT_EQ(Stored(), "x\tb\tc\nd\te\tf");
    }
    // Fewer columns show fewer fields, each column still its own.
    Load("a\tb\tc");
    grid->Columns().Delete(2);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "c"}}));
    Type(2, 1, "z");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "z"}}));
    grid->Columns().Add();
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "z", ""}}))
        << "a new column shows a field of its own, not another column's";
    Type(3, 1, "n");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(), "a\tb\tz\tn") << "the field no column shows stays as it was";
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "z", "n"}}));
}

// After a column drag, a saved set loaded again (or given again) keeps every column on the
// field it shows; a set of more columns adds columns with fields of their own, one of fewer
// drops only the columns it lacks. The fields no column shows stay in the record.
TEST_F(Database, aColumnSetLoadedAfterAColumnDragKeepsEveryColumnOnItsField) {
    struct Case {
        const char* name;
        int columns; // in the set, the fixed one included
        std::vector<QStringList> rows;
        QString stored; // after typing B2 into the first data column
    };
    const Case cases[] = {
        {"the same set", 4, {{"B", "C", "A"}}, "A\tB2\tC\tD"},
        {"one more column", 5, {{"B", "C", "A", "D"}}, "A\tB2\tC\tD"},
        {"one column fewer", 3, {{"B", "C"}}, "A\tB2\tC\tD"},
    };
    for (const Case& c : cases)
        for (const bool byLoad : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (byLoad ? " loaded" : " given"));
            NewGrid();
            grid->SetColCount(4);
            grid->SetOptions(grid->Options() | StringGrid::goColMoving);
            Load("A\tB\tC\tD");
            grid->MoveColumn(1, 3);
            ASSERT_EQ(DataRows(), (std::vector<QStringList>{{"B", "C", "A"}}));
            TNDataGrid saved;
            saved.SetColumns(grid->Columns());
            saved.SetColCount(c.columns);
            if (byLoad) {
                QBuffer stream;
                stream.setData(saved.Columns().Save());
                ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
                grid->Columns().LoadFromStream(stream);
            } else {
                grid->SetColumns(saved.Columns());
            }
            EXPECT_EQ(grid->ColCount(), c.columns);
            EXPECT_EQ(DataRows(), c.rows);
            Type(1, 1, "B2");
            ASSERT_TRUE(source->Post());
            EXPECT_EQ(Stored(), c.stored);
        }
}

// In edit mode a changed column count waits with the reload: what is typed stays, and once
// the record is stored the grid and its columns take the new count and show the field.
TEST_F(Database, aColumnAddedInEditModeWaitsUntilTheRecordIsStored) {
    Load("a\tb");
    Type(1, 1, "x");
    ASSERT_EQ(source->State(), TDataSetState::dsEdit);
    grid->Columns().Add();
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"x", "b"}}));
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(), "x\tb");
    EXPECT_EQ(grid->ColCount(), 4);
    EXPECT_EQ(grid->Columns().Count(), 4);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"x", "b", ""}}));
    Type(3, 1, "new");
    grid->SetColCount(5);
    EXPECT_EQ(grid->Columns().Count(), 4) << "the definitions wait too";
    source->Cancel();
    EXPECT_EQ(grid->Columns().Count(), 5);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"x", "b", "", ""}}));
    Type(3, 1, "new");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(), "x\tb\tnew\t");
}

TEST_F(Database, editModeHoldsReloadsOffUntilTheRecordIsStored) {
    grid->SetDataGridOptions(TDataGridOption::dgoAppendRow);
    Load("one\nthree");
    grid->SetRowCount(6);
    EXPECT_EQ(grid->RowCount(), 3) << "outside edit mode the grid shows the field";

    Type(1, 2, "two");
    ASSERT_EQ(grid->SyncLock(), 2);
    grid->SetRowCount(6);
    EXPECT_EQ(grid->RowCount(), 6);
    grid->SetRow(5);
    QTest::keyClick(grid->Editor(), Qt::Key_Down);
    EXPECT_EQ(grid->RowCount(), 7);
    EXPECT_EQ(grid->Cells(1, 2), "two");
    grid->SetCells(2, 6, "four");

    ASSERT_TRUE(source->Post());
    EXPECT_EQ(grid->SyncLock(), 0);
    EXPECT_EQ(Stored(), "one\t\ntwo\t\n\t\n\t\n\t\n\tfour");
    EXPECT_EQ(grid->RowCount(), 7);
    EXPECT_EQ(grid->Cells(2, 6), "four");
}

TEST_F(Database, aReadOnlyTableRefusesEveryChange) {
    OpenSource(true);
    Load("a\tb\nc\td");
    grid->SetOptions(grid->Options() | StringGrid::goTabs);
    grid->SetDataGridOptions(TDataGridOption::dgoAppendRow | TDataGridOption::dgoDeleteRow);
    grid->SetCol(2);
    grid->SetRow(2);
    QTest::keyClick(grid, Qt::Key_Tab);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->Col(), 2);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_EQ(grid->RowCount(), 3);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClicks(grid, "xyz");
    if (grid->Editor()) {
        QTest::keyClick(grid->Editor(), Qt::Key_Backspace);
    }
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "b"}, {"c", "d"}}));
    EXPECT_FALSE(grid->CanEditModify());
    EXPECT_EQ(source->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Stored(), "a\tb\nc\td");
}

TEST_F(Database, aChoiceFromTheListChangesNoCellOfAReadOnlyTable) {
    OpenSource(true);
    Load("a\tb");
    const QStringList choices = {"first", "second"};
    grid->Columns()[1].SetPickList(&choices);
    grid->SetCol(1);
    grid->SetRow(1);
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = dynamic_cast<TDataGridInplaceEdit*>(grid->Editor());
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(editor->ListVisible());
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid->Cells(1, 1), "a");
    EXPECT_EQ(editor->text(), "a");
}

TEST_F(Database, rowsTypedIntoANewRecordSurviveAddedRowsAndAreStored) {
    grid->SetDataGridOptions(TDataGridOption::dgoAppendRow);
    ASSERT_TRUE(source->Insert());
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"", ""}}));
    Type(1, 1, "new");
    QTest::keyClick(grid->Editor(), Qt::Key_Down);
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Cells(1, 1), "new");
    grid->SetCells(2, 2, "row two");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(3), "new\t\n\trow two");
}

TEST_F(Database, aRecordPutIntoEditModeElsewhereStillStoresWhatIsTypedIntoTheGrid) {
    Load("old");
    ASSERT_TRUE(source->Edit());
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(), "old") << "an unmarked link writes nothing back";
    ASSERT_TRUE(source->Edit());
    Type(1, 1, "typed");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(), "typed\t");
}

TEST_F(Database, aTabOrALineBreakInACellIsStoredAsABlank) {
    Type(1, 1, "x");
    grid->SetCells(1, 1, "a\tb");
    grid->SetEditText(2, 1, "c\nd\r");
    EXPECT_EQ(grid->Cells(2, 1), "c d ");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(), "a b\tc d ");
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a b", "c d "}}));
}

TEST_F(Database, anotherRecordReloadsTheGridAndALostSourceUnbindsIt) {
    Load("first");
    ASSERT_TRUE(source->MoveTo(1));
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"second", ""}}));
    ASSERT_NE(grid->GetField(), nullptr);
    EXPECT_EQ(grid->GetField()->FieldName(), "body");
    source.reset();
    EXPECT_EQ(grid->GetDataSource(), nullptr);
    EXPECT_EQ(grid->GetField(), nullptr);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"", ""}}));
    EXPECT_FALSE(grid->CanEditModify());
}

TEST_F(Database, closingTheSourceUnbindsTheFieldUntilItIsOpenedAgain) {
    Load("a\tb");
    source->Close();
    EXPECT_EQ(grid->GetField(), nullptr);
    EXPECT_FALSE(grid->CanEditModify());
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"", ""}}));
    ASSERT_TRUE(source->Open());
    ASSERT_NE(grid->GetField(), nullptr);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "b"}}));
}

// Under a descending sort a stored record moves to another row, and so do the rows below a
// record another client adds; the grid follows its record, not the row.
TEST_F(Database, theGridShowsAndEditsItsOwnRecordWhereverTheSortPutsIt) {
    OpenSource(false, Qt::DescendingOrder);
    ASSERT_EQ(DataRows(), (std::vector<QStringList>{{"second", ""}}));

    ASSERT_TRUE(source->Insert());
    Type(1, 1, "new");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(3), "new\t");
    EXPECT_EQ(source->RecNo(), 0) << "the highest key comes first";
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"new", ""}}));

    OtherClient("INSERT INTO docs (id, body) VALUES (7, 'other')");
    Type(2, 1, "more");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(source->RecNo(), 1);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"new", "more"}}));
    Type(1, 1, "newer");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(3), "newer\tmore");
    EXPECT_EQ(Stored(7), "other");
    EXPECT_EQ(Stored(2), "second");
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"newer", "more"}}));

    // Someone selecting the model again (another client's row comes in above) moves no
    // record under an edit, and loses nothing typed.
    OtherClient("INSERT INTO docs (id, body) VALUES (9, 'latest')");
    Type(2, 1, "most");
    model->select();
    EXPECT_EQ(source->RecNo(), 2);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"newer", "most"}}));
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(3), "newer\tmost");
    EXPECT_EQ(Stored(9), "latest");
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"newer", "most"}}));

    // A record another client deletes under an edit is not stored over the one in its place.
    Type(1, 1, "lost");
    OtherClient("DELETE FROM docs WHERE id = 3");
    model->select();
    EXPECT_FALSE(source->Post());
    EXPECT_EQ(source->State(), TDataSetState::dsEdit);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"lost", "most"}}));
    EXPECT_EQ(Stored(2), "second");
    EXPECT_EQ(Stored(7), "other");
    EXPECT_EQ(Stored(9), "latest");
    source->Cancel();
    EXPECT_EQ(source->State(), TDataSetState::dsBrowse);

    // The same before anything has selected the model again: the store finds no record to
    // write to, and says so rather than reporting it stored.
    ASSERT_EQ(DataRows(), (std::vector<QStringList>{{"second", ""}}));
    Type(1, 1, "gone");
    OtherClient("DELETE FROM docs WHERE id = 2");
    EXPECT_FALSE(source->Post());
    EXPECT_EQ(source->LastError().text(), "The record being edited is no longer in the table");
    EXPECT_EQ(source->State(), TDataSetState::dsEdit);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"gone", ""}}));
    EXPECT_EQ(Stored(7), "other");
    EXPECT_EQ(Stored(9), "latest");
    source->Cancel();
}

TEST_F(Database, cancelBringsBackTheStoredRecordAndDropsANewOne) {
    Load("a\tb");
    Type(1, 1, "typed");
    ASSERT_EQ(source->State(), TDataSetState::dsEdit);
    ASSERT_TRUE(grid->DataLink().IsModified());
    source->Cancel();
    EXPECT_EQ(source->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "b"}}));
    ASSERT_NE(grid->Editor(), nullptr);
    EXPECT_EQ(grid->Editor()->text(), "a");
    EXPECT_FALSE(grid->DataLink().IsModified());
    EXPECT_EQ(grid->SyncLock(), 0);
    grid->SetRowCount(5);
    EXPECT_EQ(grid->RowCount(), 2) << "browsing again, the grid follows the field";
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(), "a\tb");

    ASSERT_TRUE(source->Insert());
    Type(1, 1, "new");
    source->Cancel();
    EXPECT_EQ(source->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "b"}}));
    EXPECT_EQ(source->RecordCount(), 2);
    ASSERT_TRUE(source->Post());
    QSqlQuery count("SELECT COUNT(*) FROM docs", QSqlDatabase::database(kConnection));
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 2);
}

// Opening or closing the source while a record is edited stores the record first; a store
// the database refuses keeps the record as it was typed, in its mode, and says why.
TEST_F(Database, openOrCloseDuringAnEditStoresTheRecordFirstOrRefusesWithTheReason) {
    QStringList heard;
    QObject::connect(source.get(), &TSqlDataSource::postError,
                     [&](const QSqlError& error) { heard << error.text(); });
    const std::pair<const char*, std::function<bool()>> ways[] = {
        {"Open", [&] { return source->Open(); }},
        {"Close", [&] { return source->Close(); }},
    };
    for (const auto& [name, reopen] : ways)
        for (const TDataSetState mode : {TDataSetState::dsEdit, TDataSetState::dsInsert}) {
            const bool inserting = mode == TDataSetState::dsInsert;
            SCOPED_TRACE(std::string(name) + (inserting ? " insert" : " edit"));
            OtherClient("DELETE FROM docs WHERE id > 2");
            Load("a\tb");
            heard.clear();
            if (inserting) {
                ASSERT_TRUE(source->Insert());
            }
            Type(1, 1, "typed");
            OtherClient("BEGIN IMMEDIATE");
            EXPECT_FALSE(reopen());
            EXPECT_EQ(source->State(), mode);
            EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"typed", inserting ? "" : "b"}}));
            ASSERT_EQ(heard.size(), 1);
            EXPECT_TRUE(heard[0].contains("database is locked")) << heard[0].toStdString();
            OtherClient("ROLLBACK");
            EXPECT_EQ(Stored(), "a\tb");

            EXPECT_TRUE(reopen()) << source->LastError().text().toStdString();
            EXPECT_EQ(Stored(inserting ? 3 : 1), inserting ? "typed\t" : "typed\tb");
            EXPECT_EQ(heard.size(), 1);
        }
}

// A store the database refuses keeps the record as the user left it and says why; once the
// cause is gone the same store goes through.
TEST_F(Database, aRefusedStoreKeepsWhatWasTypedAndAStoreAfterwardsKeepsIt) {
    struct Cause {
        const char* name;
        std::vector<QString> setUp;
        QString gone;
        QString message; // the database's own words
    };
    const Cause causes[] = {
        {"constraint",
         {"CREATE UNIQUE INDEX IF NOT EXISTS one_body ON docs (body)",
          "INSERT INTO docs (id, body) VALUES (9, 'taken' || char(9) || 'too')"},
         "DELETE FROM docs WHERE id = 9",
         "UNIQUE constraint failed"},
        {"lockedFile", {"BEGIN IMMEDIATE"}, "ROLLBACK", "database is locked"},
    };
    QStringList heard;
    QObject::connect(source.get(), &TSqlDataSource::postError,
                     [&](const QSqlError& error) { heard << error.text(); });
    for (const Cause& cause : causes)
        for (const TDataSetState mode : {TDataSetState::dsEdit, TDataSetState::dsInsert}) {
            SCOPED_TRACE(std::string(cause.name) +
                         (mode == TDataSetState::dsEdit ? " edit" : " insert"));
            OtherClient("DELETE FROM docs WHERE id > 2");
            Load("");
            heard.clear();
            if (mode == TDataSetState::dsInsert) {
                ASSERT_TRUE(source->Insert());
            }
            Type(1, 1, "taken");
            Type(2, 1, "too");
            for (const QString& sql : cause.setUp)
                OtherClient(sql);

            EXPECT_FALSE(source->Post());
            EXPECT_EQ(source->State(), mode);
            EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"taken", "too"}}));
            ASSERT_EQ(heard.size(), 1);
            EXPECT_TRUE(heard[0].contains(cause.message)) << heard[0].toStdString();
            EXPECT_EQ(source->LastError().text(), heard[0]);
            OtherClient(cause.gone);
            EXPECT_EQ(Stored(), "");

            Type(2, 1, "too!");
            ASSERT_TRUE(source->Post()) << source->LastError().text().toStdString();
            EXPECT_EQ(source->State(), TDataSetState::dsBrowse);
            EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"taken", "too!"}}));
            const int id = source->FindField("id")->AsString().toInt();
            EXPECT_EQ(id, mode == TDataSetState::dsEdit ? 1 : 3);
            EXPECT_EQ(Stored(id), "taken\ttoo!");
            EXPECT_EQ(heard.size(), 1);
        }
}

// A dialog closed by its button's shortcut while a number cell is being edited (the focus
// never leaves the cell): the cell is checked before the dialog's result reaches its caller,
// so the record it stores holds the checked number, or the old one after a text that is no
// number.
TEST_F(Database, aDialogClosedByAShortcutStoresTheCheckedCell) {
    const std::pair<QString, QString> cases[] = {{"1.50", "1.5\tkeep"}, {"abc", "7\tkeep"}};
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed.toStdString());
        Load("7\tkeep");
        ShortcutDialog window;
        auto* inDialog = new TDBDataGrid(&window.dialog);
        inDialog->SetColCount(3);
        inDialog->Columns()[1].SetFormat(cfNumber);
        inDialog->SetDataSource(source.get());
        inDialog->SetDataField("body");
        bool posted = false;
        QObject::connect(&window.dialog, &QDialog::accepted, [&] { posted = source->Post(); });
        window.TypeAndClose(inDialog, 1, 1, typed);
        EXPECT_TRUE(posted);
        EXPECT_EQ(Stored(), stored);
        inDialog->SetDataSource(nullptr);
    }
}

// The fields of a line beyond the grid's columns stay in the record through every edit, and
// travel with their row when rows are inserted or deleted.
TEST_F(Database, aStoreKeepsTheFieldsTheGridDoesNotShow) {
    struct Case {
        const char* name;
        std::function<void()> edit;
        QString stored;
    };
    const Case cases[] = {
        {"a cell typed", [&] { Type(1, 1, "A"); }, "A\tb\tx\tw\nc\td\ty"},
        {"a row inserted above",
         [&] {
             Type(1, 2, "C");
             grid->InsertRow(1);
         },
         "\t\na\tb\tx\tw\nC\td\ty"},
        {"a row deleted",
         [&] {
             Type(1, 2, "C");
             grid->DeleteRow(1);
         },
         "C\td\ty"},
        {"fewer columns, then a cell typed",
         [&] {
             grid->SetColCount(2);
             Type(1, 1, "A");
         },
         "A\tb\tx\tw\nc\td\ty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid->SetColCount(3);
        Load("a\tb\tx\tw\nc\td\ty");
        EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"a", "b"}, {"c", "d"}}));
        c.edit();
        ASSERT_TRUE(source->Post());
        EXPECT_EQ(Stored(), c.stored);
    }
}

// A record with more lines than a grid can hold is refused with the reason, not shown in
// part: the grid takes no change for it, stores nothing into it, and goes on following the
// records that come after it.
TEST_F(Database, aRecordTooLargeToShowIsRefusedAndTheGridFollowsTheNextOne) {
    QString huge;
    huge.reserve(2'000'004);
    for (int i = 0; i <= 1'000'000; ++i)
        huge += QLatin1String("z\n");
    QStringList reasons;
    QObject::connect(grid, &TDBDataGrid::loadError,
                     [&](const QString& reason) { reasons << reason; });
    EXPECT_NO_THROW(Load(huge));
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons[0].contains("1000001 lines")) << reasons[0].toStdString();
    EXPECT_EQ(grid->LoadError(), reasons[0]);
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"", ""}}));
    EXPECT_FALSE(grid->CanEditModify());
    Type(1, 1, "lost");
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"", ""}}));
    EXPECT_EQ(source->State(), TDataSetState::dsBrowse);

    ASSERT_TRUE(source->MoveTo(1));
    EXPECT_EQ(grid->LoadError(), "");
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"second", ""}}));
    Type(2, 1, "more");
    ASSERT_TRUE(source->Post());
    EXPECT_EQ(Stored(2), "second\tmore");
    EXPECT_EQ(Stored(1).size(), huge.size());
}

// A table without a primary key may hold two identical records, which no update can tell
// apart: its records are refused for editing, with the reason, and none of them changes.
TEST_F(Database, aTableWithoutAKeyRefusesEditsThatCouldChangeTwoRecords) {
    QSqlQuery query(QSqlDatabase::database(kConnection));
    ASSERT_TRUE(query.exec("CREATE TABLE notes (body TEXT)"));
    ASSERT_TRUE(query.exec("INSERT INTO notes (body) VALUES ('same'), ('same')"));
    grid->SetDataSource(nullptr);
    QSqlTableModel notes(nullptr, QSqlDatabase::database(kConnection));
    notes.setTable("notes");
    TSqlDataSource keyless(&notes);
    ASSERT_TRUE(keyless.Open());
    grid->SetDataSource(&keyless);
    grid->SetDataField("body");
    EXPECT_EQ(DataRows(), (std::vector<QStringList>{{"same", ""}}));
    Type(1, 1, "changed");
    EXPECT_FALSE(keyless.Edit());
    EXPECT_TRUE(keyless.LastError().text().contains("no primary key"))
        << keyless.LastError().text().toStdString();
    EXPECT_TRUE(keyless.Post());
    grid->SetDataSource(nullptr);
    ASSERT_TRUE(query.exec("SELECT body FROM notes ORDER BY rowid"));
    QStringList bodies;
    while (query.next())
        bodies << query.value(0).toString();
    EXPECT_EQ(bodies, (QStringList{"same", "same"}));
}

// What was typed into a grid is written into its record before the grid stops serving it:
// deleted, with its window or alone, or unbound from its source or field.
TEST_F(Database, aGridThatGoesWithAPendingEditStoresItFirst) {
    struct Case {
        const char* name;
        std::function<void(QWidget* window, TDBDataGrid* other)> leave;
    };
    const Case cases[] = {
        {"the grid deleted", [](QWidget*, TDBDataGrid* other) { delete other; }},
        {"the window closed and deleted",
         [](QWidget* window, TDBDataGrid*) {
             QPointer<QWidget> gone(window);
             window->setAttribute(Qt::WA_DeleteOnClose);
             window->close();
             while (gone) {
                 QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                 QCoreApplication::processEvents();
             }
         }},
        {"the source unbound", [](QWidget*, TDBDataGrid* other) { other->SetDataSource(nullptr); }},
        {"the field unbound", [](QWidget*, TDBDataGrid* other) { other->SetDataField(""); }},
    };
    grid->SetDataSource(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load("a\tb");
        auto* window = new QWidget;
        window->setGeometry(0, 0, 400, 240);
        auto* other = new TDBDataGrid(window);
        other->SetColCount(3);
        other->setGeometry(0, 0, 400, 240);
        other->SetDataSource(source.get());
        other->SetDataField("body");
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        other->setFocus();
        other->SetCol(2);
        other->SetRow(1);
        QTest::keyClicks(other, "typed");
        ASSERT_EQ(source->State(), TDataSetState::dsEdit);
        const QPointer<QWidget> windowLeft(window);
        c.leave(window, other);
        EXPECT_TRUE(source->Post());
        EXPECT_EQ(Stored(), "a\ttyped");
        delete windowLeft.data();
    }
}

TEST(DataAwareGrid, aNewGridHasOneDataRowBelowItsTitleRow) {
    TDBDataGrid grid;
    EXPECT_EQ(grid.RowCount(), grid.FixedRows() + 1);
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.ColCount(), 5);
    EXPECT_EQ(grid.Columns().Count(), 5);
}

// Chooses an entry of the editor's own context menu as a user does: with a click on it, so
// that an entry the menu shows disabled does nothing. A read-only edit offers no editing
// entries at all.
void ChooseFromContextMenu(QLineEdit* editor, const QString& name) {
    QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(4, 4),
                           editor->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(editor, &open);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&menu] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().section('\t', 0, 0).remove('&') == name)
            chosen = action;
    if (chosen)
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    if (QApplication::activePopupWidget() == menu)
        menu->close();
}

void Key(QWidget* target, QKeySequence::StandardKey key) {
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    ASSERT_FALSE(bindings.isEmpty());
    const QKeyCombination combination = bindings.first()[0];
    QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
}

// The key bindings of a Linux desktop (Ctrl+K, Ctrl+U, Ctrl+D and the like) in place of the
// offscreen platform's Windows ones.
class DesktopKeys : public QPlatformTheme {
public:
    DesktopKeys() : saved_(QGuiApplicationPrivate::platform_theme) {
        QGuiApplicationPrivate::platform_theme = this;
    }
    ~DesktopKeys() override { QGuiApplicationPrivate::platform_theme = saved_; }
    QVariant themeHint(ThemeHint hint) const override {
        if (hint == KeyboardScheme)
            return int(X11KeyboardScheme);
        return saved_ ? saved_->themeHint(hint) : QPlatformTheme::themeHint(hint);
    }

private:
    QPlatformTheme* saved_;
};

// Every way Qt's line edit changes its text passes the grid's edit gate: refused on a
// read-only or unbound source, stored on a writable one when the record is left.
TEST_F(Database, everyEditPathOfTheEditorPassesTheGate) {
    const DesktopKeys desktop;
    struct Path {
        const char* name;
        std::function<void(QLineEdit*)> edit;
        QString stored; // the cell "abc" after the edit
    };
    const Path paths[] = {
        {"typing",
         [](QLineEdit* e) {
             e->end(false);
             QTest::keyClicks(e, "x");
         },
         "abcx"},
        {"Backspace",
         [](QLineEdit* e) {
             e->end(false);
             QTest::keyClick(e, Qt::Key_Backspace);
         },
         "ab"},
        {"input method",
         [](QLineEdit* e) {
             e->end(false);
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("\u00e9"));
             QCoreApplication::sendEvent(e, &commit);
         },
         "abc\u00e9"},
        {"context menu paste",
         [](QLineEdit* e) {
             QGuiApplication::clipboard()->setText("zz");
             e->end(false);
             ChooseFromContextMenu(e, "Paste");
         },
         "abczz"},
        {"context menu cut",
         [](QLineEdit* e) {
             e->setSelection(0, 1);
             ChooseFromContextMenu(e, "Cut");
         },
         "bc"},
        {"context menu delete",
         [](QLineEdit* e) {
             e->setSelection(2, 1);
             ChooseFromContextMenu(e, "Delete");
         },
         "ab"},
        {"drop",
         [](QLineEdit* e) {
             QMimeData text;
             text.setText("dd");
             const QPointF end(e->width() - 4, e->height() / 2);
             QDragEnterEvent enter(end.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, {});
             QCoreApplication::sendEvent(e, &enter);
             QDropEvent drop(end, Qt::CopyAction, &text, Qt::LeftButton, {});
             QCoreApplication::sendEvent(e, &drop);
         },
         "abcdd"},
        {"Ctrl+K",
         [](QLineEdit* e) {
             e->setCursorPosition(1);
             QTest::keyClick(e, Qt::Key_K, Qt::ControlModifier);
         },
         "a"},
        {"Ctrl+U", [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_U, Qt::ControlModifier); }, ""},
        {"Ctrl+D",
         [](QLineEdit* e) {
             e->setCursorPosition(1);
             QTest::keyClick(e, Qt::Key_D, Qt::ControlModifier);
         },
         "ac"},
        {"paste key",
         [](QLineEdit* e) {
             QGuiApplication::clipboard()->setText("p");
             e->end(false);
             Key(e, QKeySequence::Paste);
         },
         "abcp"},
        {"delete word",
         [](QLineEdit* e) {
             e->end(false);
             Key(e, QKeySequence::DeleteStartOfWord);
         },
         ""},
        {"screen reader",
         [](QLineEdit* e) {
             QAccessibleInterface* field = QAccessible::queryAccessibleInterface(e);
             ASSERT_NE(field, nullptr);
             ASSERT_NE(field->editableTextInterface(), nullptr);
             field->editableTextInterface()->insertText(3, "s");
         },
         "abcs"},
        {"undo and redo",
         [](QLineEdit* e) {
             e->end(false);
             QTest::keyClicks(e, "d");
             QTest::keyClick(e, Qt::Key_Backspace);
             Key(e, QKeySequence::Undo);
             Key(e, QKeySequence::Undo);
             Key(e, QKeySequence::Redo);
         },
         "abcd"},
    };
    enum Source { readOnly, unbound, writable };
    for (const Path& path : paths) {
        for (const Source mode : {readOnly, unbound, writable}) {
            SCOPED_TRACE(std::string(path.name) + (mode == readOnly  ? " read-only"
                                                   : mode == unbound ? " unbound"
                                                                     : " writable"));
            OpenSource(mode == readOnly);
            Load("abc\tkeep");
            if (mode == unbound) {
                grid->SetDataSource(nullptr);
                grid->SetCells(1, 1, "abc");
            }
            grid->setFocus();
            grid->SetCol(1);
            grid->SetRow(1);
            QTest::keyClick(grid, Qt::Key_F2);
            auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(editor->isVisible());
            EXPECT_EQ(editor->isReadOnly(), mode != writable);
            path.edit(editor);
            if (mode != writable) {
                EXPECT_EQ(grid->Cells(1, 1), "abc");
                EXPECT_EQ(editor->text(), "abc");
                EXPECT_EQ(source->State(), TDataSetState::dsBrowse);
                EXPECT_EQ(Stored(), "abc\tkeep");
                continue;
            }
            EXPECT_EQ(grid->Cells(1, 1), path.stored);
            EXPECT_EQ(source->State(), TDataSetState::dsEdit);
            ASSERT_TRUE(source->MoveTo(1));
            EXPECT_EQ(Stored(), path.stored + "\tkeep");
        }
    }
}

TEST_F(Database, aCellOfARecordThatCannotBeEditedTakesNoChange) {
    QSqlQuery query(QSqlDatabase::database(kConnection));
    ASSERT_TRUE(query.exec("DELETE FROM docs"));
    ASSERT_TRUE(source->Open());
    grid->SetCol(1);
    grid->SetRow(1);
    QTest::keyClicks(grid, "lost");
    ASSERT_NE(grid->Editor(), nullptr);
    EXPECT_EQ(grid->Editor()->text(), "");
    EXPECT_EQ(grid->Cells(1, 1), "");
    EXPECT_EQ(source->State(), TDataSetState::dsBrowse);
}

TEST(ReplaceChar, replacesEveryOccurrence) {
    const std::tuple<QString, QString> cases[] = {
        {"a\tb\t", "a\rb\r"}, {"abc", "abc"}, {"", ""}, {"\t\t", "\r\r"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ReplaceChar('\t', in, '\r'), out);
}

} // namespace
