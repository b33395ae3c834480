/*
 * Writes a subfolder as a fresh JSON object, its name before its id.
 */
#include "models/cloud_subfolder.hpp"

namespace quillmoor::models {

void to_json(support::json::OrderedJson& j, const CloudSubfolder& folder) {
    j = support::json::OrderedJson::object();
    j["name"] = folder.name;
    j["id"] = folder.id;
}

} // namespace quillmoor::models
