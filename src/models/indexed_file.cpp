#include "models/indexed_file.hpp"

#include "models/json_fields.hpp"

namespace quillmoor::models::indexed_file {

void write_fields(support::json::OrderedJson& object, const IndexedFile& file) {
    object["id"] = file.id;
    object["sourceId"] = file.source_id;
    object["name"] = file.name;
    object["extension"] = nullable(file.extension);
    object["path"] = file.path;
    object["size"] = file.size;
    object["modifiedAt"] = file.modified_at;
    object["archiveId"] = nullable(file.archive_id);
    object["archivePath"] = nullable(file.archive_path);
    object["remoteId"] = nullable(file.remote_id);
    object["mimeType"] = nullable(file.mime_type);
    object["isBundle"] = file.is_bundle;
}

// Listings answer tens of thousands of these at once: the members go straight
// into a fresh object in their fixed order, without the key lookups and
// regrowth that filling it key by key costs.
void to_json(support::json::OrderedJson& j, const IndexedFile& file) {
    support::json::OrderedJson::object_t object;
    object.reserve(12);
    object.emplace_back("id", file.id);
    object.emplace_back("sourceId", file.source_id);
    object.emplace_back("name", file.name);
    object.emplace_back("extension", nullable(file.extension));
    object.emplace_back("path", file.path);
    object.emplace_back("size", file.size);
    object.emplace_back("modifiedAt", file.modified_at);
    object.emplace_back("archiveId", nullable(file.archive_id));
    object.emplace_back("archivePath", nullable(file.archive_path));
    object.emplace_back("remoteId", nullable(file.remote_id));
    object.emplace_back("mimeType", nullable(file.mime_type));
    object.emplace_back("isBundle", file.is_bundle);
    j = std::move(object);
}

} // namespace quillmoor::models::indexed_file
