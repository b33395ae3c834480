#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "helpers/catalogue.hpp"
#include "indexer/walker/entries.hpp"

namespace quillmoor::testing {

// Adds a local source row at `root`.
void add_local_source(persistence::store::Database& db, std::int64_t id, const std::string& root);

// Runs SQL on the writer and fails the test when it fails.
void exec_sql(persistence::store::Database& db, const std::string& sql);

// One integer from a query on a pooled connection.
std::int64_t query_int(persistence::store::Database& db, const std::string& sql);

// The source's files rows as path -> (id, generation).
struct StoredFile {
    std::int64_t id;
    std::int64_t generation;
    std::int64_t size;
    std::int64_t modified_at;
    bool operator==(const StoredFile&) const = default;
};
std::map<std::string, StoredFile> stored_files(persistence::store::Database& db, std::int64_t source_id);

// The source's folder paths, sorted.
std::vector<std::string> stored_folders(persistence::store::Database& db, std::int64_t source_id);

// Every source whose file_count differs from its rows.
std::vector<CountMismatch> count_mismatches(persistence::store::Database& db);

// A walked entry as the walker would build it for `path`.
indexer::walker::FileEntry entry_at(const std::string& path, std::uint64_t size = 0, std::int64_t modified_at = 0);

} // namespace quillmoor::testing
