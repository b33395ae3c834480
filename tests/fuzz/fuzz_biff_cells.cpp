// Arbitrary BIFF workbook streams (the bytes inside an .xls container) read
// for the cells of the sheet named "Sheet1": the formula results and
// constants the sheet preview adds to what libfreexl gives. No crash, no
// empty cell handed over, and each shows as text.

#include <string>
#include <variant>

#include "fuzz_support.hpp"
#include "previews/sheets/biff_cells.hpp"
#include "previews/sheets/cell.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace sheets = previews::sheets;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)sheets::read_biff_extra_cells(fuzzing::as_text(data, size), "Sheet1",
                                        [](std::uint32_t, std::uint32_t, sheets::CellValue value) {
                                            require(!sheets::is_empty(value));
                                            if (auto* text = std::get_if<std::string>(&value)) require(!text->empty());
                                            (void)sheets::format_cell(value);
                                        });
    return 0;
}
