#pragma once

#include <filesystem>

#include "support/error.hpp"

namespace quillmoor::support::dirs {

// The application identifier that names our folders below the XDG bases.
inline constexpr const char* APP_ID = "com.quillmoor";

// $XDG_CONFIG_HOME (default ~/.config), the base of the user's configuration.
std::filesystem::path config_home();
// $XDG_DATA_HOME/com.quillmoor (default ~/.local/share/com.quillmoor); not created.
std::filesystem::path app_data_dir();
// $XDG_STATE_HOME/com.quillmoor, where the log file lives; not created.
std::filesystem::path app_state_dir();
// $XDG_CONFIG_HOME/com.quillmoor, where window state lives; not created.
std::filesystem::path app_config_dir();

// The catalogue's folder: QUILLMOOR_DATA_DIR when set and non-empty, else
// the data folder. Created when missing.
Result<std::filesystem::path> catalogue_dir();
// The same folder, not created (for messages about it).
std::filesystem::path catalogue_dir_path();

// The names of those folders inside the data folder, named once.
inline constexpr const char* PREVIEW_DIR_NAME = "preview-temp";
inline constexpr const char* ICON_CACHE_DIR_NAME = "icon_cache";

// Folders the page shows files from; none is created here.
// Preview copies of remote files and thumbnails: data folder / "preview-temp".
std::filesystem::path preview_dir();
// Cached bundle icons: data folder / "icon_cache".
std::filesystem::path icon_cache_dir();

// Creates `path` (and missing parents) as a folder; succeeds when it exists.
Result<void> ensure_dir(const std::filesystem::path& path);

} // namespace quillmoor::support::dirs
