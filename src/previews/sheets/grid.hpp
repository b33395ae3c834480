#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "previews/sheets/cell.hpp"

namespace quillmoor::previews::sheets {

// The grid of the first sheet as the preview pane shows it.
struct SpreadsheetPreviewResponse {
    std::string sheet_name;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    std::uint64_t total_rows = 0, total_cols = 0;
    bool truncated = false;
};

// {"sheetName", "headers", "rows", "totalRows", "totalCols", "truncated"}.
void to_json(nlohmann::ordered_json& j, const SpreadsheetPreviewResponse& response);

// How much of the sheet the grid shows: R data rows below the header and C columns.
struct GridLimits {
    std::uint32_t rows = 100, cols = 26;
};

// 100 rows and 26 columns by default; asked-for counts are capped at 10000 and 1000.
GridLimits grid_limits(std::optional<std::uint64_t> max_rows, std::optional<std::uint64_t> max_cols);

// The occupied rectangle of a sheet seen so far.
struct Extent {
    std::uint32_t min_row = UINT32_MAX, max_row = 0, min_col = UINT32_MAX, max_col = 0;
    bool empty = true;

    void widen(std::uint32_t row, std::uint32_t col) { widen(row, row, col, col); }
    void widen(std::uint32_t row_low, std::uint32_t row_high, std::uint32_t col_low, std::uint32_t col_high);
    std::uint64_t rows() const { return empty ? 0 : std::uint64_t{max_row} - min_row + 1; }
    std::uint64_t cols() const { return empty ? 0 : std::uint64_t{max_col} - min_col + 1; }
};

// a + b in 32 bits, stopping at the largest value.
inline std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return b > UINT32_MAX - a ? UINT32_MAX : a + b;
}

// A cell kept for the grid.
struct PlacedCell {
    std::uint32_t row, col;
    CellValue value;
};

// Receives the non-empty cells of a sheet, in the order the file lists them.
using CellSink = std::function<void(std::uint32_t row, std::uint32_t col, CellValue value)>;

} // namespace quillmoor::previews::sheets
