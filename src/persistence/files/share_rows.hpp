#pragma once

// The rows of files on a network share, written after the share itself was
// changed: a file's path is also its remote id, so both move together. These
// writes follow a change that already happened on the share.

#include <cstdint>
#include <optional>
#include <string_view>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::files {

// What a share reported for a file after it was renamed or moved.
struct ShareFileEntry {
    std::string_view name;
    std::string_view path;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> modified_at;
};

// Rewrites the row `id` from the entry: name, extension, path, parent path and
// remote id; size and time only where the entry gives them.
DbResult<void> update_share_file_row(const store::Database& db, std::int64_t id, const ShareFileEntry& entry);

// Removes the source's own row at exactly `path` (never an archive member's)
// with the members of an archive there, lowering the file count, in one
// transaction. Answers the rows removed.
DbResult<std::int64_t> delete_share_file_row(const store::Database& db, std::int64_t source_id, std::string_view path);

// A folder moved within its share from `old_path` to `new_path`: every folder
// and file row of the subtree rewritten (exact, case-sensitive prefix), remote
// ids following the paths, in one transaction. Answers the file rows moved.
DbResult<std::int64_t> move_share_subtree_rows(const store::Database& db, std::int64_t source_id,
                                               std::string_view old_path, std::string_view new_path);

} // namespace quillmoor::persistence::files
