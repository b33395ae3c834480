// The readers of the full parse, on workbooks built here and on real files
// written by other programs (tests/previews/data, see make_fixtures.py).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "previews/office/document_structure.hpp"
#include "previews/office/document_text.hpp"
#include "previews/sheets/spreadsheet_preview.hpp"
#include "sheet_fixtures.hpp"

namespace {

namespace sheets = quillmoor::previews::sheets;
namespace office = quillmoor::previews::office;
using namespace quillmoor::testing;
using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

// QM_TEST_DATA_DIR has to be defined by the build as a string literal.
std::string data_file(const char* name) { return std::string(QM_TEST_DATA_DIR) + "/" + name; }

// Leaves both limits at their defaults, 100 rows and 26 columns. A failed read is reported with
// its path and gives a null JSON, so the comparison that follows fails as well.
Json preview(const std::string& path) {
    auto result = sheets::spreadsheet_preview_blocking(path, std::nullopt, std::nullopt);
    EXPECT_TRUE(result) << path << ": " << result.error();
    return result ? Json(*result) : Json();
}

TEST(SheetFormats, RealFilesFromOtherPrograms) {
    // totalRows counts the header row, hence 3 for two data rows. The missing date of the Pears
    // row becomes an empty string, which keeps the row as wide as the header.
    EXPECT_EQ(preview(data_file("real.xls")), Json::parse(R"({"sheetName":"Ledger",
        "headers":["Item","Count","Price","Bought"],
        "rows":[["Apples","3","2.5","2023-03-15 00:00:00"],["Pears","12","0.75",""]],
        "totalRows":3,"totalCols":4,"truncated":false})"));
    // Booleans are shown in capitals, and the time of day comes through: one date is at noon, the
    // other at midnight.
    EXPECT_EQ(preview(data_file("real.xlsx")), Json::parse(R"({"sheetName":"Budget",
        "headers":["Month","Amount","Paid","Due"],
        "rows":[["March","1250.5","TRUE","2023-03-15 12:00:00"],["April","980","FALSE","2023-04-01 00:00:00"]],
        "totalRows":3,"totalCols":4,"truncated":false})"));
    EXPECT_EQ(preview(data_file("real.ods")), Json::parse(R"({"sheetName":"Inventory",
        "headers":["Part","Stock"],"rows":[["Bolt","120"],["Nut","80"]],
        "totalRows":3,"totalCols":2,"truncated":false})"));

    auto text = office::document_text_blocking(data_file("real.docx"), std::nullopt);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->content, "Quarterly report\n\nSales rose in March.\n\nFirst point\n\nSecond step\n\nBold words");
    auto structure = office::enriched_document_text_blocking(data_file("real.docx"), std::nullopt);
    ASSERT_TRUE(structure);
    Json paragraphs = Json(*structure)["paragraphs"];
    // Paragraphs are counted from zero, so index 4 is the fifth one, "Bold words" in the text
    // above.
    EXPECT_EQ(paragraphs[0]["style"], Json::parse(R"({"type":"heading","level":1})"));
    EXPECT_EQ(paragraphs[4]["runs"][0]["formatting"]["bold"], true);
}

// libfreexl skips formulas and gives booleans as integers; the grid shows
// the results the workbook stores and the booleans and errors as such.
TEST(SheetFormats, Excel97FormulaResultsBooleansAndErrors) {
    // The workbook has a single row, which becomes the header, so the formatted values appear
    // there and rows stays empty.
    EXPECT_EQ(preview(data_file("results.xls")), Json::parse(R"({"sheetName":"Results",
        "headers":["TRUE","FALSE","#NA","42.5","joined","TRUE","#Div0","2023-03-15 00:00:00","7"],
        "rows":[],"totalRows":1,"totalCols":9,"truncated":false})"));
}

TEST(SheetFormats, BinaryWorkbookRecords) {
    TempDir dir;
    XlsbParts parts;
    parts.shared_strings = {"Label", "Ünïcode"};
    // A cell names its style by position in this list: style 1 leads to format 14 and style 2 to
    // format 200, both dates.
    parts.style_formats = {0, 14, 200};
    // Record 0 opens a row by its zero-based number, and the cell records after it belong to that
    // row until the next one.
    auto row = [](std::uint32_t r) { return xlsb_record(0, xlsb_u32(r) + std::string(8, '\0')); };
    // Cells start at row 2 and column 1, so the grid must skip the empty margin. An RK number
    // keeps two flags in its low bits: 2 marks an integer and 1 a division by 100. Thus (123 << 2)
    // | 2 is 494 and reads as 123, while (12345 << 2) | 3 is 49383 and reads as 12345 / 100 =
    // 123.45.
    parts.sheet_records =
        row(2) + xlsb_record(7, xlsb_cell(1, 0) + xlsb_u32(0)) + xlsb_record(6, xlsb_cell(2, 0) + xlsb_wide("inline")) +
        xlsb_record(4, xlsb_cell(3, 0) + "\x01") + xlsb_record(3, xlsb_cell(4, 0) + "\x07") +
        xlsb_record(1, xlsb_cell(5, 0)) + row(3) + xlsb_record(7, xlsb_cell(1, 0) + xlsb_u32(1)) +
        xlsb_record(2, xlsb_cell(2, 0) + xlsb_u32((123 << 2) | 2)) +            // integer RK
        xlsb_record(2, xlsb_cell(3, 0) + xlsb_u32((12345 << 2) | 3)) +          // integer RK / 100
        xlsb_record(5, xlsb_cell(4, 1) + xlsb_f64(45000)) +                     // built-in date style
        xlsb_record(9, xlsb_cell(5, 2) + xlsb_f64(0.5) + std::string(6, '\0')); // formula, custom date style
    auto path = (dir / "book.xlsb").string();
    write_xlsb(path, parts);
    // The blank cell gives an empty header, and 0.5 is noon of day zero, 1899-12-31.
    EXPECT_EQ(preview(path), Json::parse(R"({"sheetName":"Binary",
        "headers":["Label","inline","TRUE","#Div0",""],
        "rows":[["Ünïcode","123","123.45","2023-03-15 00:00:00","1899-12-31 12:00:00"]],
        "totalRows":2,"totalCols":5,"truncated":false})"));

    // Serial 45000 is unchanged, but the 1904 system starts 1462 days later, which moves
    // 2023-03-15 to 2027-03-16.
    parts.date_1904 = true;
    write_xlsb(path, parts);
    EXPECT_EQ(preview(path)["rows"][0][3], "2027-03-16 00:00:00");
}

// Repeated rows and columns are blocks: a table that declares a value over
// millions of cells is measured, and only its corner is kept.
TEST(SheetFormats, OpenDocumentRepeatsAndCellKinds) {
    TempDir dir;
    auto path = (dir / "book.ods").string();
    // The empty rows and columns in front are a margin and not part of the grid. Below them come
    // one row with six filled columns and a block of 1048570 rows by 16000 columns.
    write_ods(
        path,
        "<table:table-row table:number-rows-repeated=\"2\"/>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"string\"><text:p>two</text:p><text:p>lines</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"float\" office:value=\"1.5\" table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-02-29T10:00:00\"/>"
        "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048570\">"
        "<table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"7\" table:number-columns-repeated=\"16000\"/>"
        "</table:table-row>");
    auto grid = preview(path);
    // The header row ends after six cells, but the block under it is wider, so the remaining
    // places up to the 26-column limit are empty strings. Dates keep the text of the file, and a
    // percentage stays a plain fraction.
    Strings headers{"two\nlines", "1.5", "1.5", "TRUE", "2024-02-29T10:00:00", "0.25"};
    headers.resize(26);
    EXPECT_EQ(grid["headers"].get<Strings>(), headers);
    EXPECT_EQ(grid["rows"].size(), 100u);
    EXPECT_EQ(grid["rows"][0].get<Strings>(), Strings(26, "7"));
    // One header row and 1048570 repeated rows. The totals tell the full size although 100 rows of
    // 26 cells are kept.
    EXPECT_EQ(grid["totalRows"], 1048571);
    EXPECT_EQ(grid["totalCols"], 16000);
    EXPECT_EQ(grid["truncated"], true);
}

} // namespace
