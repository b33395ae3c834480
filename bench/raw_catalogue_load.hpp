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

// Rows per transaction of the reference load.
inline constexpr std::size_t RAW_ROWS_PER_TRANSACTION = 1000;

// The reference: the same INSERT straight through the SQLite C API, one
// prepared statement, transactions of `per_transaction` rows, nothing else.
void raw_load(const persistence::store::Database& db, std::int64_t source_id, const std::vector<RawRow>& rows,
              std::size_t per_transaction = RAW_ROWS_PER_TRANSACTION);

} // namespace quillmoor::bench
