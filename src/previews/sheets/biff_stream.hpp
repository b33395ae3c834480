#pragma once

#include <expected>
#include <string>

namespace quillmoor::previews::sheets {

// The bytes of the "Workbook" stream of an Excel 97-2003 file, read out of
// its compound-file container through libgsf; the stream of a file too old to
// have one, or larger than the full parse could ever meet, is refused.
std::expected<std::string, std::string> read_workbook_stream(const std::string& path);

} // namespace quillmoor::previews::sheets
