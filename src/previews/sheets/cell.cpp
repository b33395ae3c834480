/*
 * Turns cell values into the text the grid shows, and reads numbers and error values out of
 * workbook text or bytes. format_cell dispatches on the variant through Visitor, which sends
 * doubles to format_number and dates to format_date_time. The parsing functions work apart from it
 * and answer with an empty optional when the input matches nothing.
 */
#include "previews/sheets/cell.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace quillmoor::previews::sheets {

namespace {

// Indexed by the numeric value of CellError, so the order here must follow the enum's declaration:
// Value is 6 there and gives "#Value".
constexpr std::array<std::string_view, 8> ERROR_NAMES{"Div0", "NA",  "Name",  "Null",
                                                      "Num",  "Ref", "Value", "GettingData"};

// With no precision given, to_chars writes the fewest digits that read back as the same double:
// 0.1 gives "0.1" and 1e20 gives "100000000000000000000". The largest double needs 309 digits,
// which fits the buffer.
std::string shortest_fixed(double value) {
    std::array<char, 400> buffer;
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (error != std::errc{}) return fmt::format("{}", value);
    return std::string(buffer.data(), end);
}

struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(std::int64_t value) const { return std::to_string(value); }
    std::string operator()(double value) const { return format_number(value); }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(bool value) const { return value ? "TRUE" : "FALSE"; }
    std::string operator()(const ExcelDateTime& date) const { return format_date_time(date); }
    std::string operator()(CellError error) const { return "#" + std::string(ERROR_NAMES[static_cast<int>(error)]); }
    // Given its text before the grid is made.
    std::string operator()(SharedStringIndex) const { return ""; }
};

} // namespace

std::string format_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Catches -0 too, which compares equal to 0 and would otherwise print as "-0".
    if (value == 0) return "0";
    return shortest_fixed(value);
}

std::string format_cell(const CellValue& value) { return std::visit(Visitor{}, value); }

std::optional<double> parse_number(std::string_view text) {
    // from_chars accepts a minus sign but no plus. Only one is dropped, so "++2" still fails.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "1.5" gives 1.5, while "1.5x" stops early and gives none.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<CellError> cell_error_from_text(std::string_view text) {
    struct Entry {
        std::string_view text;
        CellError error;
    };
    static constexpr std::array<Entry, 8> TEXTS{{{"#DIV/0!", CellError::Div0},
                                                 {"#N/A", CellError::NA},
                                                 {"#NAME?", CellError::Name},
                                                 {"#NULL!", CellError::Null},
                                                 {"#NUM!", CellError::Num},
                                                 {"#REF!", CellError::Ref},
                                                 {"#VALUE!", CellError::Value},
                                                 {"#GETTING_DATA", CellError::GettingData}}};
    for (const auto& entry : TEXTS)
        if (entry.text == text) return entry.error;
    return std::nullopt;
}

std::optional<CellError> cell_error_from_code(std::uint8_t code) {
    switch (code) {
    case 0x00: return CellError::Null;
    case 0x07: return CellError::Div0;
    case 0x0F: return CellError::Value;
    case 0x17: return CellError::Ref;
    case 0x1D: return CellError::Name;
    case 0x24: return CellError::Num;
    case 0x2A: return CellError::NA;
    case 0x2B: return CellError::GettingData;
    default: return std::nullopt;
    }
}

} // namespace quillmoor::previews::sheets
