// Excel 97-2003 workbooks (.xls) through libfreexl, which reads the whole
// file (the full parse's 10 MiB bound keeps that small) and hands dates over
// already written out. It skips formulas and gives booleans as integers, so
// those cells are read from the workbook's records afterwards and take the
// place of what it gave.
#include <algorithm>
#include <array>
#include <cstdio>

#include <fmt/format.h>
#include <freexl.h>

#include "previews/sheets/biff_cells.hpp"
#include "previews/sheets/biff_stream.hpp"
#include "previews/sheets/sheet_source.hpp"

namespace quillmoor::previews::sheets {

namespace {

std::string freexl_error(int code) {
    struct Named {
        int code;
        const char* text;
    };
    static constexpr std::array<Named, 8> NAMES{{{FREEXL_FILE_NOT_FOUND, "file not found"},
                                                 {FREEXL_INSUFFICIENT_MEMORY, "not enough memory"},
                                                 {FREEXL_INVALID_CFBF_HEADER, "not an Excel 97-2003 workbook"},
                                                 {FREEXL_CFBF_INVALID_SIGNATURE, "not an Excel 97-2003 workbook"},
                                                 {FREEXL_BIFF_INVALID_BOF, "invalid workbook stream"},
                                                 {FREEXL_BIFF_WORKBOOK_NOT_FOUND, "no workbook stream"},
                                                 {FREEXL_UNSUPPORTED_CHARSET, "unsupported character set"},
                                                 {FREEXL_CRAFTED_FILE, "the file is corrupted"}}};
    for (const auto& named : NAMES)
        if (named.code == code) return fmt::format("{} (freexl error {})", named.text, code);
    return fmt::format("cannot read the workbook (freexl error {})", code);
}

// freexl writes dates as "YYYY-MM-DD", date-times in full and times alone;
// the grid shows every one as a full date and time, a lone time on the
// serial-zero day.
CellValue cell_of(const FreeXL_CellValue& cell) {
    switch (cell.type) {
    case FREEXL_CELL_INT: return static_cast<std::int64_t>(cell.value.int_value);
    case FREEXL_CELL_DOUBLE: return cell.value.double_value;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATETIME: return std::string(cell.value.text_value ? cell.value.text_value : "");
    case FREEXL_CELL_DATE: return std::string(cell.value.text_value ? cell.value.text_value : "") + " 00:00:00";
    case FREEXL_CELL_TIME: return "1899-12-31 " + std::string(cell.value.text_value ? cell.value.text_value : "");
    default: return std::monostate{};
    }
}

class XlsSource final : public SheetSource {
public:
    XlsSource(const void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    ~XlsSource() override { freexl_close(m_handle); }

    std::vector<std::string> sheet_names() const override {
        unsigned int count = 0;
        freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count);
        std::vector<std::string> names;
        for (unsigned short i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(m_handle, i, &name) == FREEXL_OK) names.emplace_back(name ? name : "");
        }
        return names;
    }

    std::expected<void, std::string> read_sheet(const std::string& name, FullWindow& window) override {
        auto names = sheet_names();
        auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return std::unexpected("Worksheet '" + name + "' not found");
        int status = freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(found - names.begin()));
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (status == FREEXL_OK) status = freexl_worksheet_dimensions(m_handle, &rows, &cols);
        if (status != FREEXL_OK) return std::unexpected(freexl_error(status));
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(m_handle, r, c, &cell) == FREEXL_OK) window.add(r, c, cell_of(cell));
            }
        add_record_cells(name, window);
        return {};
    }

private:
    // The constants are shown even when the records cannot be read (an older
    // version, a damaged container that libfreexl still accepted).
    void add_record_cells(const std::string& name, FullWindow& window) const {
        auto stream = read_workbook_stream(m_path);
        if (!stream) return;
        (void)read_biff_extra_cells(
            *stream, name, [&](std::uint32_t r, std::uint32_t c, CellValue v) { window.add(r, c, std::move(v)); });
    }

    const void* m_handle;
    std::string m_path;
};

} // namespace

std::expected<SheetSourcePtr, std::string> open_xls_source(const std::string& path) {
    const void* handle = nullptr;
    int status = freexl_open(path.c_str(), &handle);
    if (status != FREEXL_OK) {
        if (handle) freexl_close(handle);
        return std::unexpected(freexl_error(status));
    }
    return std::make_unique<XlsSource>(handle, path);
}

} // namespace quillmoor::previews::sheets
