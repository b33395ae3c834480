/*
 * Collects the top of a sheet while measuring all of it, then lays the kept cells out as a header
 * row and data rows. add() relies on rows arriving in ascending order, and result() uses the
 * bounds it gathered.
 */
#include "previews/sheets/streaming_window.hpp"

#include <algorithm>

namespace quillmoor::previews::sheets {

void StreamingWindow::add(std::uint32_t row, std::uint32_t col, CellValue value) {
    if (is_empty(value)) return;
    // Comes before the early return, so cells below the window still count in the totals.
    m_extent.widen(row, col);
    if (m_passed) return;
    if (!m_started) m_first_row = row, m_started = true;
    // With a first row of 3 and a limit of 100, rows 3 to 103 are kept: one header and 100 data
    // rows.
    if (row > saturating_add(m_first_row, m_limits.rows)) {
        m_passed = true;
        return;
    }
    m_last_row = row;
    m_max_col = std::max(m_max_col, col);
    m_min_col = std::min(m_min_col, col);
    if (col < saturating_add(m_min_col, m_limits.cols)) m_cells.push_back({row, col, std::move(value)});
}

SpreadsheetPreviewResponse StreamingWindow::result(std::string sheet_name) const {
    SpreadsheetPreviewResponse response;
    response.sheet_name = std::move(sheet_name);
    if (m_extent.empty) return response;
    std::int64_t data_rows = m_passed ? m_limits.rows : std::int64_t{m_last_row} - m_first_row;
    data_rows = std::max<std::int64_t>(data_rows, 0);
    std::uint64_t width = std::min<std::uint64_t>(std::uint64_t{m_max_col} - m_min_col + 1, m_limits.cols);
    std::vector<std::vector<std::string>> grid(static_cast<std::size_t>(data_rows) + 1,
                                               std::vector<std::string>(width));
    for (const auto& cell : m_cells) {
        std::int64_t i = std::int64_t{cell.row} - m_first_row, j = std::int64_t{cell.col} - m_min_col;
        // The smallest column may have dropped after a cell was kept. With a limit of 5, a cell
        // kept at column 10 falls outside once column 2 appears.
        if (i >= 0 && i <= data_rows && j >= 0 && static_cast<std::uint64_t>(j) < width)
            grid[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = format_cell(cell.value);
    }
    response.headers = std::move(grid.front());
    response.rows.assign(std::make_move_iterator(grid.begin() + 1), std::make_move_iterator(grid.end()));
    response.total_rows = m_extent.rows();
    response.total_cols = m_extent.cols();
    response.truncated = response.total_rows > std::uint64_t{m_limits.rows} + 1 || response.total_cols > m_limits.cols;
    return response;
}

} // namespace quillmoor::previews::sheets
