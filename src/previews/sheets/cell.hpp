#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillmoor::previews::sheets {

// The eight error values a cell can hold.
enum class CellError { Div0, NA, Name, Null, Num, Ref, Value, GettingData };

// A date or time as its serial day number, and whether the workbook counts
// days from 1904 rather than 1900.
struct ExcelDateTime {
    double serial = 0;
    bool is_1904 = false;
};

// A cell holding the string at this index of its workbook's shared strings,
// until the grid's cells are given their texts.
struct SharedStringIndex {
    std::uint64_t index = 0;
};

// One cell's value: empty, integer, number, text (ISO date and duration texts
// included: they show as stored), boolean, date-time, error or shared string.
using CellValue =
    std::variant<std::monostate, std::int64_t, double, std::string, bool, ExcelDateTime, CellError, SharedStringIndex>;

inline bool is_empty(const CellValue& value) { return std::holds_alternative<std::monostate>(value); }

// The text a cell shows in the preview grid.
std::string format_cell(const CellValue& value);

// Whole numbers without fraction or exponent (-0 as 0); other numbers as the
// shortest positional text that reads back as the same value.
std::string format_number(double value);

// "YYYY-MM-DD HH:MM:SS" of a serial date (1900 or 1904 system, with the 1900
// system's phantom 29 February folded away); the serial itself when the
// date falls outside the calendar's range.
std::string format_date_time(const ExcelDateTime& date);

// A number written in a workbook ("1.5", "+2", "1E+20"), read the same in
// every locale; none when the text is not one.
std::optional<double> parse_number(std::string_view text);

// The error code a cell's error text stands for ("#DIV/0!" → Div0).
std::optional<CellError> cell_error_from_text(std::string_view text);

// The error a binary workbook's error byte stands for (0x07 → Div0); the
// Excel 97-2003 and the binary workbook formats share these codes.
std::optional<CellError> cell_error_from_code(std::uint8_t code);

} // namespace quillmoor::previews::sheets
