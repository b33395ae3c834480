#include "indexer/source_sync/index_reads.hpp"

#include <string_view>
#include <unordered_map>

#include "indexer/archive/archive_format.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::indexer::source_sync {

namespace {

// The source's archive rows that have members. Starting from the members
// (the archive_id index) reads a few rows instead of every row of the source;
// the unary "+" keeps the planner from scanning the source's rows instead.
constexpr const char* INDEXED_ARCHIVES = "SELECT f.id, f.path, f.modified_at, f.size\n"
                                         "FROM files f\n"
                                         "WHERE +f.source_id = ?1 AND +f.archive_id IS NULL\n"
                                         "AND f.id IN (SELECT c.archive_id FROM files c WHERE c.archive_id IS NOT NULL)";

struct StoredArchive {
    std::int64_t id;
    std::string path;
    std::int64_t modified_at;
    std::int64_t size;
};

std::optional<StoredArchive> read_archive_row(const persistence::Statement& row) {
    auto id = row.get<std::int64_t>(0);
    auto path = row.get<std::string>(1);
    auto modified_at = row.get<std::int64_t>(2);
    auto size = row.get<std::int64_t>(3);
    if (!id || !path || !modified_at || !size) return std::nullopt;
    return StoredArchive{*id, std::move(*path), *modified_at, *size};
}

// Whether the walked entry still matches the stored archive; logs why not.
bool archive_unchanged(const StoredArchive& stored, const walker::FileEntry* walked) {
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
    auto value =
        conn.query_optional<std::string>("SELECT value FROM settings WHERE key = 'index_hidden_files'");
    return value && *value && **value == "true";
}

// The stored archives are few, the walked files many: the walk is matched
// against a map of the archives, never the other way round.
persistence::DbResult<std::vector<std::int64_t>> query_unchanged_archive_ids(persistence::Connection& conn,
                                                                             std::int64_t source_id,
                                                                             const WalkedFiles& walked) {
    auto stmt = TRY(conn.prepare(INDEXED_ARCHIVES));
    TRY(stmt.bind_all(source_id));
    std::vector<StoredArchive> archives;
    for (;;) {
        auto more = stmt.step();
        if (!more || !*more) break; // a failing row ends the listing with what it has
        auto stored = read_archive_row(stmt);
        if (stored && archive::archive_format_from_path(stored->path)) archives.push_back(std::move(*stored));
    }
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
