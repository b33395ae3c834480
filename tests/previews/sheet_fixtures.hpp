#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::testing {

// Writes an .xlsx package: `sheet_data` is the inner XML of <sheetData>;
// shared strings and the number format of each cell style are optional.
struct XlsxParts {
    std::string sheet_data;
    std::vector<std::string> shared_strings;
    std::vector<std::uint32_t> style_formats; // cellXfs, by style index
    std::vector<std::pair<std::uint32_t, std::string>> custom_formats;
    bool date_1904 = false;
    std::vector<std::string> sheet_names{"Sheet1"};
};
void write_xlsx(const std::string& path, const XlsxParts& parts);

// A <c> element: reference, type ("" for a number), style (-1 for none) and value.
std::string xlsx_cell(const std::string& ref, const std::string& type, const std::string& value, int style = -1);

// Writes an .ods package whose first table holds `table_xml` (rows and cells).
void write_ods(const std::string& path, const std::string& table_xml, const std::string& name = "Tabelle1");

// Builders of Excel binary records.
std::string xlsb_record(std::uint32_t type, const std::string& payload);
std::string xlsb_u32(std::uint32_t value);
std::string xlsb_u16(std::uint16_t value);
std::string xlsb_f64(double value);
std::string xlsb_wide(const std::string& utf8);
// A cell record's column and style header.
std::string xlsb_cell(std::uint32_t col, std::uint32_t style);

struct XlsbParts {
    std::string sheet_records; // the records of sheet1.bin
    std::vector<std::string> shared_strings;
    std::vector<std::uint16_t> style_formats;
    bool date_1904 = false;
};
void write_xlsb(const std::string& path, const XlsbParts& parts);

} // namespace quillmoor::testing
