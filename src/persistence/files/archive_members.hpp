#pragma once

// The indexed members of one archive, as browsing reads them: nothing is
// extracted or indexed here.

#include <cstdint>
#include <vector>

#include "models/indexed_file.hpp"
#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::files {

// The rows whose archive_id is the archive's, ordered by their path inside it
// (bytewise); empty for an archive never expanded or an unknown id.
DbResult<std::vector<models::indexed_file::IndexedFile>> read_archive_members(Connection& conn,
                                                                              std::int64_t archive_id);

} // namespace quillmoor::persistence::files
