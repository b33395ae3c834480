/*
 * Reads capital letters as a column and the digits after them as a row, refusing anything else,
 * and shifts both from one-based to zero-based.
 */
#include "previews/sheets/cell_reference.hpp"

#include <charconv>

namespace quillmoor::previews::sheets {

std::optional<CellPosition> parse_cell_reference(std::string_view reference) {
    std::uint64_t col = 0;
    std::size_t i = 0;
    for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i) {
        // Letters are digits worth 1 to 26, with no zero: "AB" is 1 * 26 + 2 = 28, hence column 27
        // from zero.
        col = col * 26 + static_cast<std::uint64_t>(reference[i] - 'A' + 1);
        if (col > UINT32_MAX) return std::nullopt;
    }
    if (i == 0 || i == reference.size()) return std::nullopt;
    std::uint64_t row = 0;
    auto digits = reference.substr(i);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
    if (error != std::errc{} || end != digits.data() + digits.size() || row == 0 || row > UINT32_MAX)
        return std::nullopt;
    return CellPosition{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1)};
}

} // namespace quillmoor::previews::sheets
