// Column sets written to and read from streams and files: the round trip, the pinned
// encoding, and refusals that leave the current set as it was.
#include "datagrid/column_stream.h"
#include "datagrid/grid_error.h"
#include "datagrid/popupmenu.h"
#include "datagrid/tndatagrid.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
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
    // Three columns are used so that each carries a different group of settings: the first its
    // look, title and popup menu, the second its editor settings, and the third its format and
    // title. Shrinking from the grid's default of five columns to three gives the saved set a
    // count that differs from a fresh grid's.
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
    // In the round-trip test the menu and both grids share one window, and the loaded column is
    // expected to point back at this same menu object.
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

// What a save or load raised, empty when it went through.
std::string Refusal(const std::function<void()>& step) {
    // Only GridError is turned into text; any other exception leaves the lambda and fails the
    // calling test.
    try {
        step();
    } catch (const GridError& error) {
        return error.what();
    }
    // The empty result is what the tests compare against to mean "no refusal".
    return {};
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    // A missing or unreadable file reads as empty bytes, which is why the caller asserts that the
    // old file is not empty before relying on it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the first column's pick list bring the whole set to Size bytes.
void SizeTheSet(TNDataGrid& grid, qsizetype size) {
    // Each entry of 65,000 characters stays below the 65,535 text length that the caption case
    // probes. For a size of 16 MiB (16,777,216 bytes), 16,777,216 / 65,002 gives 258 such entries.
    QStringList lines(size / 65002, QString(65000, 'p'));
    // The bulk is set first so that Save() on the next line measures the set with it in place.
    grid.Columns()[0].SetPickList(&lines);
    // One last entry takes up the remainder: the current size and 2 more are subtracted, 2 being
    // what an added entry costs beyond its characters, so the final set lands on exactly Size
    // bytes.
    lines.append(QString(size - grid.Columns().Save().size() - 2, 'p'));
    // The list is given again so that the column takes the appended entry as well.
    grid.Columns()[0].SetPickList(&lines);
}

// A device that can only be read forward, as a pipe.
class Pipe : public QIODevice {
public:
    explicit Pipe(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
    // As a sequential device it cannot seek, so any bytes a reader takes past the set cannot be
    // put back.
    bool isSequential() const override { return true; }

protected:
    // Hands out at most Max bytes from the private cursor. At the end, n is 0, which QIODevice
    // takes as "no more data".
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::min<qint64>(max, data_.size() - pos_);
        std::memcpy(out, data_.constData() + pos_, size_t(n));
        pos_ += n;
        return n;
    }
    // Returning -1 reports every write as failed; the device is opened read-only in any case.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    // The device keeps its own read cursor because a sequential QIODevice does not track a
    // position for it.
    qint64 pos_ = 0;
};

} // namespace

TEST(ColumnStream, threeColumnsLoadIntoAFiveColumnGridWithEverySetting) {
    QWidget window;
    TPopupMenu menu(&window);
    menu.setObjectName("PopupMenu1");
    TNDataGrid source(&window);
    ConfigureThree(source, menu);
    const QByteArray bytes = source.Columns().Save();

    TNDataGrid target(&window);
    // The target starts with five columns, so the checks below also show that loading sets the
    // grid's own column count to the three columns of the set.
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
    // Saving the loaded set again gives the same bytes, so no setting is lost or altered by a
    // round trip.
    EXPECT_EQ(target.Columns().Save(), bytes);
}

TEST(ColumnStream, onlyExplicitValuesAreStoredSoDefaultsKeepFollowingTheGrid) {
    TNDataGrid source;
    source.Columns()[0].SetColor(source.Color()); // explicit, but equal to the default
    source.Columns()[1].Title().SetCaption("");   // explicit, but empty
    TNDataGrid target;
    // The target's colour is changed before the load, so a column colour that still follows the
    // grid reads yellow, while a stored one would not.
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
    // Loading and then saving reproduces the fixed bytes exactly, so any change to the encoding
    // makes this test fail.
    EXPECT_EQ(grid.Columns().Save(), kOneTitledColumn);
}

TEST(ColumnStream, everyTruncationIsRefusedAndLeavesTheSetUnchanged) {
    TNDataGrid source;
    TPopupMenu menu;
    ConfigureThree(source, menu);
    const QByteArray bytes = source.Columns().Save();
    TNDataGrid grid;
    // Marking column 4 means that a partial load that applied anything at all would change the
    // saved bytes compared below.
    grid.Columns()[4].Title().SetCaption("kept");
    const QByteArray before = grid.Columns().Save();
    // Every prefix is tried, from the empty stream up to one byte short of the full set.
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
        // ASSERT stops at the first length that damaged the set, reporting that length.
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
        {"an empty collection",
         QByteArray("VGCS\x01\x00\x0F\x00TColumnsWrapper\x00\x00\x07\x00"
                    "Columns\x0E\x00\x00\x00",
                    6 + 17 + 2 + 9 + 1 + 1 + 2),
         "A column set holds no columns"},
        {"no collection",
         QByteArray("VGCS\x01\x00\x0F\x00TColumnsWrapper\x00\x00\x00\x00", 6 + 17 + 2 + 2),
         "A column set holds no columns"},
    };
    // Each case runs on a fresh grid of five columns, so the counts checked below show that the
    // refusal left the grid unchanged.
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
        // The error text carries the full path of the file that could not be opened.
        target.Columns().LoadFromFile(missing);
        ADD_FAILURE();
    } catch (const GridError& error) {
        EXPECT_EQ(QString(error.what()), "Cannot open file " + missing);
    }
    // Saving into a directory that does not exist is refused with a GridError.
    EXPECT_THROW(source.Columns().SaveToFile(dir.filePath("no/such/dir/x")), GridError);
}

TEST(ColumnStream, aStreamKeepsWhatFollowsTheSet) {
    TNDataGrid source;
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    // The set is written at the stream's current position, and the tail is written right after it.
    source.Columns().SaveToStream(stream);
    stream.write("tail");
    stream.seek(0);
    TNDataGrid target;
    // Loading reads only up to the set's own end, so the stream position is left at the start of
    // the tail.
    target.Columns().LoadFromStream(stream);
    EXPECT_EQ(stream.readAll(), "tail");
}

// Each limit of a set that loads, reached and passed: at the limit the set saves and loads
// back the same; past it both saves refuse it with its reason before writing a byte, so the
// stream stays empty and the old file whole.
TEST(ColumnStream, whatSavesLoadsAndARefusedSetLeavesTheOldFileWhole) {
    // Each maker builds a set at its limit when Over is 0 and one step past it when Over is 1. For
    // example, a caption of 65,535 characters saves but one of 65,536 does not, and font sizes
    // from 1 to 1000 pass while 0 and 1001 are refused. The text refusal quotes only the start of
    // the caption.
    const struct {
        const char* what;
        std::function<void(TNDataGrid&, int over)> make;
        std::string refusal;
    } cases[] = {
        {"a caption of 65,535 bytes",
         [](TNDataGrid& g, int over) {
             g.Columns()[1].Title().SetCaption(QString(65535 + over, 'c'));
         },
         "Text too long for a column set: cccccccccccccccccccc"},
        {"a column font of 1000 points",
         [](TNDataGrid& g, int over) { g.Columns()[2].Font().SetSize(1000 + over); },
         "Font size out of range for a column set: 1001"},
        {"a title font of 1 point",
         [](TNDataGrid& g, int over) { g.Columns()[3].Title().Font().SetSize(1 - over); },
         "Font size out of range for a column set: 0"},
        {"a set of 16 MiB",
         [](TNDataGrid& g, int over) { SizeTheSet(g, kMaxColumnSetBytes + over); },
         "Column set too large"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("columns.vgc");
    TNDataGrid old;
    old.Columns()[0].Title().SetCaption("old");
    // An old file is written first so that a refused SaveToFile can be checked for leaving it byte
    // for byte intact.
    old.Columns().SaveToFile(path);
    const QByteArray oldFile = FileBytes(path);
    ASSERT_FALSE(oldFile.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TNDataGrid atLimit;
        c.make(atLimit, 0);
        QBuffer saved;
        saved.open(QIODevice::ReadWrite);
        atLimit.Columns().SaveToStream(saved);
        saved.seek(0);
        TNDataGrid loaded;
        EXPECT_EQ(Refusal([&] { loaded.Columns().LoadFromStream(saved); }), "");
        // The set that was loaded saves back to the same bytes that were read, so a set at the
        // limit loses nothing.
        EXPECT_EQ(loaded.Columns().Save(), saved.data());

        TNDataGrid over;
        c.make(over, 1);
        QBuffer stream;
        stream.open(QIODevice::WriteOnly);
        EXPECT_EQ(Refusal([&] { over.Columns().SaveToStream(stream); }), c.refusal);
        // The refusal happens before any byte reaches the stream.
        EXPECT_TRUE(stream.data().isEmpty());
        EXPECT_EQ(Refusal([&] { over.Columns().SaveToFile(path); }), c.refusal);
        EXPECT_EQ(FileBytes(path), oldFile);
    }
    // Hidden files are listed too, so any file a refused save left behind beside the target would
    // show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"columns.vgc"})
        << "nothing is left beside the file";
}

// A set is read up to its own end, from a file-like stream or a pipe, however much follows.
TEST(ColumnStream, aSetLoadsWhateverFollowsItAndLeavesTheRestUnread) {
    TNDataGrid source;
    source.SetColCount(2);
    source.Columns()[1].Title().SetCaption("Seq.");
    const QByteArray set = source.Columns().Save();
    // The tail is longer than the size limit on a set, so a reader has to stop at the set's own
    // end rather than judge the stream by its total length.
    const QByteArray tail(kMaxColumnSetBytes + 1024, 't');
    QBuffer file;
    file.setData(set + tail);
    file.open(QIODevice::ReadOnly);
    Pipe pipe(set + tail);
    // The same bytes are read through a seekable buffer and through the forward-only pipe.
    for (QIODevice* stream : {static_cast<QIODevice*>(&file), static_cast<QIODevice*>(&pipe)}) {
        SCOPED_TRACE(stream->isSequential() ? "pipe" : "file");
        TNDataGrid target;
        EXPECT_EQ(Refusal([&] { target.Columns().LoadFromStream(*stream); }), "");
        EXPECT_EQ(target.ColCount(), 2);
        EXPECT_EQ(target.Columns()[1].Title().Caption(), "Seq.");
        // The whole tail is still unread afterwards; on the pipe, bytes read past the set could
        // not have been sought back.
        EXPECT_TRUE(stream->readAll() == tail);
    }
}
