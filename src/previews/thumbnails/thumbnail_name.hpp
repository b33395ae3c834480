#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "support/siphash.hpp"

namespace quillmoor::previews::thumbnails {

// Feeds a path the way its components are compared: the bytes of each
// component in turn (empty ones and a "." after a separator skipped), then one
// word that adds each component's length and rotates right by 2 bits.
void hash_path_components(support::SipHasher13& hasher, std::string_view path);

// The digest of one thumbnail: the path (canonical when possible), the file's
// size and modification time in nanoseconds, and the requested edge.
std::uint64_t shell_thumbnail_digest(std::string_view path, const struct stat& metadata, std::uint32_t max_size);

// "shellthumb_{:016x}.png".
std::string shell_thumbnail_cache_name(std::uint64_t digest);

} // namespace quillmoor::previews::thumbnails
