#pragma once

#include <string>
#include <vector>

#include "previews/sheets/grid.hpp"

namespace quillmoor::previews::sheets {

// The grid of a sheet read cell by cell in document order: the rows from the
// first occupied one down R rows are kept (columns within C of the smallest
// seen so far), and past them the sheet is only measured.
class StreamingWindow {
public:
    explicit StreamingWindow(GridLimits limits) : m_limits(limits) {}

    void add(std::uint32_t row, std::uint32_t col, CellValue value);
    // True once a cell lay below the window: the rest is the extent scan.
    bool passed() const { return m_passed; }

    // The cells kept for the grid, for giving shared-string cells their texts.
    std::vector<PlacedCell>& cells() { return m_cells; }

    SpreadsheetPreviewResponse result(std::string sheet_name) const;

private:
    GridLimits m_limits;
    Extent m_extent;
    bool m_started = false, m_passed = false;
    std::uint32_t m_first_row = 0, m_last_row = 0;
    std::uint32_t m_min_col = UINT32_MAX, m_max_col = 0;
    std::vector<PlacedCell> m_cells;
};

} // namespace quillmoor::previews::sheets
