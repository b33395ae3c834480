/*
 * Pins how spreadsheet cell values become preview text, which number format codes count as dates,
 * how references such as B3 turn into zero-based positions and how grid sizes are limited. The
 * tests feed literals straight to the functions, so they share no state and need no order.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "previews/sheets/cell.hpp"
#include "previews/sheets/cell_reference.hpp"
#include "previews/sheets/grid.hpp"
#include "previews/sheets/number_formats.hpp"

namespace {

namespace sheets = quillmoor::previews::sheets;
using sheets::CellValue;
using sheets::ExcelDateTime;

TEST(CellText, EveryKindOfValue) {
    struct Case {
        CellValue value;
        std::string text;
    };
    // Doubles print the shortest digits that read back to the same value, without an exponent:
    // 1e20 gives 21 digits and 1e-7 gives 0.0000001. Negative zero loses its sign, and an error
    // prints its enumerator name after a hash.
    for (const auto& [value, text] : std::vector<Case>{
             {std::monostate{}, ""},
             {std::int64_t{-42}, "-42"},
             {3.0, "3"},
             {2.5, "2.5"},
             {1e20, "100000000000000000000"},
             {-0.0, "0"},
             {0.1 + 0.2, "0.30000000000000004"},
             {1e-7, "0.0000001"},
             {-1234.5, "-1234.5"},
             {std::numeric_limits<double>::quiet_NaN(), "NaN"},
             {std::string("2024-01-02T03:04:05"), "2024-01-02T03:04:05"},
             {true, "TRUE"},
             {false, "FALSE"},
             {sheets::CellError::Div0, "#Div0"},
             {sheets::CellError::NA, "#NA"},
             {sheets::CellError::GettingData, "#GettingData"},
         })
        EXPECT_EQ(sheets::format_cell(value), text) << text;
}

// Day 0 is 1899-12-30; serials under 60 move on a day, so 59 and 60 both
// land on 28 February 1900 and 61 on 1 March; the 1904 system starts 1462 days later.
TEST(CellText, SerialDates) {
    struct Case {
        double serial;
        bool is_1904;
        std::string text;
    };
    // The 1904 offset is added before the under-60 rule: 0 becomes 1462 and stays on 1 January,
    // and 43538.25 becomes 45000.25, hence 06:00. Fractions of a second are cut, not rounded, so
    // 45000.999999 stays at 23:59:59. Serials too far out for a date fall back to plain number
    // text.
    for (const auto& [serial, is_1904, text] : std::vector<Case>{
             {45000, false, "2023-03-15 00:00:00"},
             {0.5, false, "1899-12-31 12:00:00"},
             {59, false, "1900-02-28 00:00:00"},
             {60, false, "1900-02-28 00:00:00"},
             {61, false, "1900-03-01 00:00:00"},
             {1, false, "1900-01-01 00:00:00"},
             {0, true, "1904-01-01 00:00:00"},
             {43538.25, true, "2023-03-15 06:00:00"},
             {-0.0, false, "1899-12-31 00:00:00"},
             {45000.999999, false, "2023-03-15 23:59:59"},
             {2958465, false, "9999-12-31 00:00:00"},
             {2958466, false, "+10000-01-01 00:00:00"},
             {1e20, false, "100000000000000000000"},
             {-1e12, false, "-1000000000000"},
         })
        EXPECT_EQ(sheets::format_cell(ExcelDateTime{serial, is_1904}), text) << serial;
}

TEST(CellText, DateFormatsAndReferences) {
    for (const char* code : {"yyyy-mm-dd", "d/m/yy h:mm", "[h]:mm:ss", "mmm", "[$-409]dddd"})
        EXPECT_TRUE(sheets::is_date_format_code(code)) << code;
    // A date letter does not count inside quotes, in a colour bracket, or after a backslash or
    // underscore; the elapsed-time bracket [h] above does.
    for (const char* code : {"General", "0.00", "#,##0 \"days\"", "[Red]0.0", "0.00E+00", "\\d0", "_m0"})
        EXPECT_FALSE(sheets::is_date_format_code(code)) << code;
    EXPECT_TRUE(sheets::is_builtin_date_format(14));
    EXPECT_TRUE(sheets::is_builtin_date_format(22));
    EXPECT_FALSE(sheets::is_builtin_date_format(2));

    struct Ref {
        std::string text;
        std::uint32_t row, col;
    };
    // Column letters count in base 26 with A as 1: XFD is 24*676 + 6*26 + 4 = 16384, so index
    // 16383.
    for (const auto& [text, row, col] :
         std::vector<Ref>{{"A1", 0, 0}, {"B3", 2, 1}, {"Z9", 8, 25}, {"AA10", 9, 26}, {"XFD1048576", 1048575, 16383}}) {
        auto position = sheets::parse_cell_reference(text);
        ASSERT_TRUE(position) << text;
        EXPECT_EQ(position->row, row);
        EXPECT_EQ(position->col, col);
    }
    for (const char* bad : {"", "A", "1", "A0", "a1", "A1B"}) EXPECT_FALSE(sheets::parse_cell_reference(bad)) << bad;
}

TEST(CellText, GridLimitsDefaultAndCap) {
    auto defaults = sheets::grid_limits(std::nullopt, std::nullopt);
    EXPECT_EQ(defaults.rows, 100u);
    EXPECT_EQ(defaults.cols, 26u);
    auto capped = sheets::grid_limits(50000, 5000);
    EXPECT_EQ(capped.rows, 10000u);
    EXPECT_EQ(capped.cols, 1000u);
    // Zero is a limit in its own right and must not be taken for an absent one, which would give
    // 100 by 26.
    auto zero = sheets::grid_limits(0, 0);
    EXPECT_EQ(zero.rows, 0u);
    EXPECT_EQ(zero.cols, 0u);
}

} // namespace
