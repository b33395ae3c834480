#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The private cache folder "preview-temp" in the application data folder: the
// local copies of remote files the preview pane shows, and thumbnails.
namespace quillmoor::previews::files {

// Where the folder is (below `app_data_dir`); nothing is created.
std::filesystem::path preview_temp_dir_path(const std::filesystem::path& app_data_dir);

// The folder below the application data folder, created when missing;
// "Cannot create preview temp dir: {}" when it cannot be.
std::expected<std::string, std::string> get_preview_temp_dir(const std::filesystem::path& app_data_dir);

// The version of a remote file a preview copy was made from, as the
// catalogue row gives it: a rewritten file differs in one of them.
struct CopyVersion {
    std::int64_t size = 0;
    std::int64_t modified_at = 0;
};

// "preview_{:016x}" plus "." and the file name's extension when it has one:
// the digest covers the source id, the remote id and the version, not the
// name, so a new version of the file gets a copy of its own.
std::string deterministic_temp_name(std::int64_t source_id, std::string_view remote_id, CopyVersion version,
                                    std::string_view file_name);

// The extension of a file name's last component as the copy names use it:
// none for "README", ".bashrc", ".." and "name.".
std::string_view copy_extension(std::string_view file_name);

// Deletes each path that names a file lying directly in the preview folder
// (links resolved on both sides) and answers how many were deleted; anything
// else is skipped without a word.
std::uint64_t cleanup_preview_temp_files(const std::filesystem::path& app_data_dir,
                                         const std::vector<std::string>& paths);

} // namespace quillmoor::previews::files
