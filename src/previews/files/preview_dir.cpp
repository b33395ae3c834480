/*
 * Looks after the folder of preview copies: where it is, how a copy is named and which files may
 * be deleted from it. A copy's name is computed from its source, remote id and version alone, so
 * the same version leads to the same name again without any stored index. Cleanup works on
 * resolved paths, never on the spelling it was given.
 */
#include "previews/files/preview_dir.hpp"

#include <optional>

#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "support/dirs.hpp"
#include "support/siphash.hpp"

namespace quillmoor::previews::files {

namespace {

namespace file_io = platform::file_io;
using platform::sys::Follow;

std::string_view last_component(std::string_view name) {
    auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The real location of `path` when it is an existing file directly in `folder`.
// Only that real file is ever deleted, so a link elsewhere that points into the
// folder cannot make the cleanup remove anything outside it.
std::optional<std::string> file_directly_in(const std::string& path, const std::string& folder) {
    auto info = platform::sys::file_status(path, Follow::Links);
    if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
    auto real = platform::sys::canonical_path(path);
    // `folder` must already be canonical, as the comparison is exact. A file in a subfolder is
    // refused too, because its parent is that subfolder.
    if (!real || std::filesystem::path(*real).parent_path() != folder) return std::nullopt;
    return *real;
}

} // namespace

std::filesystem::path preview_temp_dir_path(const std::filesystem::path& app_data_dir) {
    return app_data_dir / support::dirs::PREVIEW_DIR_NAME;
}

std::expected<std::string, std::string> get_preview_temp_dir(const std::filesystem::path& app_data_dir) {
    std::string dir = preview_temp_dir_path(app_data_dir).string();
    if (platform::sys::file_status(dir, Follow::NoLinks)) return dir;
    if (auto made = platform::sys::make_directories(dir); !made)
        return std::unexpected("Cannot create preview temp dir: " + made.error().message);
    return dir;
}

std::string_view copy_extension(std::string_view file_name) {
    auto name = last_component(file_name);
    auto dot = name.rfind('.');
    // ".." needs its own test: its last dot is at index 1, so the check for a leading dot misses
    // it. "a/b.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
    return name.substr(dot + 1);
}

std::string deterministic_temp_name(std::int64_t source_id, std::string_view remote_id, CopyVersion version,
                                    std::string_view file_name) {
    // The order and width of these writes are part of the name; after any change, existing copies
    // are no longer found.
    support::SipHasher13 hasher;
    hasher.write_u64(static_cast<std::uint64_t>(source_id));
    hasher.write(remote_id);
    // UTF-8 never uses this byte, so it marks where the id of varying length ends and the numbers
    // begin.
    hasher.write_u8(0xff);
    hasher.write_u64(static_cast<std::uint64_t>(version.size));
    hasher.write_u64(static_cast<std::uint64_t>(version.modified_at));
    auto extension = copy_extension(file_name);
    if (extension.empty()) return fmt::format("preview_{:016x}", hasher.finish());
    return fmt::format("preview_{:016x}.{}", hasher.finish(), extension);
}

std::uint64_t cleanup_preview_temp_files(const std::filesystem::path& app_data_dir,
                                         const std::vector<std::string>& paths) {
    auto folder = platform::sys::canonical_path(preview_temp_dir_path(app_data_dir).string());
    if (!folder) return 0;
    std::uint64_t removed = 0;
    for (const auto& path : paths) {
        // A path listed twice counts once, since the file is gone by the second look.
        auto real = file_directly_in(path, *folder);
        if (real && platform::sys::remove_file(*real)) ++removed;
    }
    return removed;
}

} // namespace quillmoor::previews::files
