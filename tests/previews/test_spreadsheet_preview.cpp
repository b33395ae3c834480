/*
 * Checks the grid shown for a spreadsheet: cell values, position, limits, error messages and the
 * cost of shared strings. Book writes an xlsx file and previews it through the blocking entry
 * point, which streams such files and may fall back to a full parse. Some tests call the two
 * readers directly to show that they agree. For shared strings the order matters: cells are first
 * collected as indexes within the limits, then the strings they name are read, and last the
 * indexes are replaced by text.
 */
#include "previews/sheets/spreadsheet_preview.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "platform/file_io.hpp"
#include "previews/sheets/full_window.hpp"
#include "previews/sheets/streaming_window.hpp"
#include "previews/sheets/xlsb_records.hpp"
#include "previews/sheets/xlsx_workbook.hpp"
#include "sheet_fixtures.hpp"

namespace {

namespace sheets = quillmoor::previews::sheets;
using namespace quillmoor::testing;
using Json = nlohmann::ordered_json;
using Rows = std::vector<std::vector<std::string>>;

std::string column_name(int col) {
    std::string name;
    // Letters are digits of base 26 without a zero, so one is subtracted before each division.
    // Column 27, counted from zero, becomes 28: 27 % 26 gives B, then 27 / 26 = 1 gives A, so the
    // name is AB.
    for (++col; col > 0; col = (col - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (col - 1) % 26));
    return name;
}

// Rows of numbers from (first_row, first_col), `rows` × `cols`, each cell row*100+col (1-based).
std::string number_block(int first_row, int first_col, int rows, int cols) {
    // The arguments count from zero, but references and values from one: row 4 and column 2 make
    // cell C5 with the value 503, so a value tells where it came from.
    std::string out;
    for (int r = first_row; r < first_row + rows; ++r) {
        out += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (int c = first_col; c < first_col + cols; ++c)
            out += xlsx_cell(column_name(c) + std::to_string(r + 1), "", std::to_string((r + 1) * 100 + c + 1));
        out += "</row>";
    }
    return out;
}

struct Book {
    TempDir dir;
    std::string path;
    explicit Book(const XlsxParts& parts, const std::string& name = "book.xlsx") : path((dir / name).string()) {
        write_xlsx(path, parts);
    }
    // Missing limits mean the defaults. A failed read is recorded and gives an empty response, so
    // check the size before indexing when a failure is possible.
    sheets::SpreadsheetPreviewResponse preview(std::optional<std::uint64_t> rows = std::nullopt,
                                               std::optional<std::uint64_t> cols = std::nullopt) const {
        auto result = sheets::spreadsheet_preview_blocking(path, rows, cols);
        EXPECT_TRUE(result) << result.error();
        return result.value_or(sheets::SpreadsheetPreviewResponse{});
    }
};

TEST(SpreadsheetPreview, ReadsTheValuesOfEveryCellKind) {
    XlsxParts parts;
    // These strings go into the XML as they stand, so the ampersand is written escaped here and
    // read back as a plain one.
    parts.shared_strings = {"Name", "Alice &amp; Bob"};
    parts.custom_formats = {{164, "yyyy\\-mm\\-dd"}};
    // Style 1 leads to the built-in date format 14, style 2 to the custom format 164 above. The
    // same kind of number shows as a date or a plain number depending on this.
    parts.style_formats = {0, 14, 164};
    // F2 has a style but no value and must not widen the grid: the total stays at five columns.
    // 1e20 checks that a large number is written out without an exponent.
    parts.sheet_data = "<row r=\"1\">" + xlsx_cell("A1", "s", "0") + xlsx_cell("B1", "inlineStr", "inline") +
                       xlsx_cell("C1", "b", "1") + xlsx_cell("D1", "e", "#DIV/0!") + xlsx_cell("E1", "str", "formula") +
                       "</row><row r=\"2\">" + xlsx_cell("A2", "s", "1") + xlsx_cell("B2", "", "45000", 1) +
                       xlsx_cell("C2", "", "0.5", 2) + xlsx_cell("D2", "", "2.5", 0) + xlsx_cell("E2", "", "1e20") +
                       "<c r=\"F2\" s=\"1\"/></row>";
    Book book(parts);
    auto grid = book.preview();
    // Parsing and dumping the expected text removes its line breaks, and comparing dumps also
    // checks the order of the keys.
    EXPECT_EQ(Json(grid).dump(), Json::parse(R"({"sheetName":"Sheet1",
        "headers":["Name","inline","TRUE","#Div0","formula"],
        "rows":[["Alice & Bob","2023-03-15 00:00:00","1899-12-31 12:00:00","2.5","100000000000000000000"]],
        "totalRows":2,"totalCols":5,"truncated":false})")
                                     .dump());

    parts.date_1904 = true;
    Book in_1904(parts);
    EXPECT_EQ(in_1904.preview().rows[0][1], "2027-03-16 00:00:00");
}

// The grid starts at the first occupied row and column, in both readers.
TEST(SpreadsheetPreview, StartsAtTheFirstOccupiedCellInBothPaths) {
    XlsxParts parts;
    // Three rows by two columns from C5, with nothing above or to the left.
    parts.sheet_data = number_block(4, 2, 3, 2);
    Book book(parts);
    auto limits = sheets::grid_limits(std::nullopt, std::nullopt);
    for (auto result : {sheets::streaming_preview(book.path, limits), sheets::full_parse_preview(book.path, limits)}) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->headers, (std::vector<std::string>{"503", "504"}));
        EXPECT_EQ(result->rows, (Rows{{"603", "604"}, {"703", "704"}}));
        EXPECT_EQ(result->total_rows, 3u);
        EXPECT_EQ(result->total_cols, 2u);
    }
}

TEST(SpreadsheetPreview, CutsRowsAndColumnsAtTheLimits) {
    XlsxParts parts;
    parts.sheet_data = number_block(0, 0, 150, 30);
    Book book(parts);
    auto defaults = book.preview();
    EXPECT_EQ(defaults.rows.size(), 100u);
    EXPECT_EQ(defaults.headers.size(), 26u);
    // The header is sheet row 1, so the hundredth data row is sheet row 101; column 26 gives 101 *
    // 100 + 26 = 10126.
    EXPECT_EQ(defaults.rows.back()[25], "10126");
    EXPECT_EQ(defaults.total_rows, 150u);
    EXPECT_EQ(defaults.total_cols, 30u);
    EXPECT_TRUE(defaults.truncated);

    // The row limit counts data rows, so zero still leaves the header.
    auto header_only = book.preview(0, std::nullopt);
    EXPECT_TRUE(header_only.rows.empty());
    EXPECT_EQ(header_only.headers.size(), 26u);
    EXPECT_TRUE(header_only.truncated);

    // With no columns the three rows remain as empty lists, and the cut is still reported.
    auto no_columns = book.preview(3, 0);
    EXPECT_TRUE(no_columns.headers.empty());
    EXPECT_EQ(no_columns.rows, (Rows{{}, {}, {}}));
    EXPECT_TRUE(no_columns.truncated);

    // 149 data rows and the header make up the 150 rows of the sheet, so limits that fit exactly
    // are no truncation.
    auto whole = book.preview(149, 30);
    EXPECT_EQ(whole.rows.size(), 149u);
    EXPECT_FALSE(whole.truncated);
}

TEST(SpreadsheetPreview, AnEmptyFirstSheetGivesItsNameAndNothingElse) {
    XlsxParts parts;
    // The first sheet answers even though it is empty; the second is not used in its place.
    parts.sheet_names = {"Empty", "Full"};
    Book book(parts);
    EXPECT_EQ(Json(book.preview()).dump(),
              R"({"sheetName":"Empty","headers":[],"rows":[],"totalRows":0,"totalCols":0,"truncated":false})");
}

// A file named .XLSX that is really an OpenDocument spreadsheet: the stream
// fails, and the full parse finds the right reader by trying each in turn.
TEST(SpreadsheetPreview, FallsBackToTheFullParseForSmallFiles) {
    TempDir dir;
    auto disguised = (dir / "BOOK.XLSX").string();
    write_ods(disguised, "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>found</text:p>"
                         "</table:table-cell></table:table-row>");
    auto result = sheets::spreadsheet_preview_blocking(disguised, std::nullopt, std::nullopt);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->headers, std::vector<std::string>{"found"});

    auto large = (dir / "large.xlsx").string();
    std::ofstream(large) << "not a zip";
    // Growing the file to 12 MB puts it above the limit of the full parse, so the error of the
    // stream is kept and the reason for not falling back is added.
    std::filesystem::resize_file(large, 12 * 1024 * 1024);
    EXPECT_EQ(sheets::spreadsheet_preview_blocking(large, std::nullopt, std::nullopt).error(),
              "Cannot preview spreadsheet: Cannot open spreadsheet: Unrecognized archive format (the fallback reader "
              "is limited to 10 MB and this file is 12.0 MB)");
}

TEST(SpreadsheetPreview, NamesFilesItCannotRead) {
    TempDir dir;
    auto csv = (dir / "data.csv").string();
    // The content matches no known format, so this is an error of detection and not of size.
    std::ofstream(csv) << std::string(1024, 'x');
    EXPECT_EQ(sheets::spreadsheet_preview_blocking(csv, std::nullopt, std::nullopt).error(),
              "Cannot open spreadsheet: Cannot detect file format");
    EXPECT_EQ(sheets::spreadsheet_preview_blocking((dir / "none.xlsx").string(), std::nullopt, std::nullopt).error(),
              "File not found");
    auto big_ods = (dir / "big.ods").string();
    // The comma expression creates the file and then yields its path. One byte above the limit is
    // refused, although the rounded message shows 10.0 MB for both numbers.
    std::filesystem::resize_file((std::ofstream(big_ods), big_ods), sheets::FULL_PARSE_SIZE_LIMIT + 1);
    EXPECT_EQ(sheets::spreadsheet_preview_blocking(big_ods, std::nullopt, std::nullopt).error(),
              "Spreadsheet is too large to preview (10.0 MB, limit 10 MB)");

    XlsxParts parts;
    // The workbook has no shared strings, so index 7 points nowhere. The preview fails and does
    // not show an empty cell.
    parts.sheet_data = "<row r=\"1\">" + xlsx_cell("A1", "s", "7") + "</row>";
    Book missing_string(parts);
    auto result = sheets::spreadsheet_preview_blocking(missing_string.path, std::nullopt, std::nullopt);
    EXPECT_EQ(result.error(), "Cannot read sheet: Cannot find shared string 7");
}

// A shared-string part far larger than the grid costs what the grid shows:
// the strings of the kept cells are read from it, the others only counted.
constexpr int SHARED_ITEMS = 100'000;

// Padding to exactly 100 bytes lets the tests work out the kept bytes from the number of strings.
std::string shared_item(int i) {
    std::string text = "item " + std::to_string(i);
    text.resize(100, '.');
    return text;
}

TEST(SpreadsheetPreview, KeepsOnlyTheSharedStringsOfTheCellsItShows) {
    XlsxParts parts;
    for (int i = 0; i < SHARED_ITEMS; ++i) parts.shared_strings.push_back(shared_item(i));
    // Item 7 is used twice and must be kept once. A500 lies beyond the ten requested rows, so item
    // 123 is not needed, but the cell still raises the total to 500 rows.
    parts.sheet_data = "<row r=\"1\">" + xlsx_cell("A1", "s", std::to_string(SHARED_ITEMS - 1)) +
                       xlsx_cell("B1", "s", "7") + "</row><row r=\"2\">" + xlsx_cell("A2", "s", "7") +
                       "</row><row r=\"500\">" + xlsx_cell("A500", "s", "123") + "</row>";
    Book book(parts);
    auto shown = book.preview(10, 5);
    EXPECT_EQ(shown.headers, (std::vector<std::string>{shared_item(SHARED_ITEMS - 1), shared_item(7)}));
    ASSERT_FALSE(shown.rows.empty());
    EXPECT_EQ(shown.rows.front().front(), shared_item(7));
    EXPECT_EQ(shown.total_rows, 500u);

    // Performs the steps of a preview by hand to reach the string picks. The strings can be
    // resolved just after the cells are read, since the window then knows which indexes it kept.
    auto kept = [&](auto window) {
        auto file = quillmoor::platform::file_io::open_for_reading(book.path);
        auto workbook = sheets::XlsxWorkbook::open(std::move(*file));
        EXPECT_TRUE(workbook) << workbook.error();
        auto read = workbook->read_cells(
            workbook->sheets().front(),
            [&](std::uint32_t r, std::uint32_t c, sheets::CellValue v) { window.add(r, c, std::move(v)); });
        EXPECT_TRUE(read) << read.error();
        auto picks = workbook->resolve_shared_strings(window.cells());
        EXPECT_TRUE(picks) << picks.error();
        return std::pair{picks->kept_count(), picks->kept_bytes()};
    };
    // Two different strings of 100 bytes each, 200 in total, from a part of 100,000 strings. Both
    // kinds of window must reach the same figure.
    EXPECT_EQ(kept(sheets::StreamingWindow({.rows = 10, .cols = 5})), (std::pair<std::size_t, std::size_t>{2, 200}));
    EXPECT_EQ(kept(sheets::FullWindow({.rows = 10, .cols = 5})), (std::pair<std::size_t, std::size_t>{2, 200}));
}

TEST(SpreadsheetPreview, BinaryWorkbooksKeepOnlyTheSharedStringsOfTheCellsTheyShow) {
    TempDir dir;
    XlsbParts parts;
    for (int i = 0; i < SHARED_ITEMS; ++i) parts.shared_strings.push_back(shared_item(i));
    auto row = [](std::uint32_t r) { return xlsb_record(0, xlsb_u32(r) + std::string(8, '\0')); };
    // Rows count from zero here, so 499 is sheet row 500, outside the ten rows asked for below.
    parts.sheet_records = row(0) + xlsb_record(7, xlsb_cell(0, 0) + xlsb_u32(SHARED_ITEMS - 1)) +
                          xlsb_record(7, xlsb_cell(1, 0) + xlsb_u32(7)) + row(499) +
                          xlsb_record(7, xlsb_cell(0, 0) + xlsb_u32(123));
    auto path = (dir / "book.xlsb").string();
    write_xlsb(path, parts);
    auto shown = sheets::spreadsheet_preview_blocking(path, 10, 5);
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(shown->headers, (std::vector<std::string>{shared_item(SHARED_ITEMS - 1), shared_item(7)}));
    EXPECT_EQ(shown->total_rows, 500u);

    auto file = quillmoor::platform::file_io::open_for_reading(path);
    auto package = quillmoor::previews::office::ZipPackage::open(std::move(*file));
    ASSERT_TRUE(package) << package.error();
    // Written by hand as row, column and value, with index 7 in two cells to check that it is
    // stored once.
    std::vector<sheets::PlacedCell> cells{{0, 0, sheets::SharedStringIndex{SHARED_ITEMS - 1}},
                                          {0, 1, sheets::SharedStringIndex{7}},
                                          {1, 0, sheets::SharedStringIndex{7}}};
    // The picks learn the wanted indexes from the cells, so they must be made before the strings
    // are read.
    sheets::SharedStringPicks picks(cells);
    sheets::xlsb::read_shared_strings(*package, picks);
    EXPECT_EQ(picks.kept_count(), 2u);
    EXPECT_EQ(picks.kept_bytes(), 200u);
    // Replaces the indexes in the cells by their text, which works once the strings have been
    // read. The third cell then formats as item 7, though it shares that string with the second.
    ASSERT_TRUE(picks.resolve(cells));
    EXPECT_EQ(sheets::format_cell(cells[2].value), shared_item(7));
}

} // namespace
