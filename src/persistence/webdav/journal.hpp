#pragma once

// The per-source state of a WebDAV source's incremental walks: the stored
// findings and walk counter, the committed folder-ETag journal that pruning
// trusts, and the pending journal of the walk in progress.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::webdav {

// The source's row of webdav_source_state as stored.
struct SourceState {
    std::string capabilities; // JSON text, read by the connector
    std::string identity_fingerprint;
    std::uint32_t syncs_since_full_walk = 0;
};

DbResult<std::optional<SourceState>> load_source_state(const store::Database& db, std::int64_t source_id);
// Folder path ("" for the root) to ETag; unreadable rows are skipped.
DbResult<std::map<std::string, std::string>> load_committed_journal(const store::Database& db, std::int64_t source_id);
DbResult<std::int64_t> clear_pending_journal(const store::Database& db, std::int64_t source_id);
// One transaction; a path staged twice keeps the later ETag.
DbResult<void> stage_pending_etags(const store::Database& db, std::int64_t source_id,
                                   const std::vector<std::pair<std::string, std::string>>& etags);
// Promotes the pending journal and drops committed rows of folders the
// catalogue no longer has (the root's row stays); answers the rows promoted.
DbResult<std::int64_t> commit_journal(const store::Database& db, std::int64_t source_id);
// Both journals and the state row, in one transaction.
DbResult<void> reset_source_state(const store::Database& db, std::int64_t source_id);
DbResult<std::int64_t> set_full_walk_counter(const store::Database& db, std::int64_t source_id, std::uint32_t value);
// Rewrites the stored findings' JSON text, keeping everything else.
DbResult<std::int64_t> update_capabilities(const store::Database& db, std::int64_t source_id,
                                           const std::string& capabilities);

// What the catalogue holds directly inside one folder of a remote source.
struct IndexedChild {
    bool is_folder = false;
    std::int64_t size = 0;
    std::int64_t modified_at = 0;
};
// Name to entry, for the folder `parent` ("" for the root).
DbResult<std::map<std::string, IndexedChild>> load_indexed_children(const store::Database& db, std::int64_t source_id,
                                                                    const std::string& parent);

} // namespace quillmoor::persistence::webdav
