#pragma once

// Streams a remote source's catalogued entries, for a synchronisation that
// decides which of them a reconciliation must keep.

#include <cstdint>
#include <functional>
#include <string_view>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence {
class Connection;
}

namespace quillmoor::persistence::files {

// Calls `visit(path, remote_id)` for every file of the source that has a remote id.
DbResult<void> for_each_indexed_remote_file(Connection& conn, std::int64_t source_id,
                                            const std::function<void(std::string_view, std::string_view)>& visit);

// Calls `visit(path)` for every folder row of the source.
DbResult<void> for_each_folder_path(Connection& conn, std::int64_t source_id,
                                    const std::function<void(std::string_view)>& visit);

} // namespace quillmoor::persistence::files
