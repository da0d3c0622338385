// Column sets written to and read from streams and files: the round trip, the pinned
// encoding, and refusals that leave the current set as it was.
#include "datagrid/grid_error.h"
#include "datagrid/popupmenu.h"
#include "datagrid/tndatagrid.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velna::datagrid;

namespace {

// One column titled "A": signature and version, holder class, empty name, the Columns
// collection with one item holding Title.Caption, the end markers.
const QByteArray kOneTitledColumn("VGCS\x01\x00"
                                  "\x0F\x00TColumnsWrapper"
                                  "\x00\x00"
                                  "\x07\x00"
                                  "Columns\x0E"
                                  "\x01"
                                  "\x0D\x00Title.Caption\x03\x01\x00"
                                  "A"
                                  "\x00\x00"
                                  "\x00"
                                  "\x00\x00",
                                  6 + 17 + 2 + 9 + 1 + 1 + 16 + 3 + 2 + 1 + 2);

void ConfigureThree(TNDataGrid& grid, TPopupMenu& menu) {
    grid.SetColCount(3);
    TColumn& a = grid.Columns()[0];
    a.SetColor(Qt::red);
    a.Font().SetName("DejaVu Serif");
    a.Font().SetStyle(FontStyle::Bold | FontStyle::Italic);
    a.Font().SetColor(QColor(0x80, 0, 0));
    a.SetAlignment(taCenter);
    a.Title().SetCaption("First");
    a.Title().SetAlignment(taRightJustify);
    a.Title().Font().SetSize(7);
    a.SetPopupMenu(&menu);
    TColumn& b = grid.Columns()[1];
    b.SetReadOnly(true);
    b.SetButtonStyle(cbsEllipsis);
    b.SetDropDownRows(3);
    const QStringList items{"one", "two", "three"};
    b.SetPickList(&items);
    b.SetEditMask("000");
    b.SetMaxLength(3);
    b.SetLimitToList(true);
    TColumn& c = grid.Columns()[2];
    c.SetFormat(cfNumber);
    c.SetDisplayMask("#,##0.00");
    c.Title().SetCaption("Third");
}

} // namespace

TEST(ColumnStream, threeColumnsLoadIntoAFiveColumnGridWithEverySetting) {
    QWidget window;
    TPopupMenu menu(&window);
    menu.setObjectName("PopupMenu1");
    TNDataGrid source(&window);
    ConfigureThree(source, menu);
    const QByteArray bytes = source.Columns().Save();

    TNDataGrid target(&window);
    target.Columns().Load(bytes);
    ASSERT_EQ(target.Columns().Count(), 3);
    EXPECT_EQ(target.ColCount(), 3);
    TColumn& a = target.Columns()[0];
    EXPECT_EQ(a.Color(), QColor(Qt::red));
    EXPECT_EQ(a.Font().Name(), "DejaVu Serif");
    EXPECT_EQ(a.Font().Style(), FontStyle::Bold | FontStyle::Italic);
    EXPECT_EQ(a.Font().Color(), QColor(0x80, 0, 0));
    EXPECT_EQ(a.Alignment(), taCenter);
    EXPECT_EQ(a.Title().Caption(), "First");
    EXPECT_EQ(a.Title().Alignment(), taRightJustify);
    EXPECT_EQ(a.Title().Font().Size(), 7);
    EXPECT_EQ(a.PopupMenu(), &menu);
    TColumn& b = target.Columns()[1];
    EXPECT_TRUE(b.ReadOnly());
    EXPECT_EQ(b.ButtonStyle(), cbsEllipsis);
    EXPECT_EQ(b.DropDownRows(), 3u);
    EXPECT_EQ(b.PickList(), QStringList({"one", "two", "three"}));
    EXPECT_EQ(b.EditMask(), "000");
    EXPECT_EQ(b.MaxLength(), 3);
    EXPECT_TRUE(b.LimitToList());
    TColumn& c = target.Columns()[2];
    EXPECT_EQ(c.Format(), cfNumber);
    EXPECT_EQ(c.DisplayMask(), "#,##0.00");
    EXPECT_EQ(c.Title().Caption(), "Third");
    EXPECT_EQ(target.Columns().Save(), bytes);
}

TEST(ColumnStream, onlyExplicitValuesAreStoredSoDefaultsKeepFollowingTheGrid) {
    TNDataGrid source;
    source.Columns()[0].SetColor(source.Color()); // explicit, but equal to the default
    source.Columns()[1].Title().SetCaption("");   // explicit, but empty
    TNDataGrid target;
    target.SetColor(Qt::yellow);
    target.Columns().Load(source.Columns().Save());
    EXPECT_EQ(target.Columns()[0].Color(), QColor(Qt::yellow));
    EXPECT_FALSE(target.Columns()[1].ExplicitValues().testFlag(TColumnValue::cvTitleCaption));
}

TEST(ColumnStream, theEncodingOfOneTitledColumnIsPinned) {
    TNDataGrid grid;
    grid.Columns().Load(kOneTitledColumn);
    ASSERT_EQ(grid.ColCount(), 1);
    EXPECT_EQ(grid.Columns()[0].Title().Caption(), "A");
    EXPECT_EQ(grid.Columns().Save(), kOneTitledColumn);
}

TEST(ColumnStream, everyTruncationIsRefusedAndLeavesTheSetUnchanged) {
    TNDataGrid source;
    TPopupMenu menu;
    ConfigureThree(source, menu);
    const QByteArray bytes = source.Columns().Save();
    TNDataGrid grid;
    grid.Columns()[4].Title().SetCaption("kept");
    const QByteArray before = grid.Columns().Save();
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        QBuffer stream;
        stream.setData(bytes.left(length));
        stream.open(QIODevice::ReadOnly);
        try {
            grid.Columns().LoadFromStream(stream);
            ADD_FAILURE() << "accepted a set cut at " << length;
        } catch (const GridError& error) {
            EXPECT_FALSE(std::string(error.what()).empty());
        }
        ASSERT_EQ(grid.ColCount(), 5) << length;
        ASSERT_EQ(grid.Columns().Count(), 5) << length;
        ASSERT_EQ(grid.Columns().Save(), before) << length;
    }
}

TEST(ColumnStream, malformedSetsAreRefusedWithTheirReason) {
    struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } const cases[] = {
        {"wrong signature", QByteArray("XGCS\x01\x00", 6), "Invalid stream format"},
        {"unknown property",
         QByteArray("VGCS\x01\x00\x0F\x00TColumnsWrapper\x00\x00\x07\x00"
                    "Columns\x0E\x01\x05\x00Width\x01\x10\x00\x00\x00\x00\x00\x00\x00\x00",
                    6 + 17 + 2 + 9 + 1 + 1 + 7 + 5 + 2 + 1 + 2),
         "Property Width does not exist"},
        {"value of the wrong type",
         QByteArray("VGCS\x01\x00\x0F\x00TColumnsWrapper\x00\x00\x07\x00"
                    "Columns\x0E\x01\x09\x00MaxLength\x03\x00\x00\x00\x00\x00\x00\x00",
                    6 + 17 + 2 + 9 + 1 + 1 + 11 + 3 + 2 + 1 + 2),
         "Error reading TColumn.MaxLength: Invalid property value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TNDataGrid grid;
        try {
            grid.Columns().Load(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const GridError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(grid.ColCount(), 5);
        EXPECT_EQ(grid.Columns().Count(), 5);
    }
}

TEST(ColumnStream, filesRoundTripAndMissingFilesRaiseTheirText) {
    QTemporaryDir dir;
    const QString path = dir.filePath("columns.vgc");
    TNDataGrid source;
    source.SetColCount(2);
    source.Columns()[1].Title().SetCaption("Seq.");
    source.Columns().SaveToFile(path);
    TNDataGrid target;
    target.Columns().LoadFromFile(path);
    EXPECT_EQ(target.ColCount(), 2);
    EXPECT_EQ(target.Columns()[1].Title().Caption(), "Seq.");
    const QString missing = dir.filePath("none.vgc");
    try {
        target.Columns().LoadFromFile(missing);
        ADD_FAILURE();
    } catch (const GridError& error) {
        EXPECT_EQ(QString(error.what()), "Cannot open file " + missing);
    }
    EXPECT_THROW(source.Columns().SaveToFile(dir.filePath("no/such/dir/x")), GridError);
}

TEST(ColumnStream, aStreamKeepsWhatFollowsTheSet) {
    TNDataGrid source;
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    source.Columns().SaveToStream(stream);
    stream.write("tail");
    stream.seek(0);
    TNDataGrid target;
    target.Columns().LoadFromStream(stream);
    EXPECT_EQ(stream.readAll(), "tail");
}
