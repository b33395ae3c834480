/*
 * Chooses a workbook reader for a path and adapts the xlsx reader to the common source interface.
 * The path's extension selects one opener, or the openers are tried in turn. An opened xlsx file
 * moves into the workbook, which moves into the source that owns it from then on. Reading a sheet
 * takes two steps in a fixed order: the cells go into the window, then the shared-string cells it
 * holds get their texts.
 */
#include "previews/sheets/sheet_source.hpp"

#include <array>

#include "platform/file_io.hpp"
#include "previews/sheets/xlsx_workbook.hpp"

namespace quillmoor::previews::sheets {

namespace {

using Opener = std::expected<SheetSourcePtr, std::string> (*)(const std::string&);

class XlsxSource final : public SheetSource {
public:
    explicit XlsxSource(XlsxWorkbook workbook) : m_workbook(std::move(workbook)) {}

    std::vector<std::string> sheet_names() const override {
        std::vector<std::string> names;
        for (const auto& sheet : m_workbook.sheets()) names.push_back(sheet.name);
        return names;
    }

    std::expected<void, std::string> read_sheet(const std::string& name, FullWindow& window) override {
        for (const auto& sheet : m_workbook.sheets())
            if (sheet.name == name) return read_cells(sheet, window);
        return std::unexpected("Worksheet '" + name + "' not found");
    }

private:
    std::expected<void, std::string> read_cells(const SheetEntry& sheet, FullWindow& window) {
        auto read = m_workbook.read_cells(
            sheet, [&](std::uint32_t r, std::uint32_t c, CellValue v) { window.add(r, c, std::move(v)); });
        if (!read) return read;
        // Runs after the last cell has been added, so texts are looked up just for what the window
        // holds by then.
        auto resolved = m_workbook.resolve_shared_strings(window.cells());
        if (!resolved) return std::unexpected(resolved.error());
        return {};
    }

    XlsxWorkbook m_workbook;
};

// The dot is sought after the last slash, so "a.b/file" has no extension. A leading dot does not
// count either: ".xlsx" gives an empty result. The view points into `path`.
std::string_view extension_of(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// The comparison is exact, so "XLSX" yields null and leads to trying the readers in turn.
Opener opener_for(std::string_view extension) {
    if (extension == "xls" || extension == "xla") return open_xls_source;
    if (extension == "xlsx" || extension == "xlsm" || extension == "xlam") return open_xlsx_source;
    if (extension == "xlsb") return open_xlsb_source;
    if (extension == "ods") return open_ods_source;
    return nullptr;
}

} // namespace

std::expected<SheetSourcePtr, std::string> open_xlsx_source(const std::string& path) {
    auto file = platform::file_io::open_for_reading(path);
    if (!file) return std::unexpected(file.error().message);
    auto workbook = XlsxWorkbook::open(std::move(*file));
    if (!workbook) return std::unexpected(workbook.error());
    return std::make_unique<XlsxSource>(std::move(*workbook));
}

std::expected<SheetSourcePtr, std::string> open_with_detection(const std::string& path) {
    // A recognised extension is final: if its reader fails, that error is returned and no other
    // reader is tried.
    if (Opener opener = opener_for(extension_of(path))) return opener(path);
    for (Opener opener : std::array<Opener, 4>{open_xls_source, open_xlsx_source, open_xlsb_source, open_ods_source})
        if (auto source = opener(path)) return source;
    return std::unexpected(std::string("Cannot detect file format"));
}

} // namespace quillmoor::previews::sheets
