// Previews arbitrary spreadsheets (xlsx, xlsb, ods, xls, or a name that
// leaves the kind to detection: the first byte picks) with small limits: no
// crash, and a grid no larger than the limits asked for.

#include "fuzz_support.hpp"
#include "previews/sheets/spreadsheet_preview.hpp"

using namespace quillmoor;
using fuzzing::require;

namespace {

constexpr const char* SHEET_KINDS[] = {"in.xlsx", "in.xlsb", "in.ods", "in.xls", "in.sheet"};
constexpr std::uint64_t ROWS = 20, COLS = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [choice, bytes] = fuzzing::split_variant(data, size);
    fuzzing::CaseFolder folder;
    auto path = folder.write(SHEET_KINDS[choice % 5], bytes);
    auto preview = previews::sheets::spreadsheet_preview_blocking(path, ROWS, COLS);
    if (!preview) return 0;
    require(preview->rows.size() <= ROWS && preview->headers.size() <= COLS);
    for (const auto& row : preview->rows) require(row.size() == preview->headers.size());
    require(preview->total_rows >= preview->rows.size());
    return 0;
}
