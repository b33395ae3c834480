/*
 * Writes a progress record as a JSON object, keys in the order assigned below; an absent total,
 * error or archive becomes null instead of a missing key.
 */
#include "models/indexing_progress.hpp"

#include "models/json_fields.hpp"

namespace quillmoor::models {

void to_json(support::json::OrderedJson& j, const IndexingProgress& progress) {
    j = support::json::OrderedJson::object();
    j["sourceId"] = progress.source_id;
    j["filesDiscovered"] = progress.files_discovered;
    j["filesTotal"] = nullable(progress.files_total);
    j["isComplete"] = progress.is_complete;
    j["error"] = nullable(progress.error);
    j["currentArchive"] = nullable(progress.current_archive);
}

} // namespace quillmoor::models
