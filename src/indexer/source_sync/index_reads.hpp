#pragma once

// The short reads that frame an index run, each on the connection it is given
// (a pooled read-only one).

#include <cstdint>
#include <vector>

#include "indexer/walker/entries.hpp"
#include "persistence/db/connection.hpp"

namespace quillmoor::indexer::source_sync {

// The "index_hidden_files" preference: true only for the exact text "true";
// a missing row, any other value or a failed read give false.
bool get_index_hidden_files_setting(persistence::Connection& conn);

// The files a refresh walk handed over, chunk by chunk, in walk order.
using WalkedFiles = std::vector<std::vector<walker::FileEntry>>;

// The archive rows of the source whose members are indexed and that the walk
// found again with the same size and modification time: their members may
// keep their rows. Must run before the refresh rewrites any row. Rows that
// cannot be read are left out (their members are swept).
persistence::DbResult<std::vector<std::int64_t>>
query_unchanged_archive_ids(persistence::Connection& conn, std::int64_t source_id, const WalkedFiles& walked);

} // namespace quillmoor::indexer::source_sync
