/*
 * Gathers one row for each regular file below a folder, then inserts such rows into the files
 * table straight through the SQLite C API. The caller walks the tree first and passes the finished
 * vector on, so no disk walk happens between the inserts. A failure reported by a checked SQLite
 * call becomes an exception that carries the connection's message.
 */
#include "raw_catalogue_load.hpp"

#include <filesystem>
#include <stdexcept>

#include <sqlite3.h>

namespace quillmoor::bench {

std::vector<RawRow> rows_of_tree(const std::string& root) {
    std::vector<RawRow> rows;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const auto& path = entry.path();
        rows.push_back({path.filename().string(), path.extension().string().substr(1), path.string(),
                        path.parent_path().string()});
    }
    return rows;
}

namespace {

// SQLITE_DONE counts as success because that is what a step of a finished INSERT returns.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

// With SQLITE_STATIC SQLite keeps the pointer instead of copying, so the text must stay unchanged
// until the step has run; the caller's row vector outlives it.
void bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

} // namespace

void raw_load(const persistence::store::Database& db, std::int64_t source_id, const std::vector<RawRow>& rows,
              std::size_t per_transaction) {
    // With 2,500 rows and 1,000 per transaction the batches start at 0, 1,000 and 2,000, and the
    // last holds 500. `per_transaction` must be above zero, since `start` advances by it.
    for (std::size_t start = 0; start < rows.size(); start += per_transaction) {
        db.with_connection_mut([&](persistence::Connection& conn) {
            sqlite3* raw = conn.raw();
            sqlite3_stmt* stmt = nullptr;
            check(sqlite3_prepare_v2(raw,
                                     "INSERT INTO files (source_id, name, extension, path, size, modified_at, "
                                     "is_hidden, is_bundle, archive_id, parent_path, index_generation) "
                                     "VALUES (?1, ?2, ?3, ?4, 0, 0, 0, 0, NULL, ?5, 1)",
                                     -1, &stmt, nullptr),
                  raw);
            check(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), raw);
            for (std::size_t i = start; i < std::min(rows.size(), start + per_transaction); ++i) {
                sqlite3_bind_int64(stmt, 1, source_id);
                bind_text(stmt, 2, rows[i].name);
                bind_text(stmt, 3, rows[i].extension);
                bind_text(stmt, 4, rows[i].path);
                bind_text(stmt, 5, rows[i].parent_path);
                check(sqlite3_step(stmt), raw);
                // A stepped statement has to be reset before new values can be bound to it for the
                // next row.
                sqlite3_reset(stmt);
            }
            check(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), raw);
            sqlite3_finalize(stmt);
            return 0;
        });
    }
}

} // namespace quillmoor::bench
