#pragma once

// The stored synchronisation state of a remote source as its runs move it:
// one start claims the source in a single statement, so two starts of one
// source never both pass; a run's closing status never hides a re-login
// prompt or revives a source being removed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "persistence/folders/row_mark.hpp"
#include "persistence/sources/sources.hpp"

namespace quillmoor::persistence::sources {

// Sets "syncing" unless the source is syncing already; false when another
// start holds it, the source is being removed or the row is gone.
MessageResult<bool> claim_sync(const store::Database& db, std::int64_t id);

// The status a finished run leaves. A source being removed keeps
// "removing", and "error" does not replace "auth_required". An error text
// is logged (URLs redacted), not stored.
MessageResult<void> record_sync_outcome(const store::Database& db, std::int64_t id, models::source::SyncStatus status,
                                        std::optional<std::string_view> error);

// Whether writers may still add rows for the source: it exists and is not
// being removed. Runs on the connection the caller writes on.
DbResult<bool> source_accepts_writes(Connection& conn, std::int64_t id);

// After a complete listing: removes the source's remote file rows whose
// remote id the listing did not name (archive members with them) and keeps
// the count; answers how many rows went. Rows written after
// `written_before` (inserted, renamed or moved) stay.
MessageResult<std::int64_t> delete_files_not_in_remote_ids(const store::Database& db, std::int64_t id,
                                                           const std::unordered_set<std::string>& seen,
                                                           const folders::RowMark& written_before = {});

} // namespace quillmoor::persistence::sources
