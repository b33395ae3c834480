#pragma once

// One folder listing of a source.

#include <optional>
#include <string>
#include <vector>

#include "models/cloud_subfolder.hpp"
#include "models/indexed_file.hpp"
#include "support/json.hpp"

namespace quillmoor::models {

struct FolderContents {
    // Direct files that are not bundles, in the listing's order.
    std::vector<indexed_file::IndexedFile> files;
    // Names of the direct subfolders.
    std::vector<std::string> subfolders;
    // The same subfolders with their paths; only for cloud and network sources.
    std::optional<std::vector<CloudSubfolder>> cloud_subfolders;
    // Direct application bundles, in the listing's order.
    std::vector<indexed_file::IndexedFile> bundles;
};

// {"files", "subfolders", "cloudSubfolders", "bundles"}; "cloudSubfolders"
// left out when absent.
void to_json(support::json::OrderedJson& j, const FolderContents& contents);

} // namespace quillmoor::models
