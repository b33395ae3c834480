/*
 * Collects a sheet's cells while tracking its used range, then lays out the top-left corner as a
 * grid of texts. Adding widens the extent first and keeps only what can fall in the corner given
 * the smallest row and column so far. When those drop later, kept cells can end up outside, so
 * prune sweeps them out now and then and result checks each position again.
 */
#include "previews/sheets/full_window.hpp"

#include <algorithm>

namespace quillmoor::previews::sheets {

// Rows use <= because the header row comes on top of the limit: with min_row 0 and a limit of 100,
// rows 0 to 100 pass, while a limit of 26 columns stops at column 25.
bool FullWindow::may_show(std::uint32_t row, std::uint32_t col) const {
    return row <= saturating_add(m_extent.min_row, m_limits.rows) &&
           col < saturating_add(m_extent.min_col, m_limits.cols);
}

void FullWindow::prune() {
    std::erase_if(m_cells, [&](const PlacedCell& cell) { return !may_show(cell.row, cell.col); });
    m_prune_at = std::max<std::size_t>(4096, m_cells.size() * 2);
}

void FullWindow::add(std::uint32_t row, std::uint32_t col, CellValue value) {
    if (is_empty(value)) return;
    m_extent.widen(row, col);
    if (!may_show(row, col)) return;
    m_cells.push_back({row, col, std::move(value)});
    if (m_cells.size() >= m_prune_at) prune();
}

void FullWindow::add_block(std::uint32_t row, std::uint32_t rows, std::uint32_t col, std::uint32_t cols,
                           const CellValue& value) {
    if (is_empty(value) || rows == 0 || cols == 0) return;
    m_extent.widen(row, saturating_add(row, rows - 1), col, saturating_add(col, cols - 1));
    // With a limit of 0, col_end would wrap below zero at min_col 0 and let the whole width of the
    // block through.
    if (m_limits.cols == 0) return;
    std::uint64_t row_end =
        std::min<std::uint64_t>(std::uint64_t{row} + rows - 1, std::uint64_t{m_extent.min_row} + m_limits.rows);
    std::uint64_t col_end =
        std::min<std::uint64_t>(std::uint64_t{col} + cols - 1, std::uint64_t{m_extent.min_col} + m_limits.cols - 1);
    for (std::uint64_t r = row; r <= row_end; ++r)
        for (std::uint64_t c = col; c <= col_end; ++c)
            m_cells.push_back({static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c), value});
    if (m_cells.size() >= m_prune_at) prune();
}

SpreadsheetPreviewResponse FullWindow::result(std::string sheet_name) {
    SpreadsheetPreviewResponse response;
    response.sheet_name = std::move(sheet_name);
    if (m_extent.empty) return response;
    std::uint64_t height = m_extent.rows(), width = std::min<std::uint64_t>(m_extent.cols(), m_limits.cols);
    std::uint64_t shown_rows = std::min<std::uint64_t>(height, std::uint64_t{m_limits.rows} + 1);
    std::vector<std::vector<std::string>> grid(shown_rows, std::vector<std::string>(width));
    // Stable, so cells at the same place keep their arrival order and the later one overwrites the
    // earlier in the grid.
    std::stable_sort(m_cells.begin(), m_cells.end(), [](const PlacedCell& a, const PlacedCell& b) {
        return std::tie(a.row, a.col) < std::tie(b.row, b.col);
    });
    for (const auto& cell : m_cells) {
        std::uint64_t i = cell.row - m_extent.min_row, j = cell.col - m_extent.min_col;
        if (i < shown_rows && j < width) grid[i][j] = format_cell(cell.value);
    }
    // A non-empty extent has at least one row, so front() exists even with a row limit of 0.
    response.headers = std::move(grid.front());
    response.rows.assign(std::make_move_iterator(grid.begin() + 1), std::make_move_iterator(grid.end()));
    response.total_rows = height;
    response.total_cols = m_extent.cols();
    response.truncated = height > std::uint64_t{m_limits.rows} + 1 || m_extent.cols() > m_limits.cols;
    return response;
}

} // namespace quillmoor::previews::sheets
