#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "previews/office/zip_package.hpp"
#include "previews/sheets/grid.hpp"
#include "previews/sheets/number_formats.hpp"
#include "previews/sheets/shared_strings.hpp"

namespace quillmoor::previews::sheets {

// One sheet of a workbook: its name and the package member that holds it.
struct SheetEntry {
    std::string name;
    std::string member;
};

// An Office Open XML workbook (.xlsx, .xlsm): its sheets and date styles are
// read on opening; sheets are then streamed cell by cell, and the shared
// strings read afterwards for the cells kept.
class XlsxWorkbook {
public:
    // Fails with the package's or the workbook part's reading error.
    static std::expected<XlsxWorkbook, std::string> open(platform::sys::Fd file);

    const std::vector<SheetEntry>& sheets() const { return m_sheets; }

    // Hands every non-empty cell of a sheet to `sink` in document order, date
    // styles applied and shared strings as their index. Fails with the
    // reading error (the cells before it have been handed over).
    std::expected<void, std::string> read_cells(const SheetEntry& sheet, const CellSink& sink) const;

    // Gives the shared-string cells among `cells` their texts, reading only
    // those from the part; fails with the part's reading error or naming an
    // index it lacks. Returns what was kept.
    std::expected<SharedStringPicks, std::string> resolve_shared_strings(std::vector<PlacedCell>& cells) const;

private:
    explicit XlsxWorkbook(office::ZipPackage package) : m_package(std::move(package)) {}
    std::expected<void, std::string> read_workbook_part();
    void read_styles();

    office::ZipPackage m_package;
    std::vector<SheetEntry> m_sheets;
    DateStyles m_styles;
    bool m_1904 = false;
};

// Where a relationship target points inside the package, from the folder of
// the part that names it ("worksheets/sheet1.xml" below "xl/", "/xl/a.xml").
std::string resolve_part_target(std::string_view base_folder, std::string_view target);

} // namespace quillmoor::previews::sheets
