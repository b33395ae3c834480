#pragma once

// OneDrive behind the drive contract: items addressed by their ids, or by
// their paths where no id is known.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/drive/drive.hpp"
#include "cloud/graph/records.hpp"

namespace quillmoor::cloud::graph_api {

const drive::Provider& graph_provider();

// The item's path inside the drive: its parent's path after the first
// ":/", then "/" and its name; "/{name}" for the drive root.
std::string search_hit_path(const DriveItem& item);
// Whether a file passes the extension list (none or empty: every file);
// ASCII case is ignored and a name without "." is compared whole.
bool wanted_extension(const DriveItem& item, const std::optional<std::vector<std::string>>& extensions);

// The address asking for an item's web page only.
std::string web_link_request(std::string_view graph_base, std::string_view item);

} // namespace quillmoor::cloud::graph_api
