/*
 * Draws a scrolling grid of text cells on a QAbstractScrollArea viewport and places an InplaceEdit
 * over the current cell. Texts live in ragged per-row vectors that grow only when a non-empty text
 * is stored. Widths and heights live in per-axis vectors that GridAxis turns into pixel positions,
 * using the fixed count, the first scrolled index, the line width and the viewport extent. Keys,
 * clicks and the Set* calls move the current cell through MoveCurrent, which asks selectCell,
 * scrolls and makes the editor follow. The editor sends every user change through TextChanged into
 * SetEditText. The scroll bars only mirror topLeft_, the first scrolled column and row.
 */
#include "datagrid/stringgrid.h"

#include "datagrid/edit_mask.h"
#include "datagrid/grid_accessible.h"
#include "datagrid/grid_error.h"
#include "datagrid/popupmenu.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <utility>

namespace velna::datagrid {

namespace {

constexpr int kMaxIndex = StringGrid::kMaxCount;
constexpr int kSizingMargin = 3;
const QColor kLineColor(0xC0, 0xC0, 0xC0);
const QColor kFixedLineColor(0x80, 0x80, 0x80);

} // namespace

// For example, one fixed row of height 24 with 1-pixel lines gives 25.
int GridAxis::FixedExtent() const {
    int edge = 0;
    for (int i = 0; i < fixed; ++i)
        edge += sizes[i] + line;
    return edge;
}

// Gives the pixel start of a shown index, or -1 for an index scrolled off before first or starting
// at or past the extent. For example, with sizes of 64, 1-pixel lines, fixed 1 and first 3, index
// 5 starts at 65+65+65 = 195, which is shown when extent is 200. Fixed indices always get their
// start.
int GridAxis::Start(int index) const {
    if (index < 0 || index >= count || (index >= fixed && index < first))
        return -1;
    int edge = 0;
    for (int i = 0; i < std::min(index, fixed); ++i)
        edge += sizes[i] + line;
    for (int i = first; i < index; ++i) {
        edge += sizes[i] + line;
        if (edge >= extent)
            return -1;
    }
    return index < fixed || edge < extent ? edge : -1;
}

// Each cell owns the line after it, so a click on a line selects the cell before it. A position
// past the last cell gives -1.
int GridAxis::IndexAt(int pos) const {
    if (pos < 0)
        return -1;
    int edge = 0;
    for (int i = 0; i < count && edge <= pos; ++i) {
        if (i >= fixed && i < first)
            continue;
        edge += sizes[i] + line;
        if (pos < edge)
            return i;
    }
    return -1;
}

// Gives the largest first index that still shows the last cell. It walks back from the end and
// adds sizes until they overflow the room left by the fixed cells. For example, with 200 pixels of
// room and cells of 65 with their lines, the fourth cell from the end overflows, so the last three
// fit. A last cell wider than the room still gives count-1.
int GridAxis::MaxFirst() const {
    const int avail = extent - FixedExtent();
    int used = 0;
    for (int i = count - 1; i >= fixed; --i) {
        used += sizes[i] + line;
        if (used > avail)
            return std::min(i + 1, count - 1);
    }
    return fixed;
}

// Counts only whole scrolled cells; a last cell that is partly cut off is not counted. It serves
// as the page step and the PageUp/PageDown distance.
int GridAxis::VisibleCount() const {
    int edge = FixedExtent();
    int shown = 0;
    for (int i = first; i < count; ++i) {
        edge += sizes[i] + line;
        if (edge > extent)
            break;
        ++shown;
    }
    return shown;
}

// An index before first becomes the new first. Otherwise first moves forward until the index's end
// fits. For example, with fixed extent 25, cells of 65, extent 200, first 2 and index 5: 285, then
// 220, then 155, so the result is 4. A cell too large to fit ends up as its own first.
int GridAxis::FirstShowing(int index) const {
    int start = std::min(first, index);
    const int fixedExtent = FixedExtent();
    auto endOf = [&](int from) {
        int edge = fixedExtent;
        for (int i = from; i <= index; ++i)
            edge += sizes[i] + line;
        return edge;
    };
    while (start < index && endOf(start) > extent)
        ++start;
    return start;
}

// A frameless child of the viewport, hidden until the grid's ShowEditor places and shows it.
InplaceEdit::InplaceEdit(StringGrid* grid) : QLineEdit(grid->viewport()), grid_(grid) {
    setFrame(false);
    hide();
    connect(this, &QLineEdit::textChanged, this, &InplaceEdit::TextChanged);
}

namespace {

// What is left of a change from Before to After when the text may grow only up to Limit:
// of what the change inserted, only as much as fits. Cursor is where the kept insertion ends.
QString WithinLimit(const QString& before, const QString& after, int limit, int& cursor) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    // For example, before "abc", after "abXYZc" and limit 4 give prefix 2, suffix 1, 3 inserted
    // characters and room for 1. The result is "abXc", with the cursor at 3.
    const qsizetype inserted = after.size() - prefix - suffix;
    qsizetype room = std::max<qsizetype>(0, limit - (after.size() - inserted));
    // The cut falls between characters, never between the two halves of one.
    if (room > 0 && room < inserted && after[prefix + room - 1].isHighSurrogate())
        --room;
    cursor = int(prefix + std::min(inserted, room));
    if (inserted <= room)
        return after;
    return after.left(prefix) + after.mid(prefix, room) + after.right(suffix);
}

} // namespace

// Every change that is not the grid's own, by whichever path the line edit offers (typing,
// an input method, a shortcut, the context menu, a drop, undo, a screen reader's edit),
// comes here before it reaches the cell: the typing limit cuts what it inserts, the cell
// answers whether it takes typing, the grid whether it may change, and prepares for it when
// it may. A refused change is undone.
void InplaceEdit::TextChanged(const QString& text) {
    // shown_ follows even the editor's own changes, so before is always the text shown just before
    // this change.
    const QString before = std::exchange(shown_, text);
    // ownChange_ above zero marks a text the editor sets itself (loading, undoing, cutting); it
    // passes through unchecked.
    if (ownChange_ > 0)
        return;
    QString kept = text;
    int cursor = cursorPosition();
    // A masked edit has the length of its mask.
    if (typingLimit_ > 0 && text.size() > typingLimit_ && inputMask().isEmpty())
        kept = WithinLimit(before, text, typingLimit_, cursor);
    // The whole insertion was cut away, for example with no room left, so the old text comes back
    // with its modified state and nothing reaches the cell.
    if (kept == before) {
        const OwnChange undo(this);
        setText(before);
        setCursorPosition(cursor);
        setModified(modified_);
        return;
    }
    // A refused change is replaced by the cell's stored text, not by before, and the cursor stays
    // where it is.
    if (!TakesTyping() || !grid_->CanEditModify()) {
        const OwnChange undo(this);
        const int position = cursorPosition();
        setText(grid_->GetEditText(cell_.X, cell_.Y));
        setCursorPosition(position);
        setModified(modified_);
        return;
    }
    // The cut text replaces the over-long one; it passes as the editor's own change.
    if (kept != text) {
        const OwnChange cut(this);
        setText(kept);
        setCursorPosition(cursor);
    }
    // Also a text set from outside (a screen reader's) is the user's change, checked when
    // the cell is left.
    SetModified(true);
    // The grid receives CellText, not text(), so a mask that does not save literals stores the
    // cell without them.
    grid_->SetEditText(cell_.X, cell_.Y, CellText());
}

QString InplaceEdit::CellText() const {
    // The plain text serves when there is no mask or the mask keeps its literals.
    if (inputMask().isEmpty() || EditMaskSavesLiterals(editMask_))
        return text();
    return CellTextOfMaskedEdit(editMask_, displayText());
}

bool InplaceEdit::Modifiable() const {
    return grid_->EditModifiable();
}

void InplaceEdit::UpdateContents() {
    LoadContents();
    // Set after loading, because the cell's modifiability decides whether typing is allowed.
    setReadOnly(!Modifiable());
}

void InplaceEdit::LoadContents() {
    // Everything set here is the editor's own change, so none of it is written back to the cell.
    const OwnChange load(this);
    cell_ = {grid_->Col(), grid_->Row()};
    clear();
    editMask_ = grid_->GetEditMask(cell_.X, cell_.Y);
    setInputMask(InputMaskFromEditMask(editMask_));
    // The line edit's own maximum cuts the text it is given; the limit is one of typing.
    setMaxLength(std::numeric_limits<int>::max());
    typingLimit_ = grid_->GetEditLimit();
    loadedText_ = grid_->GetEditText(cell_.X, cell_.Y);
    setText(loadedText_);
    // A shorter CellText means the mask dropped characters from the loaded text. For example, a
    // 3-position mask over "12345" is dropped, and typing is then limited to 3 characters.
    if (!inputMask().isEmpty() && CellText().size() < loadedText_.size()) {
        // The mask would cut the text: the editor goes without it.
        const int positions = int(displayText().size());
        editMask_.clear();
        setInputMask(QString());
        setText(loadedText_);
        if (typingLimit_ <= 0 || typingLimit_ > positions)
            typingLimit_ = positions;
    }
    // A freshly loaded text is not a user change.
    SetModified(false);
}

void InplaceEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // The grid counts the editor's focus as its own; FocusEntered reports an enter only once for
    // both.
    grid_->FocusEntered();
}

void InplaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    grid_->FocusLeft();
}

void InplaceEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The base grid has already stored every change through SetEditText, so hiding keeps the
        // typed text.
        grid_->HideEditor();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Navigation belongs to the grid; the editor follows the current cell.
        QCoreApplication::sendEvent(grid_, event);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

StringGrid::StringGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    InstallGridAccessibility();
    // goRangeSelect is on by default, so Shift extends the selection from the anchor.
    options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    color_ = QColor(Qt::white);
    fixedColor_ = QColor(0xF0, 0xF0, 0xF0);
    font_.TakeQFont(QWidget::font());
    // The callback captures this and reapplies the font to the widget and repaints when font_
    // changes.
    font_.OnChange = [this] {
        setFont(font_.ToQFont());
        InvalidateGrid();
    };
    // One width per column and one height per row, kept in step with the counts by ChangeSize.
    colWidths_.assign(colCount_, defaultColWidth_);
    rowHeights_.assign(rowCount_, defaultRowHeight_);
    setFocusPolicy(Qt::StrongFocus);
    // Right-button releases reach the grid itself: it decides which single menu opens.
    setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    // Tracking lets MouseMode::None show the sizing cursor over column edges without a button
    // pressed.
    viewport()->setMouseTracking(true);
    // Paint fills the whole clipped area itself, so the viewport's background is not erased first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    SetScrollBars(ssBoth);
    UpdateScrollBars();
}

StringGrid::~StringGrid() {
    // The callback captures this; it is cleared before the members are destroyed.
    font_.OnChange = nullptr;
}

void StringGrid::CheckIndex(int col, int row) const {
    // Checks against the maximum index, not the current counts, so texts outside the shown columns
    // and rows can be read and stored.
    if (col < 0 || row < 0 || col > kMaxIndex || row > kMaxIndex)
        throw GridError("Grid index out of range");
}

QString StringGrid::Cells(int col, int row) const {
    CheckIndex(col, row);
    // Rows and columns never stored read as empty.
    if (row >= int(cells_.size()))
        return {};
    const auto& line = cells_[row];
    return col < int(line.size()) ? line[col] : QString();
}

void StringGrid::SetCells(int col, int row, const QString& text) {
    CheckIndex(col, row);
    if (row >= int(cells_.size())) {
        // Storing an empty text beyond the stored range changes nothing, so clearing cells never
        // grows the vectors.
        if (text.isEmpty())
            return;
        cells_.resize(row + 1);
    }
    auto& line = cells_[row];
    if (col >= int(line.size())) {
        if (text.isEmpty())
            return;
        // A row grows to at least colCount_ at once instead of one cell at a time.
        line.resize(std::max(col + 1, colCount_));
    }
    // An equal text does not repaint or notify.
    if (line[col] == text)
        return;
    line[col] = text;
    InvalidateCell(col, row);
    if (QAccessible::isActive())
        NotifyGridCellChanged(this, col, row);
    // The editor reloads only when its own cell was changed from outside. A change coming from the
    // editor already equals its CellText, so reloading would reset its cursor and modified mark.
    if (editor_ && editor_->isVisible() && editor_->Cell() == GridCoord{col, row} &&
        editor_->CellText() != text)
        editor_->UpdateContents();
}

QStringList StringGrid::Rows(int row) const {
    QStringList texts;
    texts.reserve(colCount_);
    for (int c = 0; c < colCount_; ++c)
        texts.append(Cells(c, row));
    return texts;
}

void StringGrid::SetRows(int row, const QStringList& texts) {
    // Columns beyond the given texts are cleared.
    for (int c = 0; c < colCount_; ++c)
        SetCells(c, row, c < texts.size() ? texts[c] : QString());
}

QStringList StringGrid::Cols(int col) const {
    QStringList texts;
    texts.reserve(rowCount_);
    for (int r = 0; r < rowCount_; ++r)
        texts.append(Cells(col, r));
    return texts;
}

void StringGrid::SetCols(int col, const QStringList& texts) {
    for (int r = 0; r < rowCount_; ++r)
        SetCells(col, r, r < texts.size() ? texts[r] : QString());
}

void StringGrid::SetColCount(int count) {
    // The count is clamped to at least 1. The fixed count drops to count-1 so one scrollable
    // column remains.
    count = std::clamp(count, 1, kMaxIndex);
    if (count == colCount_)
        return;
    if (count <= fixedCols_)
        fixedCols_ = count - 1;
    ChangeSize(count, rowCount_);
}

void StringGrid::SetRowCount(int count) {
    count = std::clamp(count, 1, kMaxIndex);
    if (count == rowCount_)
        return;
    if (count <= fixedRows_)
        fixedRows_ = count - 1;
    ChangeSize(colCount_, count);
}

void StringGrid::ChangeSize(int newColCount, int newRowCount) {
    const int oldCols = colCount_;
    const int oldRows = rowCount_;
    colCount_ = newColCount;
    rowCount_ = newRowCount;
    // New columns and rows get the default size. cells_ is left as it is, so texts outside the new
    // counts are kept.
    colWidths_.resize(colCount_, defaultColWidth_);
    rowHeights_.resize(rowCount_, defaultRowHeight_);
    // Current cell and anchor are clamped to the last index.
    current_.X = std::min(current_.X, colCount_ - 1);
    current_.Y = std::min(current_.Y, rowCount_ - 1);
    anchor_.X = std::min(anchor_.X, colCount_ - 1);
    anchor_.Y = std::min(anchor_.Y, rowCount_ - 1);
    topLeft_.X = std::clamp(topLeft_.X, fixedCols_, std::max(fixedCols_, MaxLeftCol()));
    topLeft_.Y = std::clamp(topLeft_.Y, fixedRows_, std::max(fixedRows_, MaxTopRow()));
    // The scroll bars follow once per pass of the event loop: a burst of rows added one by one
    // would otherwise set their ranges (and repaint them) once per row.
    if (!scrollBarsQueued_) {
        scrollBarsQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                scrollBarsQueued_ = false;
                UpdateScrollBars();
            },
            Qt::QueuedConnection);
    }
    InvalidateGrid();
    EditorFollowsCurrent();
    // A change in the column count resets the accessible table; a change in rows alone is sent
    // with the old row count.
    if (colCount_ != oldCols)
        NotifyAccessibleReset();
    else if (QAccessible::isActive())
        NotifyGridRowCountChanged(this, oldRows);
    // A hook for derived grids, called with the counts from before the change.
    SizeChanged(oldCols, oldRows);
}

void StringGrid::SetFixedCols(int count) {
    // At least one column must stay scrollable.
    if (count < 0 || count >= colCount_)
        throw GridError("Fixed column count must be less than column count");
    fixedCols_ = count;
    // The current cell, the anchor and the first scrolled column all move past the new fixed
    // columns.
    current_.X = std::max(current_.X, fixedCols_);
    anchor_.X = std::max(anchor_.X, fixedCols_);
    topLeft_.X = std::max(topLeft_.X, fixedCols_);
    topLeft_.X = std::min(topLeft_.X, std::max(fixedCols_, MaxLeftCol()));
    UpdateScrollBars();
    InvalidateGrid();
    EditorFollowsCurrent();
    NotifyAccessibleReset();
}

void StringGrid::SetFixedRows(int count) {
    if (count < 0 || count >= rowCount_)
        throw GridError("Fixed row count must be less than row count");
    fixedRows_ = count;
    current_.Y = std::max(current_.Y, fixedRows_);
    anchor_.Y = std::max(anchor_.Y, fixedRows_);
    topLeft_.Y = std::max(topLeft_.Y, fixedRows_);
    topLeft_.Y = std::min(topLeft_.Y, std::max(fixedRows_, MaxTopRow()));
    UpdateScrollBars();
    InvalidateGrid();
    EditorFollowsCurrent();
    NotifyAccessibleReset();
}

int StringGrid::ColWidths(int col) const {
    // Out-of-range reads give the default width instead of throwing.
    return col >= 0 && col < colCount_ ? colWidths_[col] : defaultColWidth_;
}

void StringGrid::SetColWidths(int col, int width) {
    if (col < 0 || col >= colCount_)
        throw GridError("Grid index out of range");
    // Negative widths become 0. The scroll bars follow because the last column's first index
    // depends on the widths.
    width = std::max(width, 0);
    if (colWidths_[col] == width)
        return;
    colWidths_[col] = width;
    UpdateScrollBars();
    InvalidateGrid();
    UpdateEditorPlace();
}

int StringGrid::RowHeights(int row) const {
    return row >= 0 && row < rowCount_ ? rowHeights_[row] : defaultRowHeight_;
}

void StringGrid::SetRowHeights(int row, int height) {
    if (row < 0 || row >= rowCount_)
        throw GridError("Grid index out of range");
    height = std::max(height, 0);
    if (rowHeights_[row] == height)
        return;
    rowHeights_[row] = height;
    UpdateScrollBars();
    InvalidateGrid();
    UpdateEditorPlace();
}

void StringGrid::SetDefaultColWidth(int width) {
    defaultColWidth_ = std::max(width, 0);
    // Every column takes the new default, so individual widths set before are lost.
    colWidths_.assign(colCount_, defaultColWidth_);
    UpdateScrollBars();
    InvalidateGrid();
    UpdateEditorPlace();
}

void StringGrid::SetDefaultRowHeight(int height) {
    defaultRowHeight_ = std::max(height, 0);
    rowHeights_.assign(rowCount_, defaultRowHeight_);
    UpdateScrollBars();
    InvalidateGrid();
    UpdateEditorPlace();
}

void StringGrid::SetCol(int col) {
    if (col < 0 || col >= colCount_)
        throw GridError("Grid index out of range");
    // The selectCell handler may still refuse the move; MoveCurrent then leaves the current cell
    // alone.
    if (col != current_.X)
        MoveCurrent(col, current_.Y, true, false);
}

void StringGrid::SetRow(int row) {
    if (row < 0 || row >= rowCount_)
        throw GridError("Grid index out of range");
    if (row != current_.Y)
        MoveCurrent(current_.X, row, true, false);
}

bool StringGrid::ChooseCell(int col, int row) {
    // Only scrollable cells inside the grid, and only while the grid is enabled.
    if (!isEnabled() || col < fixedCols_ || row < fixedRows_ || col >= colCount_ ||
        row >= rowCount_)
        return false;
    if (col != current_.X || row != current_.Y) {
        MoveCurrent(col, row, true, true);
        if (col != current_.X || row != current_.Y)
            return false; // refused by the cell-selection event
    }
    // Like a click on it, choosing the current cell again is a choice too.
    emit click();
    return true;
}

// Normalizes anchor and current cell into a rectangle. For example, anchor (3,5) and current (1,2)
// give columns 1-3 and rows 2-5. Row select spans every scrollable column.
GridRect StringGrid::Selection() const {
    GridRect rect;
    rect.Left = std::min(anchor_.X, current_.X);
    rect.Right = std::max(anchor_.X, current_.X);
    rect.Top = std::min(anchor_.Y, current_.Y);
    rect.Bottom = std::max(anchor_.Y, current_.Y);
    if (options_.testFlag(goRowSelect)) {
        rect.Left = fixedCols_;
        rect.Right = colCount_ - 1;
    }
    return rect;
}

void StringGrid::SetSelection(const GridRect& rect) {
    if (rect.Left < 0 || rect.Top < 0 || rect.Right >= colCount_ || rect.Bottom >= rowCount_)
        throw GridError("Grid index out of range");
    anchor_ = {rect.Left, rect.Top};
    // The anchor stays at the top-left only with goRangeSelect on; otherwise MoveCurrent moves it
    // onto the current cell.
    MoveCurrent(rect.Right, rect.Bottom, false, false);
    InvalidateGrid();
}

bool StringGrid::SelectCell(int col, int row) {
    bool canSelect = true;
    // A handler refuses the cell by clearing canSelect, which starts out true.
    emit selectCell(col, row, &canSelect);
    return canSelect;
}

void StringGrid::MoveCurrent(int col, int row, bool moveAnchor, bool user) {
    if (!SelectCell(col, row))
        return;
    const bool cellChanged = col != current_.X || row != current_.Y;
    current_ = {col, row};
    // The anchor stays only when the selection is being extended with range select on.
    if (moveAnchor || !options_.testFlag(goRangeSelect))
        anchor_ = current_;
    // Scrolling, the editor and the accessibility notice react only to a real move. The repaint
    // happens always, because the anchor may have moved.
    if (cellChanged) {
        ScrollIntoView(col, row);
        EditorFollowsCurrent();
        if (QAccessible::isActive())
            NotifyGridCurrent(this, col, row);
    }
    InvalidateGrid();
    (void)user;
}

void StringGrid::ScrollIntoView(int col, int row) {
    // Fixed rows and columns are always on screen. In row select, columns are scrolled by Left and
    // Right instead.
    if (row >= fixedRows_)
        SetTopRow(RowAxis().FirstShowing(row));
    if (col >= fixedCols_ && !options_.testFlag(goRowSelect))
        SetLeftCol(ColAxis().FirstShowing(col));
}

int StringGrid::MaxTopRow() const {
    return RowAxis().MaxFirst();
}

int StringGrid::MaxLeftCol() const {
    return ColAxis().MaxFirst();
}

void StringGrid::SetTopRow(int row) {
    // The row is clamped between the first scrollable row and the largest top row that still shows
    // the last row.
    row = std::clamp(row, fixedRows_, std::max(fixedRows_, MaxTopRow()));
    if (row == topLeft_.Y)
        return;
    topLeft_.Y = row;
    UpdateScrollBars();
    InvalidateGrid();
    UpdateEditorPlace();
    // Called only when the top row really changed.
    TopLeftChanged();
}

void StringGrid::SetLeftCol(int col) {
    col = std::clamp(col, fixedCols_, std::max(fixedCols_, MaxLeftCol()));
    if (col == topLeft_.X)
        return;
    topLeft_.X = col;
    UpdateScrollBars();
    InvalidateGrid();
    UpdateEditorPlace();
    TopLeftChanged();
}

int StringGrid::VisibleRowCount() const {
    return RowAxis().VisibleCount();
}

int StringGrid::VisibleColCount() const {
    return ColAxis().VisibleCount();
}

void StringGrid::UpdateScrollBars() {
    // setValue makes the scroll area call scrollContentsBy. The flag stops that call from moving
    // topLeft_ back while the ranges are still being set.
    if (updatingScrollBars_)
        return;
    updatingScrollBars_ = true;
    QScrollBar* v = verticalScrollBar();
    // Values are scrolled positions past the fixed part. For example, with one fixed row and top
    // row 4 the value is 3.
    v->setRange(0, std::max(0, MaxTopRow() - fixedRows_));
    v->setPageStep(std::max(1, VisibleRowCount()));
    v->setValue(topLeft_.Y - fixedRows_);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, MaxLeftCol() - fixedCols_));
    h->setPageStep(std::max(1, VisibleColCount()));
    h->setValue(topLeft_.X - fixedCols_);
    updatingScrollBars_ = false;
}

// The pixel deltas are not used. Scroll values map back to first indices, and the grid repaints
// whole cells through SetTopRow and SetLeftCol.
void StringGrid::scrollContentsBy(int, int) {
    if (updatingScrollBars_)
        return;
    const int top = fixedRows_ + verticalScrollBar()->value();
    const int left = fixedCols_ + horizontalScrollBar()->value();
    if (top != topLeft_.Y)
        SetTopRow(top);
    if (left != topLeft_.X)
        SetLeftCol(left);
}

void StringGrid::SetOptions(TGridOptions options) {
    if (options == options_)
        return;
    options_ = options;
    // Editing needs editing on and row select off (see CanEditShow), so the editor goes when
    // either changes.
    if (options_.testFlag(goRowSelect) || !options_.testFlag(goEditing))
        HideEditor();
    // The line options change the line width and so the largest first indices.
    UpdateScrollBars();
    InvalidateGrid();
}

void StringGrid::SetColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    InvalidateGrid();
}

void StringGrid::SetFixedColor(const QColor& color) {
    if (color == fixedColor_)
        return;
    fixedColor_ = color;
    InvalidateGrid();
}

void StringGrid::SetDefaultDrawing(bool on) {
    defaultDrawing_ = on;
    InvalidateGrid();
}

void StringGrid::SetScrollBars(int style) {
    // Out-of-range styles are clamped. A shown bar appears only when there is something to scroll.
    scrollBars_ = std::clamp(style, int(ssNone), int(ssBoth));
    const bool horizontal = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
    const bool vertical = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

int StringGrid::LineWidthV() const {
    // Either vertical-line option reserves one pixel after every column, even where Paint draws no
    // line.
    return options_ & (goVertLine | goFixedVertLine) ? 1 : 0;
}

int StringGrid::LineWidthH() const {
    return options_ & (goHorzLine | goFixedHorzLine) ? 1 : 0;
}

GridAxis StringGrid::ColAxis() const {
    // Built on each call from the current sizes, counts, first indices and viewport size.
    return {colWidths_, colCount_, fixedCols_, topLeft_.X, LineWidthV(), viewport()->width()};
}

GridAxis StringGrid::RowAxis() const {
    return {rowHeights_, rowCount_, fixedRows_, topLeft_.Y, LineWidthH(), viewport()->height()};
}

int StringGrid::ColumnX(int col) const {
    return ColAxis().Start(col);
}

int StringGrid::RowY(int row) const {
    return RowAxis().Start(row);
}

QRect StringGrid::CellRect(int col, int row) const {
    const int x = ColumnX(col);
    const int y = RowY(row);
    // Cells that are not on screen give an empty rect. A partly shown last cell keeps its full
    // size.
    if (x < 0 || y < 0)
        return {};
    return QRect(x, y, colWidths_[col], rowHeights_[row]);
}

GridCoord StringGrid::MouseCoord(int x, int y) const {
    const GridCoord coord{ColAxis().IndexAt(x), RowAxis().IndexAt(y)};
    // A position outside either axis gives the default GridCoord.
    return coord.X < 0 || coord.Y < 0 ? GridCoord() : coord;
}

void StringGrid::MouseToCell(int x, int y, int& col, int& row) const {
    const GridCoord coord = MouseCoord(x, y);
    col = coord.X;
    row = coord.Y;
}

void StringGrid::Repaint() {
    // One deferred paint of the whole grid: a burst of rows added with a repaint after each
    // costs one paint at the next pass of the event loop, not one per row.
    viewport()->update();
}

// Nothing is queued for a hidden grid. The extra pixel takes in the line to the right of the cell
// and the line below it.
void StringGrid::InvalidateCell(int col, int row) {
    if (!isVisible())
        return;
    const QRect rect = CellRect(col, row);
    if (!rect.isEmpty())
        viewport()->update(rect.adjusted(0, 0, 1, 1));
}

void StringGrid::InvalidateRow(int row) {
    if (!isVisible())
        return;
    const int y = RowY(row);
    if (y >= 0)
        viewport()->update(QRect(0, y, viewport()->width(), rowHeights_[row] + 1));
}

void StringGrid::InvalidateCol(int col) {
    if (!isVisible())
        return;
    const int x = ColumnX(col);
    if (x >= 0)
        viewport()->update(QRect(x, 0, colWidths_[col] + 1, viewport()->height()));
}

void StringGrid::InvalidateGrid() {
    if (isVisible())
        viewport()->update();
}

QString StringGrid::DisplayText(int col, int row) {
    // The stored text as it is; derived grids can show something else.
    return Cells(col, row);
}

void StringGrid::MoveColumn(int fromIndex, int toIndex) {
    if (fromIndex < 0 || fromIndex >= colCount_ || toIndex < 0 || toIndex >= colCount_)
        throw GridError("Grid index out of range");
    if (fromIndex == toIndex)
        return;
    // The width moves with its column, and ColumnMoved moves the texts.
    const int width = colWidths_[fromIndex];
    colWidths_.erase(colWidths_.begin() + fromIndex);
    colWidths_.insert(colWidths_.begin() + toIndex, width);
    ColumnMoved(fromIndex, toIndex);
    // The edited cell's text went with its column.
    if (editor_ && editor_->isVisible()) {
        // Indices shift as in a list move. For example, moving column 2 to 5 brings an edited
        // column 4 to 3.
        int& col = editor_->cell_.X;
        if (col == fromIndex)
            col = toIndex;
        else if (fromIndex < col && col <= toIndex)
            --col;
        else if (toIndex <= col && col < fromIndex)
            ++col;
    }
    EditorFollowsCurrent();
    InvalidateGrid();
}

void StringGrid::ColumnMoved(int fromIndex, int toIndex) {
    for (auto& line : cells_) {
        // Short rows are padded so that the erase and insert indices exist.
        const int needed = std::max(fromIndex, toIndex) + 1;
        if (int(line.size()) < needed)
            line.resize(needed);
        const QString moving = line[fromIndex];
        line.erase(line.begin() + fromIndex);
        line.insert(line.begin() + toIndex, moving);
    }
    NotifyAccessibleReset();
    emit columnMoved(fromIndex, toIndex);
}

void StringGrid::SizeChanged(int, int) {}

void StringGrid::TopLeftChanged() {
    emit topLeftChanged();
}

void StringGrid::DrawCell(GridCanvas& canvas, int col, int row, const QRect& rect,
                          CellStates state) {
    // The text is drawn 2 pixels in; drawCell handlers run afterwards and can paint over it.
    if (defaultDrawing_)
        canvas.TextRect(rect, rect.left() + 2, rect.top() + 2, Cells(col, row), false);
    emit drawCell(&canvas, col, row, rect, state);
}

void StringGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setClipRegion(event->region());
    Paint(painter);
}

// Works out the shown columns and their x positions once, then walks the shown rows. Each row
// paints its cells, its horizontal line and the row-select focus frame. The vertical lines come
// last, over the full height.
void StringGrid::Paint(QPainter& painter) {
    const QRect area =
        painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect() : viewport()->rect();
    painter.fillRect(area, color_);
    const int lw = LineWidthV();
    const int lh = LineWidthH();
    const int width = viewport()->width();
    const int height = viewport()->height();
    const bool focused = hasFocus() || (editor_ && editor_->hasFocus());
    const GridRect selection = Selection();
    const QPalette& pal = palette();

    std::vector<std::pair<int, int>> cols; // (index, x)
    int x = 0;
    // Includes the column that starts inside the viewport and is cut off at its edge.
    for (int c = 0; c < colCount_ && x < width; ++c) {
        if (c >= fixedCols_ && c < topLeft_.X)
            continue;
        cols.emplace_back(c, x);
        x += colWidths_[c] + lw;
    }
    // Horizontal lines reach only as far as the shown columns.
    const int gridRight = x;
    int y = 0;
    GridCanvas canvas;
    canvas.Painter = &painter;
    for (int r = 0; r < rowCount_ && y < height; ++r) {
        if (r >= fixedRows_ && r < topLeft_.Y)
            continue;
        const int h = rowHeights_[r];
        // Rows outside the clipped area are skipped but still advance y.
        if (y + h + lh > area.top() && y <= area.bottom()) {
            for (const auto& [c, cx] : cols) {
                const QRect rect(cx, y, colWidths_[c], h);
                if (!rect.adjusted(0, 0, lw, lh).intersects(area))
                    continue;
                CellStates state;
                const bool fixed = c < fixedCols_ || r < fixedRows_;
                if (fixed)
                    state |= CellState::Fixed;
                else {
                    if (selection.Contains(c, r))
                        state |= CellState::Selected;
                    if (focused && c == current_.X && r == current_.Y)
                        state |= CellState::Focused;
                }
                // Reset for each cell because highlighted cells change the font color.
                canvas.Font = font_;
                canvas.BrushClear = false;
                // A focused selected cell keeps the plain color and gets the dotted frame, unless
                // row select or goDrawFocusSelected highlights it.
                if (fixed)
                    canvas.BrushColor = fixedColor_;
                else if (state.testFlag(CellState::Selected) &&
                         (!state.testFlag(CellState::Focused) ||
                          options_ & (goRowSelect | goDrawFocusSelected))) {
                    canvas.BrushColor = pal.color(QPalette::Active, QPalette::Highlight);
                    canvas.Font.SetColor(pal.color(QPalette::Active, QPalette::HighlightedText));
                } else
                    canvas.BrushColor = color_;
                if (defaultDrawing_)
                    canvas.FillRect(rect);
                DrawCell(canvas, c, r, rect, state);
                if (defaultDrawing_ && state.testFlag(CellState::Focused) &&
                    !options_.testFlag(goRowSelect)) {
                    painter.save();
                    painter.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
                    painter.drawRect(rect.adjusted(0, 0, -1, -1));
                    painter.restore();
                }
            }
            if (lh > 0) {
                const bool fixedRow = r < fixedRows_;
                if (fixedRow ? options_.testFlag(goFixedHorzLine) : options_.testFlag(goHorzLine))
                    painter.fillRect(QRect(0, y + h, gridRight, lh),
                                     fixedRow ? kFixedLineColor : kLineColor);
            }
            if (focused && r == current_.Y && r >= fixedRows_ && options_.testFlag(goRowSelect) &&
                !cols.empty()) {
                painter.save();
                painter.setPen(QPen(pal.color(QPalette::HighlightedText), 1, Qt::DotLine));
                int left = -1;
                for (const auto& [c, cx] : cols)
                    if (c >= fixedCols_) {
                        left = cx;
                        break;
                    }
                if (left >= 0)
                    painter.drawRect(
                        QRect(left, y, gridRight - lw - left, h).adjusted(0, 0, -1, -1));
                painter.restore();
            }
        }
        y += h + lh;
    }
    const int gridBottom = y;
    if (lw > 0) {
        int fixedHeight = 0;
        for (int r = 0; r < fixedRows_; ++r)
            fixedHeight += rowHeights_[r] + lh;
        for (const auto& [c, cx] : cols) {
            const int lineX = cx + colWidths_[c];
            if (c < fixedCols_) {
                if (options_.testFlag(goFixedVertLine))
                    painter.fillRect(QRect(lineX, 0, lw, gridBottom), kFixedLineColor);
            } else {
                // Over scrollable columns, the line in the fixed-row band takes the fixed color
                // and the line below takes the plain color.
                if (options_.testFlag(goFixedVertLine) && fixedHeight > 0)
                    painter.fillRect(QRect(lineX, 0, lw, fixedHeight), kFixedLineColor);
                if (options_.testFlag(goVertLine) && gridBottom > fixedHeight)
                    painter.fillRect(QRect(lineX, fixedHeight, lw, gridBottom - fixedHeight),
                                     kLineColor);
            }
        }
    }
}

void StringGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A larger viewport can lower the largest first indices, so the current ones are clamped
    // again.
    topLeft_.Y = std::clamp(topLeft_.Y, fixedRows_, std::max(fixedRows_, MaxTopRow()));
    topLeft_.X = std::clamp(topLeft_.X, fixedCols_, std::max(fixedCols_, MaxLeftCol()));
    UpdateScrollBars();
    UpdateEditorPlace();
}

QKeyEvent* StringGrid::GridTabKey(QEvent* event) const {
    if (event->type() != QEvent::KeyPress || !options_.testFlag(goTabs))
        return nullptr;
    auto* key = static_cast<QKeyEvent*>(event);
    // Backtab counts as well; keyPressEvent turns it into Shift+Tab.
    return key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ? key : nullptr;
}

bool StringGrid::event(QEvent* event) {
    // Tab reaches the grid here, before QWidget::event would use it to move the focus away.
    if (QKeyEvent* key = GridTabKey(event)) {
        keyPressEvent(key);
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    Qt::KeyboardModifiers shift = event->modifiers();
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        shift |= Qt::ShiftModifier;
    }
    const int before = key;
    // KeyDown sets key to 0 when it handled the key.
    KeyDown(key, shift);
    if (key == 0) {
        event->accept();
        return;
    }
    // Only a printable, unhandled key without Ctrl or Alt, while editing is on and row select is
    // off, is typed into the cell.
    if (key == before && !event->text().isEmpty() && event->text()[0].isPrint() &&
        options_.testFlag(goEditing) && !options_.testFlag(goRowSelect) &&
        !(shift & (Qt::ControlModifier | Qt::AltModifier))) {
        if (editor_ && editor_->isVisible()) {
            QCoreApplication::sendEvent(editor_, event);
            return;
        }
        // The first character typed replaces the cell's text.
        SetEditorMode(true);
        if (editor_ && editor_->isVisible()) {
            editor_->selectAll();
            QCoreApplication::sendEvent(editor_, event);
            return;
        }
    }
    // Unhandled keys go on to the parent.
    event->ignore();
}

void StringGrid::KeyDown(int& key, Qt::KeyboardModifiers& shift) {
    const bool ctrl = shift.testFlag(Qt::ControlModifier);
    const bool rowSelect = options_.testFlag(goRowSelect);
    int col = current_.X;
    int row = current_.Y;
    // PageUp and PageDown move by the whole scrolled rows shown, at least one.
    const int page = std::max(1, VisibleRowCount());
    const int firstCol = std::min(fixedCols_, colCount_ - 1);
    const int firstRow = std::min(fixedRows_, rowCount_ - 1);
    switch (key) {
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_PageUp:
        row -= page;
        break;
    case Qt::Key_PageDown:
        row += page;
        break;
    case Qt::Key_Left:
        if (rowSelect)
            SetLeftCol(topLeft_.X - 1);
        else
            --col;
        break;
    case Qt::Key_Right:
        if (rowSelect)
            SetLeftCol(topLeft_.X + 1);
        else
            ++col;
        break;
    case Qt::Key_Home:
        if (ctrl || rowSelect)
            row = firstRow;
        if (!rowSelect)
            col = firstCol;
        break;
    case Qt::Key_End:
        if (ctrl || rowSelect)
            row = rowCount_ - 1;
        if (!rowSelect)
            col = colCount_ - 1;
        break;
    // Tab wraps to the next row; Shift+Tab wraps to the previous row's last column. At the last
    // cell nothing moves, but the key is still taken.
    case Qt::Key_Tab:
        // With goTabs off the key stays unhandled.
        if (!options_.testFlag(goTabs))
            return;
        if (shift.testFlag(Qt::ShiftModifier)) {
            if (col > firstCol)
                --col;
            else if (row > firstRow) {
                --row;
                col = colCount_ - 1;
            }
        } else {
            if (col < colCount_ - 1)
                ++col;
            else if (row < rowCount_ - 1) {
                ++row;
                col = firstCol;
            }
        }
        break;
    case Qt::Key_F2:
        if (options_.testFlag(goEditing))
            SetEditorMode(true);
        key = 0;
        return;
    case Qt::Key_Menu: {
        // The menu opens at the center of the current cell, or at the viewport's corner when the
        // cell is off screen.
        QRect cell = CellRect(std::max(col, 0), std::max(row, 0));
        OpenPopupMenu(popupMenu_, cell.isEmpty() ? QPoint(0, 0) : cell.center());
        key = 0;
        return;
    }
    default:
        return;
    }
    row = std::clamp(row, firstRow, rowCount_ - 1);
    col = std::clamp(col, firstCol, colCount_ - 1);
    if (col != current_.X || row != current_.Y) {
        // Shift extends the selection, except for Tab.
        const bool extend = shift.testFlag(Qt::ShiftModifier) && key != Qt::Key_Tab &&
                            options_.testFlag(goRangeSelect);
        MoveCurrent(col, row, !extend, true);
        // A keyboard move counts as a click.
        emit click();
    }
    key = 0;
}

// A column's right edge can be dragged only inside the fixed-row band, so a grid without fixed
// rows never sizes. For example, column 0 of width 64 with 1-pixel lines has its edge at 64, so
// pointer positions 61 to 67 size it.
int StringGrid::SizingColumnAt(const QPoint& pos) const {
    int fixedHeight = 0;
    for (int r = 0; r < fixedRows_; ++r)
        fixedHeight += rowHeights_[r] + LineWidthH();
    if (pos.y() >= fixedHeight)
        return -1;
    const int lw = LineWidthV();
    int x = 0;
    for (int c = 0; c < colCount_ && x <= pos.x() + kSizingMargin; ++c) {
        if (c >= fixedCols_ && c < topLeft_.X)
            continue;
        x += colWidths_[c] + lw;
        if (std::abs(pos.x() - (x - lw)) <= kSizingMargin)
            return c;
    }
    return -1;
}

void StringGrid::mousePressEvent(QMouseEvent* event) {
    pressedOnCell_ = false;
    if (event->button() != Qt::LeftButton) {
        // The right button never moves the current cell: menus act on the row chosen last.
        event->accept();
        return;
    }
    // A click while a cell is edited moves the editor and leaves it the focus.
    const bool editing = editor_ && editor_->isVisible();
    // The grid takes the focus unless the editor already has it.
    if (!hasFocus() && !(editing && editor_->hasFocus()))
        setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    const GridCoord cell = MouseCoord(pos.x(), pos.y());
    // A column edge takes precedence over the cell under it.
    if (options_.testFlag(goColSizing)) {
        const int col = SizingColumnAt(pos);
        if (col >= 0) {
            mouseMode_ = MouseMode::ColSizing;
            mouseCol_ = col;
            mouseStartX_ = pos.x();
            mouseStartWidth_ = colWidths_[col];
            return;
        }
    }
    if (cell.X < 0)
        return;
    // Fixed cells never become current; a press on a scrollable column's header starts a column
    // move.
    if (cell.Y < fixedRows_ || cell.X < fixedCols_) {
        if (options_.testFlag(goColMoving) && cell.Y < fixedRows_ && cell.X >= fixedCols_) {
            mouseMode_ = MouseMode::ColMoving;
            mouseCol_ = cell.X;
        }
        return;
    }
    const bool wasCurrent = cell.X == current_.X && cell.Y == current_.Y;
    const bool extend =
        event->modifiers().testFlag(Qt::ShiftModifier) && options_.testFlag(goRangeSelect);
    MoveCurrent(cell.X, cell.Y, !extend, true);
    if (editor_ && editor_->isVisible() && !editor_->hasFocus())
        editor_->setFocus(Qt::MouseFocusReason);
    mouseMode_ = MouseMode::Selecting;
    pressedOnCell_ = true;
    // A press on the cell that was already current opens the editor.
    if (wasCurrent && options_.testFlag(goEditing) && !options_.testFlag(goRowSelect))
        SetEditorMode(true);
}

void StringGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    switch (mouseMode_) {
    case MouseMode::ColSizing:
        // The new width is the start width plus the drag distance, at least 1. For example, 64
        // wide at x 100 dragged to 80 gives 44.
        SetColWidths(mouseCol_, std::max(1, mouseStartWidth_ + pos.x() - mouseStartX_));
        return;
    case MouseMode::Selecting: {
        const GridCoord cell = MouseCoord(pos.x(), pos.y());
        if (cell.X >= fixedCols_ && cell.Y >= fixedRows_ &&
            (cell.X != current_.X || cell.Y != current_.Y))
            MoveCurrent(cell.X, cell.Y, !options_.testFlag(goRangeSelect), true);
        return;
    }
    case MouseMode::ColMoving:
        return;
    case MouseMode::None:
        if (options_.testFlag(goColSizing) && SizingColumnAt(pos) >= 0)
            viewport()->setCursor(Qt::SplitHCursor);
        else
            viewport()->unsetCursor();
        return;
    }
}

void StringGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        RightButtonReleased(pos);
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const MouseMode mode = mouseMode_;
    mouseMode_ = MouseMode::None;
    if (mode == MouseMode::ColMoving) {
        const GridCoord cell = MouseCoord(pos.x(), pos.y());
        // The column is dropped only onto another scrollable column.
        if (cell.X >= fixedCols_ && cell.X != mouseCol_)
            MoveColumn(mouseCol_, cell.X);
    } else if (mode == MouseMode::Selecting && pressedOnCell_) {
        emit click();
    }
    pressedOnCell_ = false;
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit dblClick();
    event->accept();
}

// Called before a popup opens, so a release that the menu takes does not leave a drag going.
void StringGrid::CancelMouseMode() {
    mouseMode_ = MouseMode::None;
    pressedOnCell_ = false;
}

bool StringGrid::RightButtonReleased(const QPoint& pos) {
    return OpenPopupMenu(popupMenu_, pos);
}

bool StringGrid::OpenPopupMenu(QMenu* menu, const QPoint& viewportPos) {
    if (!menu)
        return false;
    // A plain QMenu always opens. A TPopupMenu with AutoPopup off is refused; otherwise it learns
    // that this grid opened it.
    if (auto* own = qobject_cast<TPopupMenu*>(menu)) {
        if (!own->AutoPopup())
            return false;
        own->SetPopupComponent(this);
    }
    CancelMouseMode();
    menu->popup(viewport()->mapToGlobal(viewportPos));
    return true;
}

void StringGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Repaints so the focus frame appears.
    InvalidateGrid();
    FocusEntered();
}

void StringGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    InvalidateGrid();
    FocusLeft();
}

// The editor is part of the grid: the focus moving between them is no enter or exit.
void StringGrid::FocusEntered() {
    if (focusInside_)
        return;
    focusInside_ = true;
    DoEnter();
}

void StringGrid::FocusLeft() {
    const QWidget* now = QApplication::focusWidget();
    // No exit when the focus went to the grid or one of its children, the editor included. A null
    // focus widget counts as leaving.
    if (!focusInside_ || (now && (now == this || isAncestorOf(now))))
        return;
    focusInside_ = false;
    DoExit();
}

void StringGrid::DoEnter() {
    emit enter();
}

void StringGrid::DoExit() {
    emit exit();
}

void StringGrid::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        font_.TakeQFont(QWidget::font());
    QAbstractScrollArea::changeEvent(event);
}

InplaceEdit* StringGrid::CreateEditor() {
    return new InplaceEdit(this);
}

bool StringGrid::CanEditShow() {
    // Needs editing on, row select off, a scrollable current cell, and either editor mode or
    // goAlwaysShowEditor.
    return options_.testFlag(goEditing) && !options_.testFlag(goRowSelect) &&
           current_.X >= fixedCols_ && current_.Y >= fixedRows_ &&
           (editorMode_ || options_.testFlag(goAlwaysShowEditor));
}

void StringGrid::SetEditorMode(bool on) {
    if (on) {
        editorMode_ = true;
        ShowEditor();
        // Editor mode is dropped again when the editor could not show.
        if (!editor_ || !editor_->isVisible())
            editorMode_ = false;
    } else {
        HideEditor();
    }
}

void StringGrid::ShowEditor() {
    const bool was = editorMode_;
    // Set for the check only, and restored when the editor is refused.
    editorMode_ = true;
    if (!CanEditShow()) {
        editorMode_ = was;
        return;
    }
    // The editor is made on first use through the virtual CreateEditor.
    if (!editor_)
        editor_ = CreateEditor();
    editor_->UpdateContents();
    UpdateEditorPlace();
    editor_->show();
    editor_->setFocus();
}

void StringGrid::HideEditor() {
    editorMode_ = false;
    if (editor_ && editor_->isVisible()) {
        const bool hadFocus = editor_->hasFocus();
        editor_->hide();
        // The focus returns to the grid only if the editor had it, so focus elsewhere is not
        // taken.
        if (hadFocus)
            setFocus();
    }
}

void StringGrid::InvalidateEditor() {
    if (editor_ && editor_->isVisible())
        editor_->UpdateContents();
}

void StringGrid::EditorFollowsCurrent() {
    if (!editor_ || !editor_->isVisible())
        return;
    if (editor_->Cell() != current_) {
        const GridCoord left = editor_->Cell();
        // The left cell is checked only if it is still inside the grid after a resize.
        if (left.X >= 0 && left.Y >= 0 && left.X < colCount_ && left.Y < rowCount_)
            editor_->CellLeft();
        // The check may have hidden the editor, or its handlers moved on.
        if (!editor_->isVisible())
            return;
        if (!CanEditShow()) {
            HideEditor();
            return;
        }
        editor_->UpdateContents();
        // Selecting the whole text lets typing replace it.
        editor_->selectAll();
    }
    UpdateEditorPlace();
}

void StringGrid::LeaveEditedCell() {
    if (editor_ && editor_->isVisible())
        editor_->CellLeft();
}

void StringGrid::UpdateEditorPlace() {
    if (!editor_ || !editor_->isVisible())
        return;
    const QRect rect = CellRect(current_.X, current_.Y);
    if (rect.isEmpty())
        editor_->move(-rect.width() - 100, 0);
    else
        editor_->setGeometry(rect);
}

QString StringGrid::GetEditMask(int, int) {
    return {};
}

QString StringGrid::GetEditText(int col, int row) {
    return Cells(col, row);
}

void StringGrid::SetEditText(int col, int row, const QString& text) {
    // Also emitted when the stored text is unchanged.
    SetCells(col, row, text);
    emit setEditText(col, row, text);
}

void StringGrid::NotifyAccessibleReset() {
    if (QAccessible::isActive())
        NotifyGridReset(this);
}

} // namespace velna::datagrid
