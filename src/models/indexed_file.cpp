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

void to_json(support::json::OrderedJson& j, const IndexedFile& file) {
    j = support::json::OrderedJson::object();
    write_fields(j, file);
}

} // namespace quillmoor::models::indexed_file
