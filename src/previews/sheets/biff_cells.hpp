#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "previews/sheets/grid.hpp"

namespace quillmoor::previews::sheets {

// The cells of one sheet of an Excel 97-2003 (BIFF8) workbook stream that
// libfreexl leaves out or hands over as plain integers: the cached results
// of formulas (numbers, dates, text, booleans, errors) and the boolean and
// error constants. A stream of an older version, or an encrypted one, has
// none to give.
std::expected<void, std::string> read_biff_extra_cells(std::string_view stream, const std::string& sheet_name,
                                                       const CellSink& sink);

} // namespace quillmoor::previews::sheets
