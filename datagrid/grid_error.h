#pragma once

#include <stdexcept>

namespace velna::datagrid {

// The grid layer's own error: an index outside the grid, a column-set file that cannot be
// opened or created, a column-set stream that is truncated or malformed. It carries its text
// for the application's error box; the grid never shows a message itself.
class GridError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace velna::datagrid
