#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "persistence/db/database.hpp"

namespace quillmoor::bench {

// One files row as the index run would write it.
struct RawRow {
    std::string name;
    std::string extension;
    std::string path;
    std::string parent_path;
};

// The rows of every file under `root`, read without timing.
std::vector<RawRow> rows_of_tree(const std::string& root);

// The reference: the same INSERT straight through the SQLite C API, one
// prepared statement, transactions of 1000 rows, nothing else.
void raw_load(const persistence::store::Database& db, std::int64_t source_id, const std::vector<RawRow>& rows);

} // namespace quillmoor::bench
