#pragma once

// The catalogue side of the schema work deferred past start-up: what each
// step measures, checks and writes. The job that runs them in phases and
// reports progress lives with the background jobs.

#include <cstdint>

#include "persistence/db/error.hpp"
#include "persistence/schema/index_names.hpp"

namespace quillmoor::persistence {
class Connection;
}
namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::deferred {

// Whether an index exists, by one of the schema's presence checks.
DbResult<bool> index_present(const store::Database& db, bool (*present)(Connection&));

// Builds an index from one of the schema's CREATE INDEX texts; an index of
// that name that is not ours (an older definition) is dropped first.
DbResult<void> create_index(const store::Database& db, const index_names::IndexDefinition& index,
                            const char* create_sql);

// The sum of every source's stored file count, and the number of folder rows:
// the sizes the progress of a phase is measured against.
DbResult<std::int64_t> stored_file_total(const store::Database& db);
DbResult<std::int64_t> folder_row_count(const store::Database& db);

// Fills files.parent_path, then folders.parent_path, window by window up to
// the highest id. An unreadable highest id fails the step: taking it as 0
// would run no window and leave rows without a parent path for good.
DbResult<void> backfill_files_parent_path(const store::Database& db);
DbResult<void> backfill_folders_parent_path(const store::Database& db);

// Whether the file counts were recomputed at the current revision, and the
// recomputation itself (one transaction that also records the revision).
DbResult<bool> recount_recorded(const store::Database& db);
DbResult<void> recount_files(const store::Database& db);

} // namespace quillmoor::persistence::deferred
