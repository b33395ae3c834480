#pragma once

// One `files` row as listings, search and the MCP server return it.

#include <cstdint>
#include <optional>
#include <string>

#include "models/ids.hpp"
#include "support/json.hpp"

namespace quillmoor::models::indexed_file {

struct IndexedFile {
    FileId id = 0;
    SourceId source_id = 0;
    std::string name;
    std::optional<std::string> extension;
    // Full path (local) or path from the remote root.
    std::string path;
    std::uint64_t size = 0;
    // Unix seconds.
    std::int64_t modified_at = 0;
    // The archive row that contains this member.
    std::optional<ArchiveId> archive_id;
    // Path inside the archive.
    std::optional<std::string> archive_path;
    // Provider or share id of a remote file.
    std::optional<std::string> remote_id;
    std::optional<std::string> mime_type;
    // An application bundle shown as one file.
    bool is_bundle = false;
};

// Appends the twelve file keys, in their fixed order, to an existing object
// (records that embed a file put them beside their own keys).
void write_fields(support::json::OrderedJson& object, const IndexedFile& file);

// The twelve camelCase keys, every one always written (null when absent).
void to_json(support::json::OrderedJson& j, const IndexedFile& file);

} // namespace quillmoor::models::indexed_file
