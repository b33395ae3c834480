/*
 * Produces the preview grid of a workbook's first sheet by one of two routes that share the same
 * limits. The streaming route checks the size, reads cells through a StreamingWindow and resolves
 * shared strings. If that fails and the file is small enough, it hands the path to the full parse,
 * which starts again from the file with a FullWindow. Failures travel up as strings, prefixed
 * where they arise with the step that failed.
 */
#include "previews/sheets/spreadsheet_preview.hpp"

#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "previews/office/size_guard.hpp"
#include "previews/sheets/sheet_source.hpp"
#include "previews/sheets/streaming_window.hpp"
#include "previews/sheets/xlsx_workbook.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::sheets {

namespace {

constexpr const char* LOG_TARGET = "quillmoor_lib::commands::office";

// Lower-cases the extension first, so "Book.XLSX" streams too, although open_with_detection
// compares extensions exactly. A name that is nothing but ".xlsx" does not stream.
bool streams(const std::string& path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    auto extension = support::utf8::to_lower_utf8(name.substr(dot + 1));
    return extension == "xlsx" || extension == "xlsm";
}

// Reads the first sheet through the window; a failure past the window only
// costs the totals their last rows.
std::expected<SpreadsheetPreviewResponse, std::string> stream_first_sheet(const std::string& path, GridLimits limits) {
    auto file = platform::file_io::open_for_reading(path);
    if (!file) return std::unexpected("Cannot open spreadsheet: " + file.error().message);
    auto workbook = XlsxWorkbook::open(std::move(*file));
    if (!workbook) return std::unexpected("Cannot open spreadsheet: " + workbook.error());
    if (workbook->sheets().empty()) return std::unexpected(std::string("Spreadsheet has no sheets"));
    const auto& sheet = workbook->sheets().front();
    StreamingWindow window(limits);
    auto read = workbook->read_cells(
        sheet, [&](std::uint32_t r, std::uint32_t c, CellValue v) { window.add(r, c, std::move(v)); });
    // Once a cell below the window has been seen, the grid's rows are complete and a later error
    // touches just the measured extent. Before that point rows could be missing, so the error is
    // returned and the caller may fall back.
    if (!read && !window.passed()) return std::unexpected("Cannot read sheet: " + read.error());
    if (!read)
        support::log::get(LOG_TARGET)
            ->warn("extent scan stopped early for {}: {} — totals fall back to the rows read", path, read.error());
    // Must come before result(), which formats the cell values into the grid's text.
    if (auto resolved = workbook->resolve_shared_strings(window.cells()); !resolved)
        return std::unexpected("Cannot read sheet: " + resolved.error());
    return window.result(sheet.name);
}

} // namespace

std::expected<SpreadsheetPreviewResponse, std::string> streaming_preview(const std::string& path, GridLimits limits) {
    // A file refused here is not passed on to the full parse.
    auto size = office::guard_preview_size(path, STREAMING_SIZE_LIMIT, "Spreadsheet");
    if (!size) return std::unexpected(size.error());
    auto streamed = stream_first_sheet(path, limits);
    if (streamed) return streamed;
    support::log::get(LOG_TARGET)
        ->warn("streaming preview failed for {} ({} bytes): {} — falling back to the full parse", path, *size,
               streamed.error());
    // The fallback has the lower limit. A 20,971,520-byte file may stream, but if streaming fails
    // it ends here, reported as 20.0 MB against a limit of 10 MB. A file of exactly 10,485,760
    // bytes still goes on.
    if (*size > FULL_PARSE_SIZE_LIMIT)
        return std::unexpected(fmt::format(
            "Cannot preview spreadsheet: {} (the fallback reader is limited to {:.0f} MB and this file is {:.1f} MB)",
            streamed.error(), FULL_PARSE_SIZE_LIMIT / 1'048'576.0, *size / 1'048'576.0));
    return full_parse_preview(path, limits);
}

std::expected<SpreadsheetPreviewResponse, std::string> full_parse_preview(const std::string& path, GridLimits limits) {
    // Checked here as well because formats that do not stream arrive without an earlier size
    // check.
    if (auto size = office::guard_preview_size(path, FULL_PARSE_SIZE_LIMIT, "Spreadsheet"); !size)
        return std::unexpected(size.error());
    auto source = open_with_detection(path);
    if (!source) return std::unexpected("Cannot open spreadsheet: " + source.error());
    auto names = (*source)->sheet_names();
    if (names.empty()) return std::unexpected(std::string("Spreadsheet has no sheets"));
    FullWindow window(limits);
    // Unlike the streaming route, a read error here fails the preview even if some cells were
    // already read.
    if (auto read = (*source)->read_sheet(names.front(), window); !read)
        return std::unexpected("Cannot read sheet: " + read.error());
    return window.result(names.front());
}

std::expected<SpreadsheetPreviewResponse, std::string>
spreadsheet_preview_blocking(const std::string& path, std::optional<std::uint64_t> max_rows,
                             std::optional<std::uint64_t> max_cols) {
    GridLimits limits = grid_limits(max_rows, max_cols);
    if (streams(path)) return streaming_preview(path, limits);
    return full_parse_preview(path, limits);
}

} // namespace quillmoor::previews::sheets
