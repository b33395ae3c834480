#pragma once

// The tag records the interface, the MCP server and source management share.
// The listing filter by tags (TagFilter, TagFilterMode) lives with the other
// filter records in models/scope.hpp.

#include <cstdint>
#include <string>

#include "models/ids.hpp"
#include "support/json.hpp"

namespace quillmoor::models::tag {

// One row of `tags`.
struct Tag {
    TagId id = 0;
    std::string name;
    std::int64_t created_at = 0; // Unix seconds

    bool operator==(const Tag&) const = default;
};

// A tag with the number of files that carry it.
struct TagWithCount {
    Tag tag;
    std::uint64_t file_count = 0;

    bool operator==(const TagWithCount&) const = default;
};

// The outcome of a rename: the renamed tag, or the tag it was merged into.
struct RenameTagResult {
    Tag tag;
    bool merged = false;

    bool operator==(const RenameTagResult&) const = default;
};

// One saved assignment of a source, by file path, kept across a re-index.
struct TagMapping {
    std::string path;
    TagId tag_id = 0;

    bool operator==(const TagMapping&) const = default;
};

// {"id", "name", "createdAt"}
void to_json(support::json::OrderedJson& j, const Tag& tag);
// {"id", "name", "createdAt", "fileCount"}, flat.
void to_json(support::json::OrderedJson& j, const TagWithCount& tag);
// {"tag": {...}, "merged": bool}
void to_json(support::json::OrderedJson& j, const RenameTagResult& result);

} // namespace quillmoor::models::tag
