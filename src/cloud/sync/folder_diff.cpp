/*
 * Brings one source's stored folder rows in line with a set of remote paths. The stored snapshot
 * is compared with that set in memory, and the two resulting lists go to the database in chunks,
 * removals before writes. A path absent from the set counts as gone, so an incomplete listing
 * would delete rows of folders that still exist.
 */
#include "cloud/sync/folder_diff.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "persistence/folders/batch.hpp"
#include "support/utf8.hpp"

namespace quillmoor::cloud::sync {

namespace {

using persistence::folders::FolderRow;

std::int64_t diff_unix_now() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : seconds;
}

// The last component when there is one and it is valid UTF-8, else the whole path.
std::string folder_name(const std::string& path) {
    auto slash = path.rfind('/');
    std::string_view last =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    // For "a/b" the name is "b"; for "a/b/" the last component is empty, so the whole path serves.
    if (last.empty() || !support::utf8::is_valid_utf8(last)) return path;
    return std::string(last);
}

template <class T, class F> std::expected<void, std::string> in_chunks(std::span<const T> all, F&& each) {
    for (std::size_t at = 0; at < all.size(); at += FOLDER_CHUNK) {
        auto chunk = all.subspan(at, std::min(FOLDER_CHUNK, all.size() - at));
        // The first failure ends the loop; 2500 items go as 1000, 1000 and 500, and an empty span
        // makes no call.
        if (auto done = each(chunk); !done) return std::unexpected(done.error().display());
    }
    return {};
}

} // namespace

std::expected<std::pair<std::size_t, std::size_t>, std::string>
apply_cloud_folder_diff(const persistence::store::Database& db, std::int64_t source_id,
                        const std::unordered_set<std::string>& remote,
                        const persistence::folders::RowMark& written_before) {
    auto snapshot = persistence::folders::load_folder_snapshot(db, source_id, written_before);
    if (!snapshot) return std::unexpected(snapshot.error().display());

    std::vector<std::string> stale;
    // A row written after the mark may be newer than the listing, so its absence from the remote
    // set proves nothing.
    for (const auto& path : snapshot->paths)
        if (!remote.contains(path) && !snapshot->written_after.contains(path)) stale.push_back(path);
    std::vector<FolderRow> to_write;
    for (const auto& path : remote)
        if (!snapshot->paths.contains(path) || snapshot->needs_parent_repair.contains(path))
            to_write.push_back({folder_name(path), path});

    auto removed = in_chunks(std::span<const std::string>(stale), [&](std::span<const std::string> chunk) {
        return persistence::folders::remove_folder_paths(db, source_id, chunk);
    });
    if (!removed) return std::unexpected(removed.error());
    if (!to_write.empty()) {
        const std::int64_t now = diff_unix_now();
        auto written = in_chunks(std::span<const FolderRow>(to_write), [&](std::span<const FolderRow> chunk) {
            return persistence::folders::upsert_folder_rows(db, source_id, chunk, now);
        });
        if (!written) return std::unexpected(written.error());
    }
    // These count the paths handed over, not rows the database reports as changed.
    return std::pair{stale.size(), to_write.size()};
}

} // namespace quillmoor::cloud::sync
