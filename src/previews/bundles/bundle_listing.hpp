#pragma once

#include <expected>
#include <optional>
#include <string>

#include "models/folder_contents.hpp"

namespace quillmoor::previews::bundles {

// One folder inside an application bundle, read from the disk in the shape of
// a catalogue listing: files, subfolder names (sorted case-blind) and nested
// bundles; names starting with "." are left out. Nothing touches the catalogue.
std::expected<models::FolderContents, std::string> browse_bundle_contents(const std::string& bundle_path,
                                                                          const std::optional<std::string>& sub_path);

} // namespace quillmoor::previews::bundles
