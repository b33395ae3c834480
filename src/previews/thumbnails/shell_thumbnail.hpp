#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace quillmoor::previews::thumbnails {

// How long the helper may take before it is killed.
inline constexpr std::chrono::milliseconds HELPER_TIME_LIMIT{15'000};

// Where the thumbnail helper and the cache folder are found.
struct ThumbnailSetup {
    // The helper executable; a failure carries the reason it cannot be located.
    std::function<std::expected<std::filesystem::path, std::string>()> locate_helper;
    // The preview folder, created when missing; a failure is the command's message.
    std::function<std::expected<std::string, std::string>()> preview_dir;
    std::chrono::milliseconds time_limit = HELPER_TIME_LIMIT;
};

// `vistrel` beside the running executable.
std::expected<std::filesystem::path, std::string> helper_beside_executable();

// The path of a PNG thumbnail of a local file fitting `max_size` pixels: the
// cached one when the file is unchanged, else one the helper writes now.
// Blocks while the helper runs.
std::expected<std::string, std::string> generate_shell_thumbnail(const ThumbnailSetup& setup, const std::string& path,
                                                                 std::uint32_t max_size);

} // namespace quillmoor::previews::thumbnails
