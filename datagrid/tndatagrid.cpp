/*
 * Adds to the string grid a set of column definitions, typed cell values, row append, insert and
 * delete from the keyboard, per-column formats, fonts and menus, and a tiled background image. The
 * column definitions and the grid's ColCount are kept equal through a lock counter and a pending
 * follower. While the lock is taken, a count change on either side is only recorded, and
 * FollowPendingColumnCount later brings the other side in line. Drawing goes from Paint to
 * DrawCell for each cell, then covers the area outside the cells with the image.
 */
#include "datagrid/tndatagrid.h"

#include "datagrid/display_format.h"
#include "datagrid/inplace_edit.h"
#include "datagrid/popupmenu.h"

#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <limits>
#include <utility>

namespace velna::datagrid {

// Row height is set before the lock is taken; the definitions do not exist yet, so SizeChanged
// returns early for it.
TNDataGrid::TNDataGrid(QWidget* parent) : StringGrid(parent) {
    SetDefaultRowHeight(20);
    // While the lock is held, option and size changes made during construction only record a
    // follower; the definitions are then made to follow the count once, at the end.
    syncLock_ = 2;
    SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing |
               goEditing);
    columns_ = CreateColumns();
    HideEditor();
    syncLock_ = 0;
    SizeChanged(ColCount(), RowCount());
}

// Holding the lock here makes SetColumnCount return early if the definitions report their
// deletion, so ColCount stays as it is.
TNDataGrid::~TNDataGrid() {
    // Freeing the definitions must not shrink the grid on its way out.
    syncLock_ = 2;
    columns_.reset();
}

std::unique_ptr<TDataGridColumns> TNDataGrid::CreateColumns() {
    return std::make_unique<TDataGridColumns>(this);
}

// The inverted copy is made once here; DrawBackground uses it for selected cells.
void TNDataGrid::SetBGImage(const QImage& image) {
    bgImage_ = image.convertToFormat(QImage::Format_RGB32);
    bgInverted_ = bgImage_;
    bgInverted_.invertPixels();
    InvalidateGrid();
}

// A negative minimum becomes 0, which means no minimum. The row count is only raised to the
// minimum, never lowered.
void TNDataGrid::SetRowCountMin(int value) {
    rowCountMin_ = std::max(value, 0);
    if (rowCountMin_ > 0 && RowCount() < rowCountMin_)
        SetRowCount(rowCountMin_);
    RowCountMinChanged();
}

// The definitions' count reaching the grid. While the lock is held, a differing count only marks
// the grid as the side to follow later. Otherwise the lock stops SizeChanged from making the
// definitions follow back, and ColumnCountChanged fires only when the count really changed.
void TNDataGrid::SetColumnCount(int count) {
    if (syncLock_ > 0) {
        if (count != ColCount())
            follower_ = Follower::Grid;
        return;
    }
    const int old = ColCount();
    ++syncLock_;
    SetColCount(count);
    --syncLock_;
    follower_ = Follower::None;
    if (ColCount() != old)
        ColumnCountChanged();
}

// Until the definitions exist there is nothing to sync. Under the lock, a changed ColCount marks
// the definitions as the side to follow later.
void TNDataGrid::SizeChanged(int oldColCount, int oldRowCount) {
    StringGrid::SizeChanged(oldColCount, oldRowCount);
    if (!columns_)
        return;
    if (syncLock_ != 0) {
        if (ColCount() != oldColCount)
            follower_ = Follower::Columns;
        return;
    }
    FollowColCount();
}

// Extra definitions are deleted from the end. The lock means that anything reported back while the
// definitions change is only recorded, and the follower is cleared afterwards.
void TNDataGrid::FollowColCount() {
    ++syncLock_;
    while (columns_->Count() > ColCount())
        columns_->Delete(ColCount());
    while (columns_->Count() < ColCount())
        columns_->Add();
    --syncLock_;
    follower_ = Follower::None;
}

// The follower is cleared before acting, so the change it makes cannot come back here. When the
// counts already agree, nothing happens. Grid: ColCount takes the definitions' count. Columns: the
// definitions take ColCount, then ColumnCountChanged fires.
void TNDataGrid::FollowPendingColumnCount() {
    if (syncLock_ != 0)
        return;
    const Follower follower = std::exchange(follower_, Follower::None);
    if (columns_->Count() == ColCount())
        return;
    if (follower == Follower::Grid) {
        SetColumnCount(columns_->Count());
    } else if (follower == Follower::Columns) {
        FollowColCount();
        ColumnCountChanged();
    }
}

// The definitions are moved only when both indices fall within them; the texts and widths are
// moved by the base either way.
void TNDataGrid::ColumnMoved(int fromIndex, int toIndex) {
    if (fromIndex < columns_->Count() && toIndex < columns_->Count())
        columns_->Move(fromIndex, toIndex);
    StringGrid::ColumnMoved(fromIndex, toIndex);
}

void TNDataGrid::TopLeftChanged() {
    StringGrid::TopLeftChanged();
    // The image is fixed to the client area, so every scroll repaints all of it.
    if (HasBGImage())
        viewport()->update();
}

void TNDataGrid::SetIntValue(int col, int row, int value) {
    SetCells(col, row, QString::number(value));
}

// Reads a decimal or hexadecimal integer, with 0 for anything it cannot read. For example, "
// -$1F" loses its leading spaces and its sign, "$" selects base 16, "1F" gives 31, and the result
// is -31. A "0x" prefix counts as hexadecimal in either case.
int TNDataGrid::GetIntValue(int col, int row) const {
    QString text = Cells(col, row);
    int start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    text = text.mid(start);
    bool negative = false;
    if (text.startsWith('-') || text.startsWith('+')) {
        negative = text.startsWith('-');
        text = text.mid(1);
    }
    int base = 10;
    if (text.startsWith('$')) {
        base = 16;
        text = text.mid(1);
    } else if (text.startsWith("0x", Qt::CaseInsensitive)) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, base);
    // toLongLong would accept a second sign, as in "-+5", so a sign left over after the prefix is
    // rejected here.
    if (!ok || text.startsWith('-') || text.startsWith('+'))
        return 0;
    const qlonglong signedValue = negative ? -value : value;
    // A value that fits a qlonglong but not an int also gives 0, not a truncated number.
    if (signedValue < std::numeric_limits<int>::min() ||
        signedValue > std::numeric_limits<int>::max())
        return 0;
    return int(signedValue);
}

// Written in the system locale with up to 15 significant digits and no group separators, so
// 1234567.5 stays "1234567.5" with the locale's decimal point.
void TNDataGrid::SetNumValue(int col, int row, double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    SetCells(col, row, locale.toString(value, 'g', 15));
}

// Text that does not parse as a number reads as 0.0.
double TNDataGrid::GetNumValue(int col, int row) const {
    return ParseNumber(Cells(col, row)).value_or(0.0);
}

// Tab without Shift counts only on the last column of the last row. Down counts on the last row.
// Insert and Delete need Ctrl. Each key also needs its data-grid option.
bool TNDataGrid::CheckDataGridKey(int key, Qt::KeyboardModifiers shift) const {
    const bool lastRow = Row() == RowCount() - 1;
    switch (key) {
    case Qt::Key_Tab:
        return !shift.testFlag(Qt::ShiftModifier) && lastRow && Col() == ColCount() - 1 &&
               dataGridOptions_.testFlag(TDataGridOption::dgoAppendRow);
    case Qt::Key_Down:
        return lastRow && dataGridOptions_.testFlag(TDataGridOption::dgoAppendRow);
    case Qt::Key_Insert:
        return shift.testFlag(Qt::ControlModifier) &&
               dataGridOptions_.testFlag(TDataGridOption::dgoInsertRow);
    case Qt::Key_Delete:
        return shift.testFlag(Qt::ControlModifier) &&
               dataGridOptions_.testFlag(TDataGridOption::dgoDeleteRow);
    default:
        return false;
    }
}

// After the row action, the key and modifiers are still handed on to the base.
void TNDataGrid::KeyDown(int& key, Qt::KeyboardModifiers& shift) {
    if (CheckDataGridKey(key, shift)) {
        switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Down:
            AppendRow();
            break;
        case Qt::Key_Insert:
            InsertRow(Row());
            break;
        case Qt::Key_Delete:
            DeleteRow(Row());
            break;
        default:
            break;
        }
    }
    StringGrid::KeyDown(key, shift);
}

// The result of SelectCell is not used here; it only asks the cell-selection event about the new
// last row.
void TNDataGrid::AppendRow() {
    emit beforeInsert();
    SetRowCount(RowCount() + 1);
    InvalidateRow(RowCount() - 1);
    SelectCell(Col(), RowCount() - 1);
}

void TNDataGrid::InsertRow(int row) {
    emit beforeInsert();
    // The edited cell is checked while its texts are still where the user typed them, before they
    // shift down.
    LeaveEditedCell();
    SetRowCount(RowCount() + 1);
    // Rows are copied from the bottom up, so each text is copied before it is overwritten. For
    // example, row 2 with 5 rows: the count becomes 6, then rows 5←4, 4←3, 3←2, and row 2 is
    // emptied in every column, fixed ones included.
    for (int r = RowCount() - 1; r > row; --r)
        for (int c = 0; c < ColCount(); ++c)
            SetCells(c, r, Cells(c, r - 1));
    for (int c = 0; c < ColCount(); ++c)
        SetCells(c, row, QString());
    RowsChanged(row, RowChange::Inserted);
}

void TNDataGrid::DeleteRow(int row) {
    emit beforeDelete();
    LeaveEditedCell();
    // With one fixed row and two rows in all, or when the count is at the set minimum, the row is
    // emptied rather than removed. Only its non-fixed columns are cleared, so row titles stay.
    const bool atMinimum =
        FixedRows() + 1 >= RowCount() || (rowCountMin_ != 0 && RowCount() <= rowCountMin_);
    if (atMinimum) {
        for (int c = FixedCols(); c < ColCount(); ++c)
            SetCells(c, row, QString());
        RowsChanged(row, RowChange::Emptied);
    } else {
        for (int r = row; r < RowCount() - 1; ++r)
            for (int c = 0; c < ColCount(); ++c)
                SetCells(c, r, Cells(c, r + 1));
        // The texts outlive the row count; a row added later must start empty.
        for (int c = 0; c < ColCount(); ++c)
            SetCells(c, RowCount() - 1, QString());
        SetRowCount(RowCount() - 1);
        RowsChanged(row, RowChange::Deleted);
    }
    // The editor is reloaded because the current cell now holds another row's text.
    InvalidateEditor();
}

// The editor is shown on entry, and hidden on exit, only when editing and always-show-editor are
// both set.
void TNDataGrid::DoEnter() {
    if (Options().testFlag(goEditing) && Options().testFlag(goAlwaysShowEditor))
        ShowEditor();
    StringGrid::DoEnter();
}

void TNDataGrid::DoExit() {
    if (Options().testFlag(goEditing) && Options().testFlag(goAlwaysShowEditor))
        HideEditor();
    StringGrid::DoExit();
}

// A column outside the definitions starts with an empty mask. The getEditMask handler may replace
// it in either case.
QString TNDataGrid::GetEditMask(int col, int row) {
    QString mask = col >= 0 && col < columns_->Count() ? (*columns_)[col].EditMask() : QString();
    emit getEditMask(col, row, &mask);
    return mask;
}

InplaceEdit* TNDataGrid::CreateEditor() {
    return new TDataGridInplaceEdit(this);
}

void TNDataGrid::EditButtonClick() {
    emit editButtonClick();
}

// A column's menu opens in place of the grid's. This happens when it is not a TPopupMenu, or when
// it is one with AutoPopup on. Otherwise the base offers the grid's own menu.
bool TNDataGrid::RightButtonReleased(const QPoint& pos) {
    const GridCoord cell = MouseCoord(pos.x(), pos.y());
    if (cell.X >= 0 && cell.Y >= 0 && cell.X < columns_->Count()) {
        QMenu* menu = (*columns_)[cell.X].PopupMenu();
        auto* own = qobject_cast<TPopupMenu*>(menu);
        // The column's menu replaces the grid's: one right click opens one menu.
        if (menu && (!own || own->AutoPopup()))
            return OpenPopupMenu(menu, pos);
    }
    return StringGrid::RightButtonReleased(pos);
}

// An index outside the definitions does not make the cell read-only; only a defined column marked
// ReadOnly does.
bool TNDataGrid::EditModifiable() const {
    const int index = SelectedIndex();
    return Options().testFlag(goEditing) &&
           !(index >= 0 && index < Columns().Count() && Columns()[index].ReadOnly());
}

// The display mask is applied only to number and date-time formats whose text parses. Any other
// text is shown as it is stored.
QString TNDataGrid::CellText(int col, int row) {
    QString text = Cells(col, row);
    if (col >= columns_->Count())
        return text;
    TColumn& column = (*columns_)[col];
    const QString mask = column.DisplayMask();
    if (mask.isEmpty() || column.Format() == cfString)
        return text;
    if (column.Format() == cfNumber) {
        if (const auto value = ParseNumber(text))
            return FormatFloatMask(mask, *value);
    } else if (const auto value = ParseDateTime(text)) {
        return FormatDateTimeMask(mask, *value);
    }
    return text;
}

// In fixed rows a column's non-empty title caption is shown in place of the stored text.
QString TNDataGrid::DisplayText(int col, int row) {
    if (row < FixedRows() && col < columns_->Count()) {
        QString caption = (*columns_)[col].Title().Caption();
        if (!caption.isEmpty())
            return caption;
    }
    return CellText(col, row);
}

// For example, with a rect at left 10 and width 64 and a text width of 20: right-justified text
// starts at 74-20-3=51, and centred text at 10+32-10=32. The background is filled only when the
// text is not transparent and the brush is not cleared.
void TNDataGrid::WriteCellText(GridCanvas& canvas, const QRect& rect, int dx, int dy,
                               const QString& text, TAlignment alignment, bool transparent) {
    // Right edge as the cell rectangle's exclusive bound: right-aligned text ends 3 pixels
    // before it, left-aligned text starts DX after the left edge.
    const int right = rect.x() + rect.width();
    int x = rect.left() + dx;
    if (alignment == taRightJustify)
        x = right - canvas.TextWidth(text) - 3;
    else if (alignment == taCenter)
        x = rect.left() + rect.width() / 2 - canvas.TextWidth(text) / 2;
    canvas.TextRect(rect, x, rect.top() + dy, text, !transparent && !canvas.BrushClear);
}

void TNDataGrid::DrawCell(GridCanvas& canvas, int col, int row, const QRect& rect,
                          CellStates state) {
    QString text = CellText(col, row);
    TAlignment alignment = taLeftJustify;
    const bool hasImage = HasBGImage();
    if (col < columns_->Count()) {
        TColumn& column = (*columns_)[col];
        alignment = column.Alignment();
        // The focused cell, and selected cells in row-select mode, keep the canvas's text colour
        // and fill and take only the column's font. Other cells also take the column's colour as
        // their fill.
        if (state.testFlag(CellState::Focused) ||
            (Options().testFlag(goRowSelect) && state.testFlag(CellState::Selected))) {
            const QColor keep = canvas.Font.Color();
            canvas.Font.Assign(column.Font());
            canvas.Font.SetColor(keep);
        } else {
            canvas.Font.Assign(column.Font());
            canvas.BrushColor = column.Color();
        }
        if (row < FixedRows()) {
            TColumnTitle& title = column.Title();
            if (!title.Caption().isEmpty())
                text = title.Caption();
            alignment = title.Alignment();
            canvas.Font.Assign(title.Font());
        }
    }
    // The fixed colour overrides the column colour for every title row and title column.
    const bool fixed = col < FixedCols() || row < FixedRows();
    if (fixed)
        canvas.BrushColor = FixedColor();
    // With DefaultDrawing off, the drawCell handler gets the canvas with font and fill set up and
    // does all of the painting.
    if (!DefaultDrawing()) {
        emit drawCell(&canvas, col, row, rect, state);
        return;
    }
    // Data cells show the image under transparent text. Selected and focused cells use the
    // highlighted-text colour so the text stays readable on the inverted image.
    if (hasImage && !fixed) {
        DrawBackground(canvas, rect, state);
        canvas.BrushClear = true;
        if (state & (CellState::Focused | CellState::Selected))
            canvas.Font.SetColor(palette().color(QPalette::Active, QPalette::HighlightedText));
    }
    WriteCellText(canvas, rect, 2, 2, text, alignment, hasImage);
    emit drawCell(&canvas, col, row, rect, state);
}

// Tiles are laid from the viewport origin, so the image does not scroll. For example, with w=100
// and a rect from x 150 to 320, tiles 1 to 3 are visited, and tile 1 draws source x 50 to 99 at x
// 150. Tiles beyond the viewport are skipped.
void TNDataGrid::DrawBackground(GridCanvas& canvas, const QRect& rect, CellStates state) {
    if (!HasBGImage() || rect.isEmpty())
        return;
    const int w = bgImage_.width();
    const int h = bgImage_.height();
    const QImage& image = state.testFlag(CellState::Selected) ? bgInverted_ : bgImage_;
    const int lastI = std::min(rect.right() / w, viewport()->width() / w);
    const int lastJ = std::min(rect.bottom() / h, viewport()->height() / h);
    for (int i = std::max(0, rect.left() / w); i <= lastI; ++i)
        for (int j = std::max(0, rect.top() / h); j <= lastJ; ++j) {
            const QRect tile(i * w, j * h, w, h);
            const QRect part = tile & rect;
            if (part.isEmpty())
                continue;
            canvas.Painter->drawImage(part.topLeft(), image, part.translated(-i * w, -j * h));
        }
}

void TNDataGrid::Paint(QPainter& painter) {
    StringGrid::Paint(painter);
    if (!HasBGImage())
        return;
    // What no cell covers shows the image too; one pixel per grid line, whatever its width.
    int width = 0;
    // Hidden scrolled columns and rows are left out of the cells' extent, which counts each size
    // plus one line pixel.
    for (int c = 0; c < ColCount(); ++c)
        if (c < FixedCols() || c >= LeftCol())
            width += ColWidths(c) + 1;
    int height = 0;
    for (int r = 0; r < RowCount(); ++r)
        if (r < FixedRows() || r >= TopRow())
            height += RowHeights(r) + 1;
    GridCanvas canvas;
    canvas.Painter = &painter;
    const int clientWidth = viewport()->width();
    const int clientHeight = viewport()->height();
    // The area right of the cells is drawn down to the cells' bottom edge. The area below the
    // cells is drawn across the whole viewport width.
    if (clientWidth > width)
        DrawBackground(canvas, QRect(QPoint(width + 1, 0), QPoint(clientWidth - 1, height - 1)),
                       {});
    if (clientHeight > height)
        DrawBackground(canvas, QRect(QPoint(0, height), QPoint(clientWidth - 1, clientHeight - 1)),
                       {});
}

} // namespace velna::datagrid
