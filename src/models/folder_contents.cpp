#include "models/folder_contents.hpp"

namespace quillmoor::models {

void to_json(support::json::OrderedJson& j, const FolderContents& contents) {
    j = support::json::OrderedJson::object();
    j["files"] = contents.files;
    j["subfolders"] = contents.subfolders;
    if (contents.cloud_subfolders) j["cloudSubfolders"] = *contents.cloud_subfolders;
    j["bundles"] = contents.bundles;
}

} // namespace quillmoor::models
