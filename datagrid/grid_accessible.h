#pragma once

namespace velna::datagrid {

class StringGrid;

// Screen readers and UI-automation clients see a string grid as a table whose cells are
// named by the texts a user sees, numbered as a Qt table's: the title rows are the column
// headers and the fixed columns the row headers, so that row 0 is the first data row.
void InstallGridAccessibility();

// What changed is announced to accessibility. Changes of rows and cell texts are gathered
// while the grid changes and announced together at the next pass of the event loop (rows
// inserted or removed, then the cells whose text changed), so that a burst of a thousand rows
// costs one announcement and a client reading the new rows finds their texts in place. Call
// these only while QAccessible::isActive().
void NotifyGridReset(StringGrid* grid);
void NotifyGridRowCountChanged(StringGrid* grid, int oldRowCount);
void NotifyGridCellChanged(StringGrid* grid, int col, int row);
// The current cell moved: announced at once, after what is still gathered, as the selected
// cell and, while the grid has the focus, as the focused one.
void NotifyGridCurrent(StringGrid* grid, int col, int row);

} // namespace velna::datagrid
