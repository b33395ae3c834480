#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmoor::previews::sheets {

// Zero-based row and column of an A1-style reference ("B3" → row 2, column 1).
struct CellPosition {
    std::uint32_t row, col;
};
std::optional<CellPosition> parse_cell_reference(std::string_view reference);

} // namespace quillmoor::previews::sheets
