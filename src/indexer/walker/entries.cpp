/*
 * Turns a path and its stat data into the entry a walk delivers, and recognises application
 * bundles by their extension. Both builders share one helper for name, extension, time and hidden
 * flag, and differ only in size and bundle mark.
 */
#include "indexer/walker/entries.hpp"

#include <algorithm>
#include <cctype>

#include <fcntl.h>

#include "platform/sys.hpp"
#include "support/utf8.hpp"

namespace quillmoor::indexer::walker {

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // std::tolower is undefined for negative values other than EOF, which a plain char can
        // hold for non-ASCII bytes, hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::int64_t unix_seconds_or_zero(const struct stat& metadata) {
    // Times before 1970 are clamped: -5 gives 0.
    return metadata.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(metadata.st_mtim.tv_sec) : 0;
}

FileEntry entry_from(std::string path, const struct stat& metadata) {
    FileEntry entry;
    entry.name = std::string(last_component(path));
    if (auto extension = raw_extension(entry.name)) entry.extension = support::utf8::to_lower_utf8(*extension);
    entry.modified_at = unix_seconds_or_zero(metadata);
    entry.is_hidden = !entry.name.empty() && entry.name.front() == '.';
    // Moved last, because the name above is read from the path.
    entry.path = std::move(path);
    return entry;
}

} // namespace

bool has_bundle_extension(std::string_view path) {
    auto extension = raw_extension(last_component(path));
    return extension && iequals_ascii(*extension, "app");
}

bool is_macos_bundle(const std::string& path) {
    // Links are followed, so a link to a folder passes too if the link's own name has the
    // extension.
    auto metadata = platform::sys::stat_at(AT_FDCWD, path.c_str(), platform::sys::Follow::Links);
    return metadata && S_ISDIR(metadata->st_mode) && has_bundle_extension(path);
}

FileEntry build_file_entry(std::string path, const struct stat& metadata) {
    FileEntry entry = entry_from(std::move(path), metadata);
    entry.size = static_cast<std::uint64_t>(metadata.st_size);
    return entry;
}

FileEntry build_bundle_entry(std::string path, const struct stat& metadata) {
    FileEntry entry = entry_from(std::move(path), metadata);
    entry.is_bundle = true;
    return entry;
}

} // namespace quillmoor::indexer::walker
