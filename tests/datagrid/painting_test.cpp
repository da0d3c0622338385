// What a user sees: cells rendered offscreen into images.
#include "datagrid/tndatagrid.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace velna::datagrid;

namespace {

const QColor kMaroon(0x80, 0x00, 0x00);

QImage Render(StringGrid& grid) {
    // Only the viewport is grabbed, so image pixels share CellRect's coordinates.
    return grid.viewport()->grab().toImage();
}

// The horizontal extent of the pixels in Rect that differ from Background.
std::pair<int, int> InkColumns(const QImage& image, const QRect& rect, const QColor& background) {
    // Both bounds stay -1 when every pixel matches the background, which the later checks of
    // greater than 0 catch.
    int first = -1, last = -1;
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (image.pixelColor(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                // One differing pixel is enough to count a column as inked, so the rest of the
                // column is skipped.
                break;
            }
    return {first, last};
}

// Antialiased text has few pixels of the exact colour; count those of its hue.
int CountPixelsLike(const QImage& image, const QRect& rect, const QColor& color) {
    int count = 0;
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const QColor p = image.pixelColor(x, y);
            // Each channel is turned into its distance from white, for both the pixel and the
            // wanted colour.
            const int dr = 0xFF - p.red(), dg = 0xFF - p.green(), db = 0xFF - p.blue();
            const int er = 0xFF - color.red(), eg = 0xFF - color.green(), eb = 0xFF - color.blue();
            // Same direction from white, more than a faint fringe.
            const int len = dr + dg + db;
            // The pixel must be dark enough, and each channel's share of its distance must match
            // the colour's share within a tolerance. For maroon, er=0x7F and eg=eb=0xFF with a sum
            // of 0x27D, and an exact maroon pixel gives 0x7F*0x27D - 0x7F*0x27D = 0 on every
            // channel. For black all three shares are equal, so any dark enough grey also counts.
            if (len > 0x60 && std::abs(dr * (er + eg + eb) - er * len) < 0x30 * len &&
                std::abs(dg * (er + eg + eb) - eg * len) < 0x30 * len &&
                std::abs(db * (er + eg + eb) - eb * len) < 0x30 * len)
                ++count;
        }
    return count;
}

struct Fixture : ::testing::Test {
    TNDataGrid grid;
    Fixture() {
        grid.resize(420, 200);
        grid.SetFixedCols(0);
        grid.SetColCount(3);
        for (int c = 0; c < 3; ++c)
            grid.SetColWidths(c, 120);
    }
};

} // namespace

TEST_F(Fixture, aColumnsColourFillsItsCellsAndAlignmentPlacesTheText) {
    grid.Columns()[0].SetColor(Qt::red);
    grid.Columns()[1].SetAlignment(taRightJustify);
    grid.Columns()[2].SetAlignment(taCenter);
    for (int c = 0; c < 3; ++c)
        grid.SetCells(c, 2, "WWW");
    // With row 0 current, none of the row-2 cells are drawn highlighted.
    grid.SetRow(0); // no data cell selected
    const QImage image = Render(grid);

    const QRect red = grid.CellRect(0, 2);
    // The sample point is one pixel inside the inclusive bottom-right corner, which keeps it off
    // the grid lines.
    EXPECT_EQ(image.pixelColor(red.right() - 1, red.bottom() - 1), QColor(Qt::red));
    const auto [leftFirst, leftLast] = InkColumns(image, red, Qt::red);
    // Left-justified text must start 2 to 4 pixels inside the cell.
    EXPECT_GE(leftFirst, red.left() + 2);
    EXPECT_LE(leftFirst, red.left() + 4);

    const QRect right = grid.CellRect(1, 2);
    // x + width is one past QRect::right(), the cell's outer edge.
    const int rightEdge = right.x() + right.width();
    const auto [rightFirst, rightLast] = InkColumns(image, right, Qt::white);
    EXPECT_LE(rightLast, rightEdge - 4) << "ends 3 pixels before the edge";
    EXPECT_GE(rightLast, rightEdge - 7);

    const QRect centre = grid.CellRect(2, 2);
    const auto [centreFirst, centreLast] = InkColumns(image, centre, Qt::white);
    // For centred text, the midpoint of the ink must lie within 3 pixels of the cell's centre.
    EXPECT_NEAR((centreFirst + centreLast) / 2.0, centre.center().x(), 3.0);
    EXPECT_GT(leftFirst, 0);
    EXPECT_GT(rightFirst, 0);
}

TEST_F(Fixture, aTitleCellWithoutCaptionShowsItsOwnTextAndACaptionReplacesIt) {
    grid.SetCells(0, 0, "Own");
    grid.SetCells(1, 0, "Own");
    // The caption equals the cell's own text, so identical pixels show that the caption is drawn
    // exactly as title text.
    grid.Columns()[1].Title().SetCaption("Own");
    grid.Columns()[2].Title().SetCaption("Other");
    grid.SetCells(2, 0, "Own");
    const QImage image = Render(grid);
    const QImage own = image.copy(grid.CellRect(0, 0));
    EXPECT_EQ(image.copy(grid.CellRect(1, 0)), own) << "the caption in the title's look";
    EXPECT_NE(image.copy(grid.CellRect(2, 0)), own);
    EXPECT_EQ(grid.DisplayText(0, 0), "Own");
    EXPECT_EQ(grid.DisplayText(2, 0), "Other");
}

TEST_F(Fixture, aSelectedRowIsHighlightedWholeAndOnlyWithRowSelect) {
    const QColor highlight = grid.palette().color(QPalette::Active, QPalette::Highlight);
    grid.Columns()[1].SetColor(Qt::green);
    grid.SetOptions(grid.Options() | StringGrid::goRowSelect);
    grid.SetRow(2);
    QImage image = Render(grid);
    for (int c = 0; c < 3; ++c) {
        const QRect rect = grid.CellRect(c, 2);
        // With row select, every cell of the row shows the highlight, including the green column.
        EXPECT_EQ(image.pixelColor(rect.right() - 1, rect.bottom() - 1), highlight) << c;
        const QRect below = grid.CellRect(c, 3);
        EXPECT_NE(image.pixelColor(below.right() - 1, below.bottom() - 1), highlight) << c;
    }
    // Without row selection a selected cell that is not focused shows its column's colour.
    grid.SetOptions(grid.Options() & ~StringGrid::TGridOptions(StringGrid::goRowSelect));
    // The fixture grid is never shown, so it has no focus, and column 1 holds the selected cell.
    grid.SetCol(1);
    image = Render(grid);
    const QRect cell = grid.CellRect(1, 2);
    EXPECT_EQ(image.pixelColor(cell.right() - 1, cell.bottom() - 1), QColor(Qt::green));
}

// The image is laid from the client area's top-left corner whatever the scroll position:
// under every non-fixed cell (inverted under the selected row) and over what no cell covers,
// from one pixel right of the last column's line and from the last row's line down. The
// tile's pixels all differ, so any shift of the image shows.
TEST_F(Fixture, aBackgroundImageStaysFixedToTheClientAreaUnderCellsAndWhereNoCellIs) {
    // The largest red and green values are 0x10+0x18*6 = 0xA0 and 0x20+0x20*4 = 0xA0, so every
    // pixel stays within a byte.
    QImage tile(7, 5, QImage::Format_RGB32);
    for (int x = 0; x < tile.width(); ++x)
        for (int y = 0; y < tile.height(); ++y)
            tile.setPixelColor(x, y, QColor(0x10 + 0x18 * x, 0x20 + 0x20 * y, 0x60));
    // The pixels of Area that are not the tile's at their client position.
    const auto offPattern = [&tile](const QImage& image, const QRect& area, bool inverted) {
        int off = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y) {
                // The expected pixel is taken from client coordinates, so an image that moved with
                // scrolling would not match.
                QColor want = tile.pixelColor(x % tile.width(), y % tile.height());
                if (inverted)
                    want.setRgb(0xFF - want.red(), 0xFF - want.green(), 0xFF - want.blue());
                off += image.pixelColor(x, y) != want ? 1 : 0;
            }
        return off;
    };
    grid.SetBGImage(tile);
    // Without scroll bars, only cells and background occupy the viewport, so the uncovered strips
    // to the right and below are measured whole.
    grid.SetScrollBars(StringGrid::ssNone);
    grid.SetOptions(grid.Options() | StringGrid::goRowSelect);
    for (const bool scrolled : {false, true}) {
        SCOPED_TRACE(scrolled ? "scrolled to the last row and column" : "not scrolled");
        if (scrolled) {
            // Six columns of 120 pixels and fourteen rows overflow the 420 by 200 grid, so the
            // next calls can scroll to the last column and row.
            grid.SetColCount(6);
            grid.SetRowCount(14);
            for (int c = 0; c < 6; ++c)
                grid.SetColWidths(c, 120);
            grid.SetLeftCol(5);
            grid.SetTopRow(13);
            // These asserts confirm the grid really scrolled before the checks run.
            ASSERT_GT(grid.LeftCol(), 0);
            ASSERT_GT(grid.TopRow(), 1);
        }
        grid.SetRow(grid.TopRow() + 1);
        const QImage image = Render(grid);
        const QRect lastCell = grid.CellRect(grid.ColCount() - 1, grid.RowCount() - 1);
        // x + width is the last column's line, so w is the first pixel past it.
        const int w = lastCell.x() + lastCell.width() + 1; // past the last column's line
        const int h = lastCell.y() + lastCell.height() + 1;
        // There must be room for the strip at w plus at least one background pixel to its right.
        ASSERT_LT(w + 1, image.width());
        ASSERT_LT(h, image.height());
        for (int c = grid.LeftCol(); c < grid.ColCount(); ++c) {
            // Title cells are not tiled; they show the fixed colour at their centre.
            EXPECT_EQ(image.pixelColor(grid.CellRect(c, 0).center()), grid.FixedColor()) << c;
            for (int r = grid.TopRow(); r < grid.RowCount(); ++r)
                EXPECT_EQ(offPattern(image, grid.CellRect(c, r), r == grid.Row()), 0) << c << r;
        }
        // This area runs from right of the strip down to just above the last row's line.
        EXPECT_EQ(
            offPattern(image, QRect(QPoint(w + 1, 0), QPoint(image.width() - 1, h - 1)), false), 0);
        // This area spans the full width below the last row's line.
        EXPECT_EQ(offPattern(image,
                             QRect(QPoint(0, h), QPoint(image.width() - 1, image.height() - 1)),
                             false),
                  0);
        // The one-pixel column at w shows the grid's colour, not the image.
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(image.pixelColor(w, y), grid.Color()) << "the strip at the grid's edge " << y;
    }
}

// The module list as the main window lays it out, written to the build folder for a look.
TEST(Demonstration, moduleListRendersItsFiveTitledColumns) {
    TNDataGrid grid;
    grid.SetFixedCols(0);
    grid.SetRowCount(8);
    grid.SetOptions(grid.Options() | StringGrid::goRowSelect);
    grid.SetScrollBars(StringGrid::ssVertical);
    grid.Font().SetName("DejaVu Sans Condensed");
    grid.Font().SetColor(kMaroon);
    grid.Font().SetSize(8);
    const char* titles[] = {"IP Address/Name", "Ethernet Address", "OP Mode", "Comment", "Seq."};
    const int widths[] = {172, 97, 56, 217, 32};
    const TAlignment cells[] = {taLeftJustify, taCenter, taCenter, taLeftJustify, taLeftJustify};
    TFont titleFont = grid.Font();
    titleFont.SetSize(7);
    for (int c = 0; c < 5; ++c) {
        TColumn& column = grid.Columns()[c];
        grid.SetColWidths(c, widths[c]);
        column.Title().SetCaption(titles[c]);
        column.Title().SetAlignment(taCenter);
        column.Title().SetFont(titleFont);
        column.SetAlignment(cells[c]);
        // Columns 0 to 3 get a white fill and black text, while column 4 keeps the grid's maroon
        // font.
        if (c < 4) {
            column.SetColor(Qt::white);
            TFont black = grid.Font();
            black.SetColor(Qt::black);
            column.SetFont(black);
        }
    }
    const char* rows[][5] = {
        {"192.168.1.10 <PLC1> ", "00:0e:c6:01:02:03", "Server", "line 1 press", "1"},
        {"192.168.1.11 <PLC2> ", "00:0e:c6:01:02:04", "Client", "packing", "2"},
        {"10.0.0.7 <> ", "00:0e:c6:0a:0b:0c", "Server", "", "3"},
    };
    for (int r = 0; r < 3; ++r)
        grid.SetRows(r + 1, {rows[r][0], rows[r][1], rows[r][2], rows[r][3], rows[r][4]});
    grid.SetRow(2);
    // The widths sum to 574, so the grid is 579 pixels plus a frame on each side.
    int width = 2 * grid.frameWidth() + 5;
    for (int w : widths)
        width += w;
    // The height allows eight rows of 21 pixels inside the frame.
    grid.resize(width, 8 * 21 + 2 * grid.frameWidth());
    // The saved picture grabs the whole widget, frame included, while the checks below use the
    // viewport grab so they line up with CellRect.
    const QImage image = grid.grab().toImage();
    // The file goes into the directory named by VELNA_DEMO_DIR.
    const QString path = QDir(VELNA_DEMO_DIR).filePath("module_list.png");
    ASSERT_TRUE(image.save(path));

    const QImage cellsImage = Render(grid);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(grid.DisplayText(c, 0), titles[c]);
        EXPECT_GT(CountPixelsLike(cellsImage, grid.CellRect(c, 0), kMaroon), 0)
            << "maroon title " << c;
    }
    // The last column keeps the 32-pixel width it was given.
    EXPECT_EQ(grid.CellRect(4, 1).width(), 32);
    // Column 0's text is black, and for black any dark enough grey pixel is counted.
    EXPECT_GT(CountPixelsLike(cellsImage, grid.CellRect(0, 1), Qt::black), 0);
}
