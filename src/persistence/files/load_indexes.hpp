#pragma once

// The secondary indexes of `files` that a first index into an empty
// catalogue leaves out while it loads and builds once it has loaded.
// Inserting a million rows into eight indexes chunk by chunk rewrites their
// leaf pages at every commit; one sorted pass per index afterwards writes
// each page once. The unique (source_id, path) key stays: the load relies
// on it. A run killed in between leaves a consistent catalogue without
// them: the next open makes the core ones and the deferred migrations the
// others, as for any catalogue that lacks them.

#include <string>
#include <vector>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::files {

// The indexes one load set aside, by name, to be built again after it.
struct SetAsideIndexes {
    std::vector<std::string> names;
};

// In one writer transaction: when `files` holds no row at all (any other
// source's rows would lose their indexes meanwhile), drops the secondary
// indexes of files it has and answers their names; otherwise drops nothing.
DbResult<SetAsideIndexes> set_aside_files_indexes(const store::Database& db);

// Builds the indexes `set_aside` names, one writer turn each so that small
// writes pass between them; one made meanwhile (by the deferred
// migrations) stays as it is.
DbResult<void> rebuild_files_indexes(const store::Database& db, const SetAsideIndexes& set_aside);

} // namespace quillmoor::persistence::files
