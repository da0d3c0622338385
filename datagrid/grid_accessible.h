#pragma once

namespace velna::datagrid {

class StringGrid;

// Screen readers and UI-automation clients see a string grid as a table whose cells are
// named by the texts a user sees, title rows as column headers.
void InstallGridAccessibility();
void NotifyGridReset(StringGrid* grid);
void NotifyGridFocus(StringGrid* grid, int col, int row);

} // namespace velna::datagrid
