/*
 * Names a cached thumbnail after everything that should make it stale: the file's path, size,
 * modification time and the requested edge. shell_thumbnail_digest feeds them in a fixed order
 * into one fresh hasher, and the digest becomes 16 hex digits of the name. Changing that order or
 * a written width gives other names, so thumbnails cached before would not be found.
 */
#include "previews/thumbnails/thumbnail_name.hpp"

#include <bit>

#include <fmt/format.h>

namespace quillmoor::previews::thumbnails {

namespace {

// A "." component right after a separator names the same folder and is skipped.
std::size_t skip_current_dir(std::string_view tail) { return tail == "." || tail.starts_with("./") ? 1 : 0; }

// Nanoseconds since the epoch as 128 bits; 0 for times before it.
void hash_modification_time(support::SipHasher13& hasher, const struct stat& metadata) {
    if (metadata.st_mtim.tv_sec < 0) return hasher.write_u128(0, 0);
    // Widened before the multiplication, since more than about 18.4 billion seconds would overflow
    // 64 bits as nanoseconds.
    unsigned __int128 nanos = static_cast<unsigned __int128>(metadata.st_mtim.tv_sec) * 1'000'000'000u +
                              static_cast<unsigned __int128>(metadata.st_mtim.tv_nsec);
    hasher.write_u128(static_cast<std::uint64_t>(nanos), static_cast<std::uint64_t>(nanos >> 64));
}

} // namespace

void hash_path_components(support::SipHasher13& hasher, std::string_view path) {
    std::uint64_t lengths = 0;
    auto take = [&](std::string_view component) {
        hasher.write(component);
        // Keeps "/ab/c" and "/a/bc" apart, whose component bytes join to the same text: lengths 2
        // then 1 give 0x6000000000000000, 1 then 2 give 0x9000000000000000.
        lengths = std::rotr(lengths + component.size(), 2);
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        if (i > start) take(path.substr(start, i - start));
        start = i + 1;
        // In "/a/./b" this steps over the dot, so the next separator finds an empty component and
        // takes nothing; a leading "./" is kept, as no separator precedes it.
        start += skip_current_dir(path.substr(start));
    }
    if (start < path.size()) take(path.substr(start));
    hasher.write_u64(lengths);
}

std::uint64_t shell_thumbnail_digest(std::string_view path, const struct stat& metadata, std::uint32_t max_size) {
    support::SipHasher13 hasher;
    hash_path_components(hasher, path);
    hasher.write_u64(static_cast<std::uint64_t>(metadata.st_size));
    hash_modification_time(hasher, metadata);
    hasher.write_u32(max_size);
    return hasher.finish();
}

std::string shell_thumbnail_cache_name(std::uint64_t digest) { return fmt::format("shellthumb_{:016x}.png", digest); }

} // namespace quillmoor::previews::thumbnails
