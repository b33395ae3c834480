#pragma once

// The arguments of the "browse" tool and the one container they must name.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mcp/map/sort_inputs.hpp"
#include "models/indexed_file.hpp"
#include "support/json.hpp"

namespace quillmoor::mcp::map {

// One level of a source's folder.
struct FolderTarget {
    std::uint64_t source_id = 0;
    std::string folder_path;
    bool operator==(const FolderTarget&) const = default;
};

// The indexed members of an archive.
struct ArchiveTarget {
    std::uint64_t archive_id = 0;
    bool operator==(const ArchiveTarget&) const = default;
};

using BrowseTarget = std::variant<FolderTarget, ArchiveTarget>;

// Every key optional, null means absent, unknown keys ignored.
struct BrowseInput {
    std::optional<std::uint64_t> source_id;
    std::optional<std::string> folder_path;
    std::optional<std::uint64_t> archive_id;
    std::optional<bool> include_hidden;
    std::optional<SearchSortInput> sort_by;
    std::optional<SortDirInput> sort_dir;

    static support::json::DecodeResult<BrowseInput> decode(const support::json::Json& value);

    // The container named, or the message that says what is missing or too much.
    std::expected<BrowseTarget, std::string> target() const;
};

// A folder's files with its bundles after them, sorted stably by the key:
// names with A-Z folded compared bytewise, sizes and times as numbers.
std::vector<models::indexed_file::IndexedFile>
order_folder_files(std::vector<models::indexed_file::IndexedFile> files,
                   std::vector<models::indexed_file::IndexedFile> bundles, SearchSortInput key, bool descending);

} // namespace quillmoor::mcp::map
