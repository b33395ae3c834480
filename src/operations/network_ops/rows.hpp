#pragma once

// The catalogue kept in step after a change on a share. The change already
// happened, so none of these fails towards the transfer: a failed write is
// logged, and the next synchronisation repairs the rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "network/connector/connector.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::operations::network_ops {

using network::connector::RemoteEntry;

// The row of a file just placed on a share (path = remote id); its id, or none.
std::optional<std::int64_t> insert_network_file(const persistence::store::Database& db, std::int64_t source_id,
                                                const RemoteEntry& entry);

// Rewrites row `file_id` after a rename or a move within its share.
void update_network_index_row(const persistence::store::Database& db, std::int64_t file_id, const RemoteEntry& entry);

// Removes one row by id, lowering its source's count.
void delete_index_row(const persistence::store::Database& db, std::int64_t file_id);

// Removes the source's row at exactly `path` (not an archive member's).
void delete_index_row_by_path(const persistence::store::Database& db, std::int64_t source_id, std::string_view path);

// Removes every file row at or below a folder (exact, case-sensitive prefix),
// lowering the count, in one transaction; the database error's text on failure.
std::expected<void, std::string> delete_folder_rows(const persistence::store::Database& db, std::int64_t source_id,
                                                    std::string_view folder_path);

// A folder row for a folder on a share; failures are ignored.
void insert_network_folder(const persistence::store::Database& db, std::int64_t source_id, std::string_view path);

} // namespace quillmoor::operations::network_ops
