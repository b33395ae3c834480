#pragma once

// Compact JSON text written straight from the records, byte for byte what
// dumping their JSON values gives, without building those values first: a
// page of 500 records is written while its call holds a read-gate permit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/map/file_record.hpp"
#include "mcp/tools/tool_outcome.hpp"

namespace quillmoor::mcp::tools {

// Appends `text` as a JSON string, escaped as the JSON library escapes it
// (no ASCII-only escaping). `text` must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);
// The same for any bytes, checking them on the way: false when `text` is not
// valid UTF-8, and `out` then holds no JSON to keep.
bool append_json_string_checked(std::string& out, std::string_view text);

// The array of records as records_json(records).dump() writes it; none when
// a text in them is not valid UTF-8, which only the library's own writer
// reports as it does.
std::optional<std::string> records_text(const std::vector<map::FileRecord>& records);

// The success result of a page of records, as json_result(records_json(records))
// answers it.
ToolOutcome records_result(const std::vector<map::FileRecord>& records);

} // namespace quillmoor::mcp::tools
