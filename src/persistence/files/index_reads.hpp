#pragma once

// The file rows a refresh reads before it rewrites any.

#include <cstdint>
#include <string>
#include <vector>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::files {

// An archive row whose members are indexed.
struct IndexedArchive {
    std::int64_t id = 0;
    std::string path;
    std::int64_t modified_at = 0;
    std::int64_t size = 0;
};

// The source's archive rows that have members, on the connection given (a
// pooled read-only one). A row that cannot be read ends the listing with
// what it has (the members of those left out are swept).
DbResult<std::vector<IndexedArchive>> read_indexed_archives(Connection& conn, std::int64_t source_id);

} // namespace quillmoor::persistence::files
