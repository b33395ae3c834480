#pragma once

// Attaches each file's tags and colour label to file rows: two lookups for
// the whole list, never one per file.

#include <expected>
#include <string>
#include <vector>

#include "mcp/map/file_record.hpp"
#include "persistence/db/connection.hpp"

namespace quillmoor::mcp::tools {

// Same length and order as `files`; a failed lookup fails the whole list.
std::expected<std::vector<map::FileRecord>, std::string>
enrich_files(persistence::Connection& conn, std::vector<models::indexed_file::IndexedFile> files);

// The records as one JSON array, keys in their declared order.
support::json::OrderedJson records_json(const std::vector<map::FileRecord>& records);

} // namespace quillmoor::mcp::tools
