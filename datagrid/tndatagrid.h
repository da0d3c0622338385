#pragma once

#include "datagrid/columns.h"
#include "datagrid/stringgrid.h"

#include <QImage>
#include <memory>

namespace velna::datagrid {

enum class TDataGridOption { dgoAppendRow = 0x1, dgoInsertRow = 0x2, dgoDeleteRow = 0x4 };
Q_DECLARE_FLAGS(TDataGridOptions, TDataGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDataGridOptions)

// The string grid with a collection of column definitions: every cell is drawn with its
// column's alignment, font, colour and display format, the fixed rows with the column
// titles, over an optional tiled background image. The column count and the number of
// definitions follow each other in both directions. A right-button release over a column
// with a popup menu opens that menu (and only that one) without moving the current row.
class TNDataGrid : public StringGrid {
    Q_OBJECT
    Q_PROPERTY(int RowCountMin READ RowCountMin WRITE SetRowCountMin)
    Q_PROPERTY(int SelectedIndex READ SelectedIndex WRITE SetSelectedIndex)
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
    Q_PROPERTY(int DataGridOptions READ DataGridOptionsValue WRITE SetDataGridOptionsValue)

public:
    explicit TNDataGrid(QWidget* parent = nullptr);
    ~TNDataGrid() override;

    TDataGridColumns& Columns() { return *columns_; }
    const TDataGridColumns& Columns() const { return *columns_; }
    void SetColumns(const TDataGridColumns& value) { columns_->ReplaceWith(value); }

    const QImage& BGImage() const { return bgImage_; }
    void SetBGImage(const QImage& image);
    bool HasBGImage() const { return bgImage_.width() > 0 && bgImage_.height() > 0; }

    int RowCountMin() const { return rowCountMin_; }
    void SetRowCountMin(int value);

    TDataGridOptions DataGridOptions() const { return dataGridOptions_; }
    void SetDataGridOptions(TDataGridOptions options) { dataGridOptions_ = options; }
    int DataGridOptionsValue() const { return int(dataGridOptions_); }
    void SetDataGridOptionsValue(int value) { dataGridOptions_ = TDataGridOptions(value); }

    // While not 0, the column count and the column collection do not follow each other.
    int SyncLock() const { return syncLock_; }
    void RaiseSyncLock() { ++syncLock_; }
    void LowerSyncLock() { --syncLock_; }
    void SetSyncLock(int value) { syncLock_ = value; }

    void SetIntValue(int col, int row, int value);
    int GetIntValue(int col, int row) const;
    void SetNumValue(int col, int row, double value);
    double GetNumValue(int col, int row) const;

    void AppendRow();
    void InsertRow(int row);
    void DeleteRow(int row);
    bool CheckDataGridKey(int key, Qt::KeyboardModifiers shift) const;

    // Makes the grid follow the collection's count (the columns call it).
    void SetColumnCount(int count);

    int SelectedIndex() const { return Col(); }
    void SetSelectedIndex(int col) { SetCol(col); }
    QString Version() const { return QStringLiteral("2.0"); }
    void SetVersion(const QString&) {}

    QString GetEditMask(int col, int row) override;
    // A read-only column's cells take no change, by whatever path it comes.
    bool CanEditModify() override { return EditModifiable(); }
    bool EditModifiable() const override;
    // Whether the editor takes a typed character into the cell; a refused one beeps. The
    // grids of this library take every character.
    virtual bool CanEditAcceptKey(QChar) { return true; }
    QString DisplayText(int col, int row) override;
    void EditButtonClick();

    // The column's alignment, font colour and display format, as DrawCell applies them.
    static void WriteCellText(GridCanvas& canvas, const QRect& rect, int dx, int dy,
                              const QString& text, TAlignment alignment, bool transparent);

signals:
    void editButtonClick();
    void getEditMask(int col, int row, QString* mask);
    void beforeInsert();
    void beforeDelete();
    void userChanged(QObject* sender);

protected:
    void DrawCell(GridCanvas& canvas, int col, int row, const QRect& rect,
                  CellStates state) override;
    void DrawBackground(GridCanvas& canvas, const QRect& rect, CellStates state);
    void Paint(QPainter& painter) override;
    void SizeChanged(int oldColCount, int oldRowCount) override;
    void TopLeftChanged() override;
    void ColumnMoved(int fromIndex, int toIndex) override;
    void KeyDown(int& key, Qt::KeyboardModifiers& shift) override;
    void DoEnter() override;
    void DoExit() override;
    bool RightButtonReleased(const QPoint& pos) override;
    InplaceEdit* CreateEditor() override;
    virtual void RowCountMinChanged() {}
    // A row key changed the rows: Row was inserted (the rows from it moved down), deleted
    // (the rows after it moved up) or emptied in place.
    enum class RowChange { Inserted, Deleted, Emptied };
    virtual void RowsChanged(int /*row*/, RowChange /*change*/) {}
    // ColCount followed the collection, at once or once the lock was down: a data-aware grid
    // shows its field again.
    virtual void ColumnCountChanged() {}
    // With the lock down again, the side that did not follow a count changed while it was
    // held (a data-aware grid's edit mode) follows now.
    void FollowPendingColumnCount();

public:
    // The factory of column collections for this grid; LoadFromStream uses it too.
    virtual std::unique_ptr<TDataGridColumns> CreateColumns();

private:
    // The editor hands row keys to KeyDown.
    friend class TDataGridInplaceEdit;
    QString CellText(int col, int row);
    // The definitions follow ColCount: the last ones go, default ones come at the end.
    void FollowColCount();

    std::unique_ptr<TDataGridColumns> columns_;
    int rowCountMin_ = 0;
    TDataGridOptions dataGridOptions_;
    int syncLock_ = 0;
    // The side still to follow a count that changed while the lock was held.
    enum class Follower { None, Grid, Columns };
    Follower follower_ = Follower::None;
    QImage bgImage_;
    QImage bgInverted_;
};

} // namespace velna::datagrid

// Window layouts promote their grids to this class by its plain name.
using velna::datagrid::TNDataGrid;
