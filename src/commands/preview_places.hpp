#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/desktop_open.hpp"

namespace quillmoor::commands {

// Where the preview commands keep and find things, registered at start-up
// (tests register their own): the application data folder for "preview-temp"
// and "icon_cache", and the thumbnail helper or why it cannot be located.
struct PreviewPlaces {
    std::filesystem::path app_data_dir;
    std::expected<std::filesystem::path, std::string> helper;
};

// The data folder of support::dirs and `vistrel` beside the running executable.
PreviewPlaces default_preview_places();

// The desktop hand-overs of "open_file" and "reveal_in_file_manager".
using DesktopLauncher = platform::desktop::Launcher;

} // namespace quillmoor::commands
