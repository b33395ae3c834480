#include "indexer/source_sync/index_reads.hpp"

#include <string_view>
#include <unordered_map>

#include "archives/archive_format.hpp"
#include "persistence/files/index_reads.hpp"
#include "persistence/settings/keys.hpp"
#include "persistence/settings/settings.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::indexer::source_sync {

namespace {

using persistence::files::IndexedArchive;

// Whether the walked entry still matches the stored archive; logs why not.
bool archive_unchanged(const IndexedArchive& stored, const walker::FileEntry* walked) {
    auto log = support::log::get("quillmoor_lib::indexer::source_sync");
    if (!walked) {
        log->debug("Archive contents invalidated (file missing from walk): {}", stored.path);
        return false;
    }
    auto walked_size = static_cast<std::int64_t>(walked->size);
    if (walked->modified_at == stored.modified_at && walked_size == stored.size) return true;
    log->debug("Archive contents invalidated (metadata changed): {} (old: mtime={}, size={} -> new: mtime={}, size={})",
               stored.path, stored.modified_at, stored.size, walked->modified_at, walked_size);
    return false;
}

} // namespace

bool get_index_hidden_files_setting(persistence::Connection& conn) {
    auto value = persistence::settings::read_text(conn, persistence::settings::keys::INDEX_HIDDEN_FILES);
    return value == "true";
}

// The stored archives are few, the walked files many: the walk is matched
// against a map of the archives, never the other way round.
persistence::DbResult<std::vector<std::int64_t>>
query_unchanged_archive_ids(persistence::Connection& conn, std::int64_t source_id, const WalkedFiles& walked) {
    std::vector<IndexedArchive> archives;
    for (auto& stored : TRY(persistence::files::read_indexed_archives(conn, source_id)))
        if (archives::archive_format_from_path(stored.path)) archives.push_back(std::move(stored));
    std::unordered_map<std::string_view, const walker::FileEntry*> found;
    for (const auto& archive : archives) found.emplace(archive.path, nullptr);
    for (const auto& chunk : walked)
        for (const auto& entry : chunk)
            if (auto it = found.find(entry.path); it != found.end()) it->second = &entry; // a later duplicate wins
    std::vector<std::int64_t> kept;
    for (const auto& archive : archives)
        if (archive_unchanged(archive, found.at(archive.path))) kept.push_back(archive.id);
    return kept;
}

} // namespace quillmoor::indexer::source_sync
