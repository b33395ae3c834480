#pragma once

// After a complete remote listing, the source's folder rows are made to
// equal the folders the listing saw.

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_set>
#include <utility>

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
// Rows with an id above `written_up_to` were written after the listing
// began and are never removed.
std::expected<std::pair<std::size_t, std::size_t>, std::string>
apply_cloud_folder_diff(const persistence::store::Database& db, std::int64_t source_id,
                        const std::unordered_set<std::string>& remote, std::int64_t written_up_to = INT64_MAX);

} // namespace quillmoor::cloud::sync
