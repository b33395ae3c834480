/*
 * Hashes an archive path and a member path into one number and prints it as a folder name. The
 * archive path is fed component by component, the member path byte for byte.
 */
#include "archives/member_digest.hpp"

#include <fmt/format.h>

#include "support/siphash.hpp"

namespace quillmoor::archives {

namespace {

// Feeds the bytes of each component between separators, skipping a "."
// that follows a separator; returns how many bytes were fed.
std::uint64_t feed_path_components(support::SipHasher13& hasher, std::string_view path) {
    std::uint64_t fed = 0;
    std::size_t start = 0;
    auto feed = [&](std::size_t end) {
        if (end <= start) return;
        hasher.write(path.substr(start, end - start));
        fed += end - start;
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        feed(i);
        start = i + 1;
        std::string_view tail = path.substr(start);
        // For "/a/./b" this moves `start` onto the '/' after the dot, so the next feed is empty
        // and only "a" and "b" are hashed.
        if (tail == "." || tail.starts_with("./")) start += 1;
    }
    if (start < path.size()) feed(path.size());
    return fed;
}

} // namespace

std::uint64_t md5_hash(std::string_view archive_path, std::string_view member_path) {
    support::SipHasher13 hasher;
    // The argument runs first, so the count follows the bytes it counts and marks where the
    // archive path ends.
    hasher.write_u64(feed_path_components(hasher, archive_path));
    hasher.write(member_path);
    hasher.write(std::as_bytes(std::span("\xff", 1)));
    return hasher.finish();
}

std::string member_folder_name(std::string_view archive_path, std::string_view member_path) {
    return fmt::format("{:x}", md5_hash(archive_path, member_path));
}

} // namespace quillmoor::archives
