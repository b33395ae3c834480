/*
 * Adds, removes and probes folder rows by path. The functions that take a Connection run a single
 * statement on it and open no transaction of their own, so they can be a step in the caller's.
 * Those that take a Database borrow a connection for the call, and the three writing ones turn a
 * database error into display text.
 */
#include "persistence/folders/folders.hpp"

#include <chrono>

#include "persistence/db/database.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/folders/batch.hpp"
#include "persistence/folders/paths.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::folders {

namespace {

std::int64_t now_unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Passes a value through and reduces an error to its display text, for results whose value type
// stays the same.
template <class T> std::expected<T, std::string> as_text(DbResult<T> result) {
    if (!result) return std::unexpected(result.error().display());
    return *result;
}

} // namespace

DbResult<std::int64_t> upsert_folder_row(Connection& conn, std::int64_t source_id, std::string_view path,
                                         std::string_view name) {
    // The current time only lands in a new row. On a conflict the statement sets parent_path
    // alone, and if that already matches, no row is changed and the count is 0.
    return conn.execute(UPSERT_FOLDER_SQL, source_id, path, name, now_unix_seconds(), files::parent_path_of(path));
}

DbResult<std::int64_t> delete_folder_tree(Connection& conn, std::int64_t source_id, std::string_view path) {
    auto tree = files::subtree_of(path);
    return conn.execute(std::string("DELETE FROM folders WHERE ") + TREE_CONDITION, source_id, path, tree.below_from,
                        tree.below_until);
}

DbResult<bool> has_files_below(Connection& conn, std::int64_t source_id, std::string_view folder_path) {
    auto tree = files::folder_subtree_of(folder_path);
    // BELOW_PATH_CONDITION names no source, so the query adds that test itself as ?1. LIMIT 1 ends
    // the search at the first match, since only existence matters.
    auto found = TRY(conn.query_optional<std::int64_t>(std::string("SELECT 1 FROM files WHERE source_id = ?1 AND ") +
                                                           BELOW_PATH_CONDITION + " LIMIT 1",
                                                       source_id, tree.below_from, tree.below_until));
    return found.has_value();
}

std::expected<bool, std::string> insert_folder(const store::Database& db, std::int64_t source_id, std::string_view path,
                                               std::string_view name) {
    auto changed =
        db.with_connection_mut([&](Connection& conn) { return upsert_folder_row(conn, source_id, path, name); });
    // The error is converted by hand because the row count also has to become a bool, which
    // as_text does not do.
    if (!changed) return std::unexpected(changed.error().display());
    return *changed > 0;
}

std::expected<bool, std::string> delete_folder(const store::Database& db, std::int64_t source_id,
                                               std::string_view path) {
    auto removed = db.with_connection_mut([&](Connection& conn) {
        return conn.execute("DELETE FROM folders WHERE source_id = ?1 AND path = ?2", source_id, path);
    });
    // Only a database error ends here; a path without a row gives a count of 0 and so a plain
    // false.
    if (!removed) return std::unexpected(removed.error().display());
    return *removed > 0;
}

std::expected<std::int64_t, std::string> delete_folders_under_path(const store::Database& db, std::int64_t source_id,
                                                                   std::string_view path) {
    return as_text(db.with_connection_mut([&](Connection& conn) { return delete_folder_tree(conn, source_id, path); }));
}

DbResult<bool> folder_has_files(const store::Database& db, std::int64_t source_id, std::string_view folder_path) {
    return db.with_connection([&](Connection& conn) { return has_files_below(conn, source_id, folder_path); });
}

} // namespace quillmoor::persistence::folders
