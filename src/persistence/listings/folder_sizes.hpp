#pragma once

// The total size and number of catalogued files in the subtrees of several
// folders of one source, measured in one cancellable read.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/ids.hpp"
#include "persistence/listings/folder_listing.hpp"
#include "persistence/listings/listing_sql.hpp"
#include "support/json.hpp"

namespace quillmoor::persistence::listings {

// One folder's subtree: every file row outside archives, hidden ones and
// bundles included.
struct FolderSizeInfo {
    std::uint64_t total_size = 0;
    std::uint64_t file_count = 0;
    bool operator==(const FolderSizeInfo&) const = default;
};

// {"totalSize", "fileCount"}.
void to_json(support::json::OrderedJson& j, const FolderSizeInfo& info);

// By folder path exactly as requested; a path given twice is one entry.
using FolderSizes = std::map<std::string, FolderSizeInfo>;

// Measures each path in order on one connection, one prepared statement per
// shape (a folder, the root); the first failure fails the whole read.
// `source_type` is the sources.type of the id, none for an unknown id.
DbResult<FolderSizes> read_folder_sizes(Connection& conn, ListingPlan plan, models::SourceId source_id,
                                        std::optional<std::string_view> source_type,
                                        const std::vector<std::string>& folder_paths);

// The command's course: no read at all for no paths, the source's type and
// the plan from plain pooled reads, then the measurement as one cancellable
// read.
std::expected<FolderSizes, std::string> folder_sizes_read(const store::Database& db, models::SourceId source_id,
                                                          const std::vector<std::string>& folder_paths,
                                                          const CancelTag& cancel);

} // namespace quillmoor::persistence::listings
