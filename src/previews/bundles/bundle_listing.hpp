#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "models/folder_contents.hpp"

namespace quillmoor::previews::bundles {

// One folder inside an application bundle, read from the disk in the shape of
// a catalogue listing: files, subfolder names (sorted case-blind) and nested
// bundles (folders `is_bundle` accepts, by the walker's rule); names starting
// with "." are left out. Nothing touches the catalogue. A sub-path stays
// inside its bundle: an absolute one, a ".." step or a link leading out of
// the bundle is refused.
using BundleTest = std::function<bool(const std::string& path)>;
std::expected<models::FolderContents, std::string> browse_bundle_contents(const std::string& bundle_path,
                                                                          const std::optional<std::string>& sub_path,
                                                                          const BundleTest& is_bundle);

} // namespace quillmoor::previews::bundles
