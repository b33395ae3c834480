#pragma once

#include <string>
#include <vector>

#include "previews/sheets/grid.hpp"

namespace quillmoor::previews::sheets {

// The grid of a whole parsed sheet: its used range runs from the smallest to
// the largest occupied row and column, and the grid shows its top-left corner.
// Only cells that can still fall in that corner are kept (the smallest row and
// column only ever decrease), so a sparse or huge sheet costs no more memory
// than its grid.
class FullWindow {
public:
    explicit FullWindow(GridLimits limits) : m_limits(limits) {}

    // A later cell at the same place replaces an earlier one.
    void add(std::uint32_t row, std::uint32_t col, CellValue value);
    // The same value repeated over a block of rows and columns (from 1 each).
    void add_block(std::uint32_t row, std::uint32_t rows, std::uint32_t col, std::uint32_t cols,
                   const CellValue& value);

    // The cells kept for the grid, for giving shared-string cells their texts.
    std::vector<PlacedCell>& cells() { return m_cells; }

    SpreadsheetPreviewResponse result(std::string sheet_name);

private:
    bool may_show(std::uint32_t row, std::uint32_t col) const;
    void prune();

    GridLimits m_limits;
    Extent m_extent;
    std::vector<PlacedCell> m_cells;
    std::size_t m_prune_at = 4096;
};

} // namespace quillmoor::previews::sheets
