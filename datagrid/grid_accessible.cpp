/*
 * Gives each StringGrid an accessibility tree shaped like a Qt table. GridTableAccessible is made
 * for a grid by the factory that InstallGridAccessibility registers once. It lists every grid cell
 * as a child, and through QAccessibleTableInterface it shows the data cells, with title rows and
 * fixed columns as headers. Cell interfaces are made on demand by CellAt, registered with
 * QAccessible, and cached by row and column until their rows are removed or the table is reset.
 * The Notify functions feed grid changes in: row-count and cell changes are gathered in one
 * Pending record and sent by a single queued Flush per event-loop pass. NotifyGridCurrent flushes
 * first, so that its selection and focus events come after the changes they follow.
 */
#include "datagrid/grid_accessible.h"

#include "datagrid/stringgrid.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <algorithm>
#include <climits>
#include <map>
#include <vector>

namespace velna::datagrid {

namespace {

class GridTableAccessible;

// The column of the cell that stands for the current cell: a grid that selects whole rows
// shows no current column, so to accessibility its current row reads from its first data
// cell, the one that names the row.
int CurrentColumn(const StringGrid& grid) {
    return grid.Options().testFlag(StringGrid::goRowSelect) ? grid.FixedCols() : grid.Col();
}

// One grid cell at fixed grid coordinates, title cells included. The QPointer makes the cell
// invalid once the grid is destroyed, and isValid also fails when the grid shrinks below the
// cell's row or column.
class GridCellAccessible : public QAccessibleInterface,
                           public QAccessibleTableCellInterface,
                           public QAccessibleActionInterface {
public:
    GridCellAccessible(GridTableAccessible* table, StringGrid* grid, int row, int col)
        : table_(table), grid_(grid), row_(row), col_(col) {}

    bool isValid() const override {
        return grid_ && row_ < grid_->RowCount() && col_ < grid_->ColCount();
    }
    // Cells are no QObjects; they are known to QAccessible only by the id CellAt registers them
    // under.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        // DisplayText and CellRect take the column first, unlike this class's own row-first order.
        return grid_->DisplayText(col_, row_);
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect cell = grid_->CellRect(col_, row_);
        if (cell.isEmpty())
            return {};
        // CellRect is in viewport coordinates, and accessibility wants screen coordinates. A cell
        // with an empty CellRect gets an empty rect here and is marked invisible by state().
        return QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }

    QAccessible::Role role() const override {
        // Title rows are tested first, so a corner cell that is in both a title row and a fixed
        // column is a ColumnHeader.
        if (grid_ && row_ < grid_->FixedRows())
            return QAccessible::ColumnHeader;
        if (grid_ && col_ < grid_->FixedCols())
            return QAccessible::RowHeader;
        return QAccessible::Cell;
    }
    bool IsHeader() const { return role() != QAccessible::Cell; }

    QAccessible::State state() const override {
        QAccessible::State st;
        if (!isValid())
            return st;
        st.selectable = true;
        st.focusable = true;
        if (grid_->CellRect(col_, row_).isEmpty())
            st.invisible = true;
        if (isSelected())
            st.selected = true;
        // Only the cell CurrentColumn names on the current row is focused, and only while the grid
        // itself has focus.
        if (CurrentColumn(*grid_) == col_ && grid_->Row() == row_ && grid_->hasFocus())
            st.focused = true;
        return st;
    }

    // Title cells are the table's headers, as a Qt table's header sections are: no cells of
    // the table, so that its rows and columns count the data only.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface)
            return IsHeader() ? nullptr : static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Pressing a data cell chooses it as a click does (its row, in a row-selecting grid);
    // giving it the focus also focuses the grid.
    QStringList actionNames() const override {
        // Header cells offer no actions, so doAction ignores every name on them.
        if (!isValid() || row_ < grid_->FixedRows() || col_ < grid_->FixedCols())
            return {};
        return {pressAction(), setFocusAction()};
    }
    void doAction(const QString& name) override {
        if (!actionNames().contains(name))
            return;
        if (name == setFocusAction())
            grid_->setFocus(Qt::OtherFocusReason);
        // The focus is set before the cell is chosen; both actions end in ChooseCell.
        grid_->ChooseCell(col_, row_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // Indices count data cells only: with one fixed column, grid column 3 is table column 2. A
    // header cell gets a negative index.
    int columnIndex() const override { return grid_ ? col_ - grid_->FixedCols() : -1; }
    int rowIndex() const override { return grid_ ? row_ - grid_->FixedRows() : -1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    bool isSelected() const override {
        if (!isValid() || row_ < grid_->FixedRows() || col_ < grid_->FixedCols())
            return false;
        return grid_->Selection().Contains(col_, row_);
    }
    QAccessibleInterface* table() const override;

private:
    // The table that made this cell; the table deletes its registered cells in ClearCells and in
    // its destructor.
    GridTableAccessible* table_;
    QPointer<StringGrid> grid_;
    int row_;
    int col_;
};

class GridTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridTableAccessible(StringGrid* grid)
        : QAccessibleWidget(grid, QAccessible::Table), grid_(grid) {}
    ~GridTableAccessible() override { ClearCells(); }

    StringGrid* Grid() const { return grid_; }

    // Deletes every cached cell, so any cell pointer handed out before this call must not be used
    // after it.
    void ClearCells() {
        for (const auto& [key, id] : cells_)
            QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    // Grid coordinates; the title rows and fixed columns included.
    QAccessibleInterface* CellAt(int row, int col) const {
        if (!grid_ || row < 0 || col < 0 || row >= grid_->RowCount() || col >= grid_->ColCount())
            return nullptr;
        const auto key = std::make_pair(row, col);
        auto found = cells_.find(key);
        if (found != cells_.end())
            return QAccessible::accessibleInterface(found->second);
        auto* cell =
            new GridCellAccessible(const_cast<GridTableAccessible*>(this), grid_, row, col);
        cells_[key] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }

    // QAccessibleInterface: every cell is a child, title cells first, row by row, as a Qt
    // table lists its header sections before its cells.
    int childCount() const override { return grid_ ? grid_->RowCount() * grid_->ColCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (!grid_ || index < 0 || index >= childCount())
            return nullptr;
        // Children are numbered row by row: with 4 columns, index 9 is grid row 2, column 1.
        return CellAt(index / grid_->ColCount(), index % grid_->ColCount());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!grid_ || !child)
            return -1;
        // Only cells already made by CellAt are searched, one by one.
        for (const auto& [key, id] : cells_)
            if (QAccessible::accessibleInterface(id) == child)
                return key.first * grid_->ColCount() + key.second;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!grid_)
            return nullptr;
        const QPoint local = grid_->viewport()->mapFromGlobal(QPoint(x, y));
        const GridCoord cell = grid_->MouseCoord(local.x(), local.y());
        // MouseCoord gives a negative X for a point outside every cell.
        return cell.X < 0 ? nullptr : CellAt(cell.Y, cell.X);
    }
    QAccessibleInterface* focusChild() const override {
        if (!grid_ || !grid_->hasFocus())
            return nullptr;
        return CellAt(grid_->Row(), CurrentColumn(*grid_));
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // QAccessibleTableInterface. Rows and columns are numbered as a Qt table numbers them:
    // the title rows are the column headers and the fixed columns the row headers, so that
    // row 0 is the first data row and a screen reader names the row a user counts.
    int HeaderRows() const { return grid_ ? grid_->FixedRows() : 0; }
    int HeaderCols() const { return grid_ ? grid_->FixedCols() : 0; }
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0)
            return nullptr;
        // For example, with one title row and one fixed column, table cell (0, 0) is grid cell (1,
        // 1).
        return CellAt(row + HeaderRows(), column + HeaderCols());
    }
    int columnCount() const override { return grid_ ? grid_->ColCount() - HeaderCols() : 0; }
    int rowCount() const override { return grid_ ? grid_->RowCount() - HeaderRows() : 0; }
    QString columnDescription(int column) const override {
        if (!grid_ || HeaderRows() == 0 || column < 0 || column >= columnCount())
            return {};
        // The description comes from title row 0 only, even when there are several title rows;
        // rowDescription likewise reads column 0 only.
        return grid_->DisplayText(column + HeaderCols(), 0);
    }
    QString rowDescription(int row) const override {
        if (!grid_ || HeaderCols() == 0 || row < 0 || row >= rowCount())
            return {};
        return grid_->DisplayText(0, row + HeaderRows());
    }
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> list;
        if (!grid_)
            return list;
        const GridRect sel = grid_->Selection();
        // The selection is clipped to data cells, and an interface is made for every selected
        // cell.
        for (int r = std::max(sel.Top, grid_->FixedRows()); r <= sel.Bottom; ++r)
            for (int c = std::max(sel.Left, grid_->FixedCols()); c <= sel.Right; ++c)
                list.append(CellAt(r, c));
        return list;
    }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    QList<int> selectedColumns() const override {
        QList<int> list;
        if (!grid_)
            return list;
        const GridRect sel = grid_->Selection();
        // A column counts as selected only when the selection runs from the first data row or
        // above to the last row. For example, with one title row, one fixed column and 10 rows, a
        // selection over rows 1 to 9 and grid columns 2 to 3 gives table columns 1 and 2.
        if (sel.Top <= grid_->FixedRows() && sel.Bottom == grid_->RowCount() - 1)
            for (int c = std::max(sel.Left, grid_->FixedCols()); c <= sel.Right; ++c)
                list.append(c - HeaderCols());
        return list;
    }
    QList<int> selectedRows() const override {
        QList<int> list;
        if (!grid_)
            return list;
        const GridRect sel = grid_->Selection();
        if (sel.Left <= grid_->FixedCols() && sel.Right == grid_->ColCount() - 1)
            for (int r = std::max(sel.Top, grid_->FixedRows()); r <= sel.Bottom; ++r)
                list.append(r - HeaderRows());
        return list;
    }
    bool isColumnSelected(int column) const override { return selectedColumns().contains(column); }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    // A row or column chosen through accessibility is chosen as the user chooses it.
    bool selectRow(int row) override {
        // Selecting a row keeps the current column (the first data column at least) and chooses
        // that row; selectColumn keeps the current row in the same way.
        return grid_ && row >= 0 &&
               grid_->ChooseCell(std::max(grid_->Col(), grid_->FixedCols()), row + HeaderRows());
    }
    bool selectColumn(int column) override {
        return grid_ && column >= 0 &&
               grid_->ChooseCell(column + HeaderCols(), std::max(grid_->Row(), grid_->FixedRows()));
    }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    QAccessibleInterface* table() const { return const_cast<GridTableAccessible*>(this); }
    // Rows come and go at the end of the grid and cells are keyed by row and column, so the
    // cells that stay keep their interfaces; only those of removed rows go.
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        // Qt hands each table model event sent for the grid to this method, including those that
        // Flush and NotifyGridReset send.
        switch (event->modelChangeType()) {
        case QAccessibleTableModelChangeEvent::RowsInserted:
        case QAccessibleTableModelChangeEvent::DataChanged:
            return;
        case QAccessibleTableModelChangeEvent::RowsRemoved:
            ClearRowsFrom(event->firstRow() + HeaderRows());
            return;
        default:
            // Any other change, such as a reset, drops every cached cell.
            ClearCells();
        }
    }

    void RowCountChanged(int oldRowCount) {
        // Only the first change in a pass records the row count, so Flush compares against the
        // count at the start of the pass.
        if (!pending_.queued)
            Queue(oldRowCount);
    }
    void CellChanged(int col, int row) {
        if (!grid_)
            return;
        if (!pending_.queued)
            Queue(grid_->RowCount());
        // A row that is new in this pass is announced with its texts as it is.
        if (row >= std::min(pending_.rowsBefore, grid_->RowCount()))
            return;
        pending_.changed.Left = std::min(pending_.changed.Left, col);
        pending_.changed.Right = std::max(pending_.changed.Right, col);
        pending_.changed.Top = std::min(pending_.changed.Top, row);
        pending_.changed.Bottom = std::max(pending_.changed.Bottom, row);
        if (pending_.cells.size() < MaxCellAnnouncements)
            pending_.cells.emplace_back(row, col);
        else
            pending_.cellsDropped = true;
    }
    void Reset() {
        pending_ = Pending{};
        ClearCells();
    }
    void Flush();

private:
    // Beyond this many cells in one pass only the range of changed rows is announced.
    static constexpr std::size_t MaxCellAnnouncements = 64;

    // changed starts as an empty range, so that the first CellChanged's min and max replace it. If
    // nothing changes, its Top stays INT_MAX and Flush sends no data event.
    struct Pending {
        bool queued = false;
        int rowsBefore = 0;
        GridRect changed{INT_MAX, INT_MAX, -1, -1};
        std::vector<std::pair<int, int>> cells; // row, col
        bool cellsDropped = false;
    };

    void Queue(int rowsBefore) {
        pending_.queued = true;
        pending_.rowsBefore = rowsBefore;
        // The grid is the call's context, so Qt drops the queued call if the grid is destroyed
        // first. The lambda looks the table up again when it runs instead of holding this.
        QMetaObject::invokeMethod(
            grid_.data(),
            [grid = grid_] {
                if (auto* table = dynamic_cast<GridTableAccessible*>(
                        QAccessible::queryAccessibleInterface(grid.data())))
                    table->Flush();
            },
            Qt::QueuedConnection);
    }
    void ClearRowsFrom(int row) {
        for (auto it = cells_.begin(); it != cells_.end();) {
            // Removes every cached cell in the given row or below, deleting each one's
            // registration as it goes.
            if (it->first.first >= row) {
                QAccessible::deleteAccessibleInterface(it->second);
                it = cells_.erase(it);
            } else {
                ++it;
            }
        }
    }

    QPointer<StringGrid> grid_;
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
    Pending pending_;
};

void GridTableAccessible::Flush() {
    if (!pending_.queued || !grid_)
        return;
    // The pass is taken out and reset before any event is sent, so a change made while the events
    // are delivered starts a new pass.
    const Pending done = std::move(pending_);
    pending_ = Pending{};
    // The events number rows and columns as the table does (grid index less the headers);
    // a change of title cells alone is announced on those cells only.
    const int headerRows = HeaderRows();
    const int headerCols = HeaderCols();
    const int rows = grid_->RowCount();
    const int lastCol = grid_->ColCount() - 1;
    if (rows != done.rowsBefore) {
        const bool inserted = rows > done.rowsBefore;
        QAccessibleTableModelChangeEvent event(
            grid_.data(), inserted ? QAccessibleTableModelChangeEvent::RowsInserted
                                   : QAccessibleTableModelChangeEvent::RowsRemoved);
        // For example, going from 5 rows to 8 with one title row announces table rows 4 to 6 as
        // inserted.
        event.setFirstRow(std::max(std::min(rows, done.rowsBefore) - headerRows, 0));
        event.setLastRow(std::max(rows, done.rowsBefore) - 1 - headerRows);
        event.setFirstColumn(0);
        event.setLastColumn(lastCol - headerCols);
        QAccessible::updateAccessibility(&event);
    }
    const int firstRow = std::max(done.changed.Top, headerRows);
    const int lastRow = std::min(done.changed.Bottom, rows - 1);
    const int firstCol = std::max(done.changed.Left, headerCols);
    const int lastChangedCol = std::min(done.changed.Right, lastCol);
    // This returns when nothing changed, or when every changed row is gone.
    if (done.changed.Top > lastRow)
        return;
    if (firstRow <= lastRow && firstCol <= lastChangedCol) {
        QAccessibleTableModelChangeEvent event(grid_.data(),
                                               QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(firstRow - headerRows);
        event.setLastRow(lastRow - headerRows);
        event.setFirstColumn(firstCol - headerCols);
        event.setLastColumn(lastChangedCol - headerCols);
        QAccessible::updateAccessibility(&event);
    }
    // Past MaxCellAnnouncements, only the range event above has been sent.
    if (done.cellsDropped)
        return;
    for (const auto& [row, col] : done.cells) {
        // CellAt gives null for a cell whose row or column is no longer in the grid.
        QAccessibleInterface* cell = CellAt(row, col);
        if (!cell)
            continue;
        // A cell's name is its text: clients that watch names and those that watch values
        // both hear of it.
        QAccessibleValueChangeEvent value(cell, cell->text(QAccessible::Value));
        QAccessible::updateAccessibility(&value);
        QAccessibleEvent name(cell, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&name);
    }
}

QAccessibleInterface* GridCellAccessible::parent() const {
    return table_;
}
QAccessibleInterface* GridCellAccessible::table() const {
    return table_;
}

// The title cells above this cell in its column; a title cell lists only those above itself.
// rowHeaderCells does the same for the fixed columns to the left.
QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const {
    QList<QAccessibleInterface*> list;
    if (grid_)
        for (int r = 0; r < grid_->FixedRows() && r < row_; ++r)
            list.append(table_->CellAt(r, col_));
    return list;
}

QList<QAccessibleInterface*> GridCellAccessible::rowHeaderCells() const {
    QList<QAccessibleInterface*> list;
    if (grid_)
        for (int c = 0; c < grid_->FixedCols() && c < col_; ++c)
            list.append(table_->CellAt(row_, c));
    return list;
}

// Returning null for other objects leaves them to Qt's other factories.
QAccessibleInterface* GridFactory(const QString&, QObject* object) {
    if (auto* grid = qobject_cast<StringGrid*>(object))
        return new GridTableAccessible(grid);
    return nullptr;
}

} // namespace

void InstallGridAccessibility() {
    // The static's initializer runs once, so the factory is installed only once however often this
    // is called.
    static const bool installed = [] {
        QAccessible::installFactory(GridFactory);
        return true;
    }();
    (void)installed;
}

namespace {

// Null when the grid has no interface of this kind.
GridTableAccessible* TableOf(StringGrid* grid) {
    return dynamic_cast<GridTableAccessible*>(QAccessible::queryAccessibleInterface(grid));
}

} // namespace

void NotifyGridReset(StringGrid* grid) {
    // Pending changes and cached cells are dropped before ModelReset is sent, so no events about
    // the old contents follow it.
    if (GridTableAccessible* table = TableOf(grid))
        table->Reset();
    QAccessibleTableModelChangeEvent event(grid, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
}

void NotifyGridRowCountChanged(StringGrid* grid, int oldRowCount) {
    if (GridTableAccessible* table = TableOf(grid))
        table->RowCountChanged(oldRowCount);
}

void NotifyGridCellChanged(StringGrid* grid, int col, int row) {
    if (GridTableAccessible* table = TableOf(grid))
        table->CellChanged(col, row);
}

void NotifyGridCurrent(StringGrid* grid, int col, int row) {
    GridTableAccessible* table = TableOf(grid);
    if (!table)
        return;
    // Pending changes are sent first, so clients hear of them before the new current cell. In a
    // grid that selects whole rows, the column given is replaced by CurrentColumn.
    table->Flush();
    if (grid->Options().testFlag(StringGrid::goRowSelect))
        col = CurrentColumn(*grid);
    QAccessibleInterface* cell = table->CellAt(row, col);
    if (!cell)
        return;
    QAccessibleEvent selection(cell, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
    if (grid->hasFocus()) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

} // namespace velna::datagrid
