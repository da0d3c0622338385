#pragma once

#include "datagrid/gridtypes.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <vector>

class QKeyEvent;

namespace velna::datagrid {

class StringGrid;

struct GridCoord {
    int X = -1; // column
    int Y = -1; // row
    bool operator==(const GridCoord&) const = default;
};

// The in-place editor the string grid places over its current cell. The grid reloads it
// through UpdateContents each time it shows it for a cell; descendants choose their looks
// there.
class InplaceEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit InplaceEdit(StringGrid* grid);
    StringGrid* Grid() const { return grid_; }
    virtual void UpdateContents();
    // The text the cell keeps of the editor's: without the mask's literals where the edit
    // mask says so.
    QString CellText() const;
    // The cell whose text the editor shows and every change of the user's goes to; the
    // grid's current cell whenever the editor is shown.
    GridCoord Cell() const { return cell_; }
    // The cell's text as it was when the editor loaded it.
    QString LoadedText() const { return loadedText_; }

protected:
    // The base loading for the current cell: its text, the grid's edit mask and maximum
    // length; the modified flag cleared. A text the mask cannot show as it is (longer than
    // the mask, or with characters the mask does not take) is edited without the mask, and
    // typing is limited to the mask's length, so that no cut reaches the cell.
    void LoadContents();
    // The editor's cell stops being the current cell (the grid moved it, or the texts moved
    // under it): a descendant checks what was typed there, before the editor is loaded for
    // the new current cell.
    virtual void CellLeft() {}
    // Whether the grid lets the user change the current cell at all; the editor is
    // read-only where it does not.
    bool Modifiable() const;
    // Whether the cell takes text typed into it, asked of every change that is not the
    // grid's own, whatever path it comes by; a descendant whose cell changes only by
    // choices of its own refuses it.
    virtual bool TakesTyping() const { return true; }
    // What the user may type up to: a change that would make the text longer keeps only
    // as much of what it inserts as fits. 0 is no limit. A longer text given to the editor
    // stays whole.
    void SetTypingLimit(int limit) { typingLimit_ = limit; }
    // Sets the modified flag; the edit gate puts it back as it was when it undoes a change.
    void SetModified(bool on) {
        modified_ = on;
        setModified(on);
    }
    // While one lives, changes of the editor's text are the grid's own doing (loading a
    // cell, a refused change undone), which the edit gate does not ask about.
    class OwnChange {
    public:
        explicit OwnChange(InplaceEdit* editor) : editor_(editor) { ++editor_->ownChange_; }
        ~OwnChange() { --editor_->ownChange_; }
        OwnChange(const OwnChange&) = delete;
        OwnChange& operator=(const OwnChange&) = delete;

    private:
        InplaceEdit* editor_;
    };
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class StringGrid;
    void TextChanged(const QString& text);

    StringGrid* grid_;
    GridCoord cell_;
    QString loadedText_;
    // Above 0 while the text changes as the grid's doing (a load, a refused change undone).
    int ownChange_ = 0;
    int typingLimit_ = 0;
    QString editMask_;
    // The text as it was before the change that TextChanged is told of.
    QString shown_;
    bool modified_ = false;
};

// One direction of the grid (columns across or rows down): the sizes, the fixed leading
// ones, the first scrolled one shown, the line width and the viewport's extent. Positions
// are viewport coordinates; the line after an item belongs to it.
struct GridAxis {
    const std::vector<int>& sizes;
    int count;
    int fixed;
    int first;
    int line;
    int extent;

    int FixedExtent() const;
    int Start(int index) const;        // -1 when not shown
    int IndexAt(int pos) const;        // -1 outside the items
    int MaxFirst() const;              // the first scrolled item that still fills the extent
    int VisibleCount() const;          // scrolled items wholly shown
    int FirstShowing(int index) const; // the first item to show so that Index is wholly shown
};

struct GridRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0; // inclusive cell indices
    bool Contains(int col, int row) const {
        return col >= Left && col <= Right && row >= Top && row <= Bottom;
    }
};

// Our string grid: texts addressed by column and row, fixed (title) rows and columns, a
// current cell and selection, per-column widths and per-row heights, and painting of the
// visible cells only. Texts live apart from the counts, so shrinking ColCount or RowCount
// and growing them again brings the old texts back, as callers that empty rows themselves
// expect.
class StringGrid : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(int ColCount READ ColCount WRITE SetColCount)
    Q_PROPERTY(int RowCount READ RowCount WRITE SetRowCount)
    Q_PROPERTY(int FixedCols READ FixedCols WRITE SetFixedCols)
    Q_PROPERTY(int FixedRows READ FixedRows WRITE SetFixedRows)
    Q_PROPERTY(int DefaultColWidth READ DefaultColWidth WRITE SetDefaultColWidth)
    Q_PROPERTY(int DefaultRowHeight READ DefaultRowHeight WRITE SetDefaultRowHeight)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(QColor FixedColor READ FixedColor WRITE SetFixedColor)
    Q_PROPERTY(bool DefaultDrawing READ DefaultDrawing WRITE SetDefaultDrawing)
    Q_PROPERTY(int ScrollBars READ ScrollBars WRITE SetScrollBars)
    Q_PROPERTY(int Options READ OptionsValue WRITE SetOptionsValue)

public:
    enum Option {
        goFixedVertLine = 0x1,
        goFixedHorzLine = 0x2,
        goVertLine = 0x4,
        goHorzLine = 0x8,
        goRangeSelect = 0x10,
        goDrawFocusSelected = 0x20,
        goRowSizing = 0x40,
        goColSizing = 0x80,
        goRowMoving = 0x100,
        goColMoving = 0x200,
        goEditing = 0x400,
        goTabs = 0x800,
        goRowSelect = 0x1000,
        goAlwaysShowEditor = 0x2000,
        goThumbTracking = 0x4000,
    };
    Q_DECLARE_FLAGS(TGridOptions, Option)

    enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

    explicit StringGrid(QWidget* parent = nullptr);
    ~StringGrid() override;

    // The most columns or rows a grid has; beyond it an index is a caller's fault, not a
    // grid anybody could show.
    static constexpr int kMaxCount = 1'000'000;

    // Cell texts. Reading outside the stored texts gives an empty text; a negative index
    // raises GridError.
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    QStringList Rows(int row) const; // ColCount texts
    void SetRows(int row, const QStringList& texts);
    QStringList Cols(int col) const; // RowCount texts
    void SetCols(int col, const QStringList& texts);

    int ColCount() const { return colCount_; }
    void SetColCount(int count);
    int RowCount() const { return rowCount_; }
    void SetRowCount(int count);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int count);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int count);

    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    int RowHeights(int row) const;
    void SetRowHeights(int row, int height);
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int width); // resets every column's width
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int height); // resets every row's height

    // The current cell. Code may set any cell inside the counts, fixed ones included (a
    // window parks Row on its title row so that no data row is current); an index outside
    // raises GridError. Code moves fire no click; user moves do.
    int Col() const { return current_.X; }
    void SetCol(int col);
    int Row() const { return current_.Y; }
    void SetRow(int row);
    GridRect Selection() const;
    void SetSelection(const GridRect& rect);
    // Makes a data cell current as the user does with a click (the cell-selection event may
    // refuse it), firing the click, also when the cell was current already. Assistive
    // technology chooses rows and cells through here. False when the grid is disabled, the
    // cell is fixed or outside, or it was refused.
    bool ChooseCell(int col, int row);

    int TopRow() const { return topLeft_.Y; }
    void SetTopRow(int row);
    int LeftCol() const { return topLeft_.X; }
    void SetLeftCol(int col);
    int VisibleRowCount() const; // non-fixed rows wholly shown
    int VisibleColCount() const;

    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions options);
    int OptionsValue() const { return int(options_); }
    void SetOptionsValue(int value) { SetOptions(TGridOptions(value)); }

    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(const QColor& color);
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font) { font_.Assign(font); }
    bool DefaultDrawing() const { return defaultDrawing_; }
    void SetDefaultDrawing(bool on);
    int ScrollBars() const { return scrollBars_; }
    void SetScrollBars(int style);

    // The control's own popup menu, opened by a right-button release that nothing else
    // claims and by the keyboard's menu key.
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }

    // Viewport coordinates; (-1, -1) parts outside the cells.
    GridCoord MouseCoord(int x, int y) const;
    void MouseToCell(int x, int y, int& col, int& row) const;
    // The cell's rectangle in viewport coordinates without its grid lines; empty when the
    // cell is not shown.
    QRect CellRect(int col, int row) const;

    void Repaint();
    void InvalidateCell(int col, int row);
    void InvalidateRow(int row);
    void InvalidateCol(int col);
    void InvalidateGrid();

    // The text a user sees in a cell (descendants show titles and formats); screen readers
    // get the same.
    virtual QString DisplayText(int col, int row);

    // Moves a column's texts and width, as a user's drag with goColMoving does.
    void MoveColumn(int fromIndex, int toIndex);

    // In-place editor.
    bool EditorMode() const { return editorMode_; }
    void SetEditorMode(bool on);
    void ShowEditor();
    void HideEditor();
    void InvalidateEditor();
    InplaceEdit* Editor() const { return editor_; }
    virtual QString GetEditMask(int col, int row);
    virtual QString GetEditText(int col, int row);
    virtual void SetEditText(int col, int row, const QString& text);
    virtual int GetEditLimit() { return 0; }
    // Asked before every change the user makes to the current cell; may prepare the change
    // (a data-aware grid puts its record into edit mode), so it is asked only for a change
    // that is about to happen.
    virtual bool CanEditModify() { return true; }
    // Whether the current cell could be changed at all, asked without preparing anything:
    // the editor is read-only where it could not.
    virtual bool EditModifiable() const { return true; }

    // The Tab or Backtab press that moves the grid's current cell (goTabs), else null; it
    // never moves the focus to another control.
    QKeyEvent* GridTabKey(QEvent* event) const;

    // Asks the cell-selection event whether a cell may become current.
    bool SelectCell(int col, int row);

signals:
    void click();
    void dblClick();
    void drawCell(velna::datagrid::GridCanvas* canvas, int col, int row, const QRect& rect,
                  velna::datagrid::CellStates state);
    void selectCell(int col, int row, bool* canSelect);
    void topLeftChanged();
    void columnMoved(int fromIndex, int toIndex);
    void setEditText(int col, int row, const QString& text);
    void enter();
    void exit();

protected:
    // Paints one cell; the canvas carries the grid's font and the fill colour, already
    // applied when DefaultDrawing is on. The base writes the text 2 pixels in and then
    // fires drawCell.
    virtual void DrawCell(GridCanvas& canvas, int col, int row, const QRect& rect,
                          CellStates state);
    virtual void Paint(QPainter& painter);
    virtual void SizeChanged(int oldColCount, int oldRowCount);
    virtual void TopLeftChanged();
    virtual void ColumnMoved(int fromIndex, int toIndex);
    virtual void KeyDown(int& key, Qt::KeyboardModifiers& shift);
    virtual void DoEnter();
    virtual void DoExit();
    virtual InplaceEdit* CreateEditor();
    virtual bool CanEditShow();
    // A right-button release at Pos (viewport coordinates); true when a menu was opened.
    virtual bool RightButtonReleased(const QPoint& pos);
    bool OpenPopupMenu(QMenu* menu, const QPoint& viewportPos);
    // Ends a column drag or sizing in progress (the system's cancel of mouse modes).
    void CancelMouseMode();
    // The texts are about to move under the editor (rows inserted or deleted): the edited
    // cell is checked where it is first.
    void LeaveEditedCell();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class InplaceEdit;
    void FocusEntered();
    void FocusLeft();

    enum class MouseMode { None, Selecting, ColSizing, ColMoving };

    void ChangeSize(int newColCount, int newRowCount);
    void MoveCurrent(int col, int row, bool moveAnchor, bool user);
    void ScrollIntoView(int col, int row);
    void UpdateScrollBars();
    int MaxTopRow() const;
    int MaxLeftCol() const;
    int LineWidthV() const;
    int LineWidthH() const;
    GridAxis ColAxis() const;
    GridAxis RowAxis() const;
    int ColumnX(int col) const; // left edge in viewport coordinates, or -1 when hidden
    int RowY(int row) const;
    int SizingColumnAt(const QPoint& pos) const;
    void CheckIndex(int col, int row) const;
    void UpdateEditorPlace();
    // The one place where the shown editor follows the current cell: when its cell is no
    // longer the current one, that cell is checked (where it still is in the grid) and the
    // editor is loaded for the current cell, with its text selected.
    void EditorFollowsCurrent();
    void NotifyAccessibleReset();

    std::vector<std::vector<QString>> cells_; // [row][col]
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
    int colCount_ = 5;
    int rowCount_ = 5;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    GridCoord current_{1, 1};
    GridCoord anchor_{1, 1};
    GridCoord topLeft_{1, 1};
    TGridOptions options_;
    QColor color_;
    QColor fixedColor_;
    TFont font_;
    bool defaultDrawing_ = true;
    int scrollBars_ = ssBoth;
    QPointer<QMenu> popupMenu_;
    bool editorMode_ = false;
    InplaceEdit* editor_ = nullptr;
    MouseMode mouseMode_ = MouseMode::None;
    int mouseCol_ = -1;
    int mouseStartX_ = 0;
    int mouseStartWidth_ = 0;
    bool pressedOnCell_ = false;
    bool updatingScrollBars_ = false;
    bool scrollBarsQueued_ = false;
    bool focusInside_ = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(StringGrid::TGridOptions)

} // namespace velna::datagrid
