/*
 * Finds which stored archives a walk met again unchanged, and reads the hidden-files preference.
 * The stored archives are loaded first, each walked chunk is then observed, and the ids are asked
 * for last. Three members work together by index: a path leads to a position, and that position
 * selects both the stored archive and what the walk saw of it.
 */
#include "indexer/source_sync/index_reads.hpp"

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
bool archive_unchanged(const IndexedArchive& stored, const std::optional<ArchiveSeen>& walked) {
    auto log = support::log::get("quillmoor_lib::indexer::source_sync");
    if (!walked) {
        log->debug("Archive contents invalidated (file missing from walk): {}", stored.path);
        return false;
    }
    // Any difference counts, an older time included: stored time 100 and size 10 against walked
    // 100 and 12 is a change.
    if (walked->modified_at == stored.modified_at && walked->size == stored.size) return true;
    log->debug("Archive contents invalidated (metadata changed): {} (old: mtime={}, size={} -> new: mtime={}, size={})",
               stored.path, stored.modified_at, stored.size, walked->modified_at, walked->size);
    return false;
}

} // namespace

bool get_index_hidden_files_setting(persistence::Connection& conn) {
    auto value = persistence::settings::read_text(conn, persistence::settings::keys::INDEX_HIDDEN_FILES);
    return value == "true";
}

// The stored archives are few, the walked files many: the walk is matched
// against a map of the archives, never the other way round.
persistence::DbResult<UnchangedArchives> UnchangedArchives::read(persistence::Connection& conn,
                                                                 std::int64_t source_id) {
    UnchangedArchives found;
    // Rows whose path is not recognised as an archive format are dropped here, so their ids are
    // not reported as unchanged.
    for (auto& stored : TRY(persistence::files::read_indexed_archives(conn, source_id)))
        if (archives::archive_format_from_path(stored.path)) found.m_archives.push_back(std::move(stored));
    // Every slot starts empty, meaning not met by the walk. From here on `m_archives` must not be
    // reordered or shortened, as positions point into it.
    found.m_seen.resize(found.m_archives.size());
    for (std::size_t i = 0; i < found.m_archives.size(); ++i) found.m_positions.emplace(found.m_archives[i].path, i);
    return found;
}

void UnchangedArchives::observe(std::span<const walker::FileEntry> chunk) {
    // A source without indexed archives skips the lookup for every walked file.
    if (m_positions.empty()) return;
    for (const auto& entry : chunk)
        if (auto it = m_positions.find(entry.path); it != m_positions.end()) // a later duplicate wins
            m_seen[it->second] = ArchiveSeen{entry.modified_at, static_cast<std::int64_t>(entry.size)};
}

// Call this after the last chunk: an archive not yet observed counts as missing from the walk and
// is logged so.
std::vector<std::int64_t> UnchangedArchives::ids() const {
    std::vector<std::int64_t> kept;
    for (std::size_t i = 0; i < m_archives.size(); ++i)
        if (archive_unchanged(m_archives[i], m_seen[i])) kept.push_back(m_archives[i].id);
    return kept;
}

persistence::DbResult<std::vector<std::int64_t>>
query_unchanged_archive_ids(persistence::Connection& conn, std::int64_t source_id, const WalkedFiles& walked) {
    // The same three steps for a walk that was already collected in full.
    auto found = TRY(UnchangedArchives::read(conn, source_id));
    for (const auto& chunk : walked) found.observe(chunk);
    return found.ids();
}

} // namespace quillmoor::indexer::source_sync
