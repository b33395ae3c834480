#pragma once

// The browsing reads of one source: folder listings, flat pages, counts,
// folder sizes, the catalogue's extensions, and the interruption of a pane's
// older reads.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "models/folder_contents.hpp"
#include "models/ids.hpp"
#include "models/scope.hpp"
#include "models/sort.hpp"
#include "persistence/db/database.hpp"
#include "persistence/listings/folder_sizes.hpp"

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands::file {

using FolderSizeInfo = persistence::listings::FolderSizeInfo;

// "READ_CANCELLED" for an interrupted read, otherwise the error's display text.
std::string read_err_to_string(const persistence::DbError& error);

// Lists one folder with the defaults of the interface (name, ascending, no
// hidden entries, no filter); the MCP server calls it without a cancel group.
std::expected<models::FolderContents, std::string>
folder_contents_read(const persistence::store::Database& db, models::SourceId source_id, std::string folder_path,
                     std::optional<models::SortColumn> sort_by, std::optional<models::SortDirection> sort_dir,
                     std::optional<bool> show_hidden, std::optional<models::scope::FilterCriteria> filters,
                     std::optional<std::string> cancel_group, std::optional<std::uint64_t> cancel_gen);

// Every distinct extension of the catalogue outside archives, in byte order.
std::expected<std::vector<std::string>, std::string> distinct_extensions(const persistence::store::Database& db);

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

// Adds "get_folder_contents", "get_files", "get_file_count",
// "get_folder_sizes", "get_extensions" and "cancel_reads".
void register_file_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
