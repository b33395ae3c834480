/*
 * Writes the tag records as JSON objects, the two larger ones building on the form of a plain tag.
 */
#include "models/tag.hpp"

namespace quillmoor::models::tag {

void to_json(support::json::OrderedJson& j, const Tag& tag) {
    j = support::json::OrderedJson{{"id", tag.id}, {"name", tag.name}, {"createdAt", tag.created_at}};
}

void to_json(support::json::OrderedJson& j, const TagWithCount& tag) {
    // Must come first: it assigns a whole new object to j, which would erase a count written
    // earlier.
    to_json(j, tag.tag);
    j["fileCount"] = tag.file_count;
}

void to_json(support::json::OrderedJson& j, const RenameTagResult& result) {
    j = support::json::OrderedJson{{"tag", result.tag}, {"merged", result.merged}};
}

} // namespace quillmoor::models::tag
