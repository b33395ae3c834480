/*
 * Holds the plain parts of the preview grid: writing the response as JSON, capping the asked-for
 * size and growing the occupied rectangle.
 */
#include "previews/sheets/grid.hpp"

#include <algorithm>

namespace quillmoor::previews::sheets {

namespace {

constexpr std::uint64_t ROW_CAP = 10'000, COL_CAP = 1'000;

} // namespace

void to_json(nlohmann::ordered_json& j, const SpreadsheetPreviewResponse& r) {
    j = nlohmann::ordered_json{{"sheetName", r.sheet_name}, {"headers", r.headers},      {"rows", r.rows},
                               {"totalRows", r.total_rows}, {"totalCols", r.total_cols}, {"truncated", r.truncated}};
}

GridLimits grid_limits(std::optional<std::uint64_t> max_rows, std::optional<std::uint64_t> max_cols) {
    GridLimits limits;
    // The cap is applied in 64 bits before the cast, so a huge request becomes 10000 instead of
    // being cut to its low 32 bits; 0 stays 0.
    if (max_rows) limits.rows = static_cast<std::uint32_t>(std::min(*max_rows, ROW_CAP));
    if (max_cols) limits.cols = static_cast<std::uint32_t>(std::min(*max_cols, COL_CAP));
    return limits;
}

void Extent::widen(std::uint32_t row_low, std::uint32_t row_high, std::uint32_t col_low, std::uint32_t col_high) {
    // min_row starts at UINT32_MAX, so the first call sets it without a special case.
    min_row = std::min(min_row, row_low);
    max_row = empty ? row_high : std::max(max_row, row_high);
    min_col = std::min(min_col, col_low);
    max_col = empty ? col_high : std::max(max_col, col_high);
    empty = false;
}

} // namespace quillmoor::previews::sheets
