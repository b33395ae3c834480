#pragma once

// After a complete remote listing, the source's folder rows are made to
// equal the folders the listing saw.

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_set>
#include <utility>

#include "persistence/folders/row_mark.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::cloud::sync {

// Paths per removal or write transaction, so other writers get turns between chunks.
inline constexpr std::size_t FOLDER_CHUNK = 1000;

// Removes the rows of folders not in `remote` (exactly those paths, not
// what lies below them), then inserts the missing ones and repairs wrong
// parent paths. Answers (removed, inserted or repaired); a failed chunk
// stops the work and gives the database's text, earlier chunks staying.
// Rows written after `written_before` (inserted, renamed or moved) are
// never removed.
std::expected<std::pair<std::size_t, std::size_t>, std::string>
apply_cloud_folder_diff(const persistence::store::Database& db, std::int64_t source_id,
                        const std::unordered_set<std::string>& remote,
                        const persistence::folders::RowMark& written_before = {});

} // namespace quillmoor::cloud::sync
