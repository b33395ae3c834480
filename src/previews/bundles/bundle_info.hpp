#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quillmoor::previews::bundles {

// The name and icon an application bundle shows.
struct BundleInfo {
    std::optional<std::string> icon_url;     // "data:image/png;base64,…" of a 64 × 64 PNG
    std::optional<std::string> display_name; // from the bundle's property list
};

// {"iconUrl", "displayName"}.
void to_json(nlohmann::ordered_json& j, const BundleInfo& info);

// Reads Contents/Info.plist (XML or binary) for the display name and makes
// the icon named there into a PNG, kept in "icon_cache" of the data folder
// under a name derived from `bundle_path` as given.
std::expected<BundleInfo, std::string> get_bundle_info(const std::string& bundle_path,
                                                       const std::filesystem::path& app_data_dir);

// "{:x}.png" of the digest over the path's bytes and 0xFF.
std::string icon_cache_name(std::string_view bundle_path);

// The icon file a bundle names: "CFBundleIconFile" or "CFBundleIconName", with
// ".icns" added when the name has no dot; none for a name that is absolute or
// steps out of the bundle's resources with "..".
std::optional<std::string> icon_file_name(std::string_view name);

} // namespace quillmoor::previews::bundles
