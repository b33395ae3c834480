#include "models/folder_contents.hpp"

namespace quillmoor::models {

namespace {

// One array built in place: a folder may hold tens of thousands of files.
support::json::OrderedJson file_array(const std::vector<indexed_file::IndexedFile>& files) {
    support::json::OrderedJson::array_t array;
    array.reserve(files.size());
    for (const auto& file : files) array.emplace_back(file);
    return support::json::OrderedJson(std::move(array));
}

} // namespace

void to_json(support::json::OrderedJson& j, const FolderContents& contents) {
    j = support::json::OrderedJson::object();
    j["files"] = file_array(contents.files);
    j["subfolders"] = contents.subfolders;
    if (contents.cloud_subfolders) j["cloudSubfolders"] = *contents.cloud_subfolders;
    j["bundles"] = file_array(contents.bundles);
}

} // namespace quillmoor::models
