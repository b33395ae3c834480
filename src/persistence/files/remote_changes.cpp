#include "persistence/files/remote_changes.hpp"

#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "persistence/files/paths.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::store {

namespace {

using models::change_item::ChangeItem;

enum StatementIndex : std::size_t {
    SELECT_BY_REMOTE_ID,
    SELECT_BY_PATH,
    UPDATE_MOVED,
    UPDATE_ADOPTED,
    INSERT_FILE,
    DELETE_BY_REMOTE_ID,
    COUNT_BY_REMOTE_ID,
    DELETE_FILE_TREE,
    COUNT_FILE_TREE,
    DELETE_FOLDER_TREE,
    UPSERT_FOLDER,
    ADJUST_FILE_COUNT,
    DELETE_BY_ID,
    COUNT_BY_ID,
    STATEMENT_COUNT,
};

// Counts follow archive_id through every level, as the cascade removes
// nested archives' members too (the rule of counts::count_rows_removed_by).
std::string removed_count(std::string_view condition) {
    return fmt::format("WITH RECURSIVE removed(id) AS (SELECT id FROM files WHERE {} "
                       "UNION SELECT f.id FROM files f JOIN removed r ON f.archive_id = r.id) "
                       "SELECT COUNT(*) FROM removed",
                       condition);
}

// In StatementIndex order.
std::array<std::string, STATEMENT_COUNT> statement_sql() {
    const std::string tree = files::SUBTREE_CONDITION;
    return {
        "SELECT id FROM files WHERE source_id = ?1 AND remote_id = ?2",
        "SELECT id FROM files WHERE source_id = ?1 AND path = ?2",
        // Each update writes only a row whose values differ, so its change count says whether the file changed.
        "UPDATE files SET name = ?1, extension = ?2, path = ?3, size = ?4, modified_at = ?5, mime_type = ?6, "
        "is_hidden = ?7, parent_path = ?8 WHERE id = ?9 AND (name IS NOT ?1 OR extension IS NOT ?2 OR path IS NOT ?3 "
        "OR size IS NOT ?4 OR modified_at IS NOT ?5 OR mime_type IS NOT ?6 OR is_hidden IS NOT ?7 "
        "OR parent_path IS NOT ?8)",
        "UPDATE files SET remote_id = ?1, name = ?2, extension = ?3, size = ?4, modified_at = ?5, mime_type = ?6, "
        "is_hidden = ?7 WHERE id = ?8 AND (remote_id IS NOT ?1 OR name IS NOT ?2 OR extension IS NOT ?3 "
        "OR size IS NOT ?4 OR modified_at IS NOT ?5 OR mime_type IS NOT ?6 OR is_hidden IS NOT ?7)",
        "INSERT INTO files (source_id, remote_id, name, extension, path, size, modified_at, mime_type, is_hidden, "
        "parent_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        "DELETE FROM files WHERE source_id = ?1 AND remote_id = ?2",
        removed_count("source_id = ?1 AND remote_id = ?2"),
        "DELETE FROM files WHERE " + tree,
        removed_count(tree),
        "DELETE FROM folders WHERE " + tree,
        "INSERT INTO folders (source_id, path, name, created_at, parent_path) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(source_id, path) DO UPDATE SET parent_path = excluded.parent_path "
        "WHERE folders.parent_path IS NOT excluded.parent_path",
        "UPDATE sources SET file_count = file_count + ?1 WHERE id = ?2",
        "DELETE FROM files WHERE id = ?1",
        removed_count("id = ?1"),
    };
}

// What a change item stores beyond its own fields.
struct DerivedValues {
    std::optional<std::string> extension;
    std::int64_t size;
    std::int64_t modified_at;
    std::int64_t is_hidden;
    std::string parent_path;
};

DerivedValues derive(const ChangeItem& item) {
    return {files::extension_of(item.name), item.size.value_or(0), item.modified_at.value_or(0),
            item.name.starts_with('.') ? 1 : 0, files::parent_path_of(item.path)};
}

DbResult<std::int64_t> single_count(Statement& count) {
    if (!TRY(count.step())) return std::unexpected(DbError::no_rows());
    auto value = TRY(count.get<std::int64_t>(0));
    count.reset();
    return value;
}

} // namespace

DbResult<CloudWriteStatements> CloudWriteStatements::create(Connection& conn, CountUpdates counts) {
    std::vector<Statement> statements;
    statements.reserve(STATEMENT_COUNT);
    for (const auto& sql : statement_sql()) statements.push_back(TRY(conn.prepare(sql)));
    return CloudWriteStatements(std::move(statements), counts);
}

template <class... Args> DbResult<Statement*> CloudWriteStatements::bound(std::size_t index, const Args&... args) {
    Statement& stmt = m_statements[index];
    stmt.reset();
    TRY(stmt.bind_all(args...));
    return &stmt;
}

// Reset once read, so no lookup holds a cursor open between items.
DbResult<std::optional<std::int64_t>> CloudWriteStatements::first_id(Statement& lookup) {
    if (!TRY(lookup.step())) return std::optional<std::int64_t>{};
    auto id = TRY(lookup.get<std::int64_t>(0));
    lookup.reset();
    return std::optional(id);
}

DbResult<void> CloudWriteStatements::adjust_count(std::int64_t source_id, std::int64_t removed) {
    return add_to_count(source_id, -removed);
}

DbResult<void> CloudWriteStatements::add_to_count(std::int64_t source_id, std::int64_t delta) {
    if (delta == 0) return {};
    if (m_counts == CountUpdates::PerOperation) return write_count(source_id, delta);
    if (m_pending_source && *m_pending_source != source_id) TRY(flush_counts());
    m_pending_source = source_id;
    m_pending_delta += delta;
    return {};
}

DbResult<void> CloudWriteStatements::write_count(std::int64_t source_id, std::int64_t delta) {
    TRY(TRY(bound(ADJUST_FILE_COUNT, delta, source_id))->execute());
    return {};
}

DbResult<void> CloudWriteStatements::flush_counts() {
    if (!m_pending_source) return {};
    auto source_id = *std::exchange(m_pending_source, std::nullopt);
    auto delta = std::exchange(m_pending_delta, 0);
    if (delta == 0) return {};
    return write_count(source_id, delta);
}

// The row at a move's destination is stale (its file went or moved away in
// a change not yet seen); it and its archive members leave, counted.
DbResult<void> CloudWriteStatements::give_way(std::int64_t source_id, std::int64_t id) {
    auto removed = TRY(single_count(*TRY(bound(COUNT_BY_ID, id))));
    TRY(TRY(bound(DELETE_BY_ID, id))->execute());
    return adjust_count(source_id, removed);
}

DbResult<UpsertOutcome> CloudWriteStatements::update_moved(std::int64_t source_id, std::int64_t id,
                                                           const ChangeItem& item) {
    auto holder = TRY(first_id(*TRY(bound(SELECT_BY_PATH, source_id, item.path))));
    if (holder && *holder != id) TRY(give_way(source_id, *holder));
    auto v = derive(item);
    auto changed = TRY(TRY(bound(UPDATE_MOVED, item.name, v.extension, item.path, v.size, v.modified_at, item.mime_type,
                                 v.is_hidden, v.parent_path, id))
                           ->execute());
    return changed > 0 ? UpsertOutcome::Updated : UpsertOutcome::Unchanged;
}

DbResult<UpsertOutcome> CloudWriteStatements::upsert_cloud_file(std::int64_t source_id, const ChangeItem& item) {
    if (auto moved = TRY(first_id(*TRY(bound(SELECT_BY_REMOTE_ID, source_id, item.remote_id)))))
        return update_moved(source_id, *moved, item);
    auto v = derive(item);
    if (auto adopted = TRY(first_id(*TRY(bound(SELECT_BY_PATH, source_id, item.path))))) {
        auto changed = TRY(TRY(bound(UPDATE_ADOPTED, item.remote_id, item.name, v.extension, v.size, v.modified_at,
                                     item.mime_type, v.is_hidden, *adopted))
                               ->execute());
        return changed > 0 ? UpsertOutcome::Updated : UpsertOutcome::Unchanged;
    }
    TRY(TRY(bound(INSERT_FILE, source_id, item.remote_id, item.name, v.extension, item.path, v.size, v.modified_at,
                  item.mime_type, v.is_hidden, v.parent_path))
            ->execute());
    TRY(add_to_count(source_id, 1));
    return UpsertOutcome::Inserted;
}

DbResult<bool> CloudWriteStatements::delete_file_by_remote_id(std::int64_t source_id, std::string_view remote_id) {
    auto removed = TRY(single_count(*TRY(bound(COUNT_BY_REMOTE_ID, source_id, remote_id))));
    auto deleted = TRY(TRY(bound(DELETE_BY_REMOTE_ID, source_id, remote_id))->execute());
    TRY(adjust_count(source_id, removed));
    return deleted > 0;
}

DbResult<std::int64_t> CloudWriteStatements::delete_files_under_path(std::int64_t source_id, std::string_view path) {
    auto tree = files::subtree_of(path);
    auto removed =
        TRY(single_count(*TRY(bound(COUNT_FILE_TREE, source_id, tree.path, tree.below_from, tree.below_until))));
    auto deleted =
        TRY(TRY(bound(DELETE_FILE_TREE, source_id, tree.path, tree.below_from, tree.below_until))->execute());
    TRY(adjust_count(source_id, removed));
    return deleted;
}

DbResult<std::int64_t> CloudWriteStatements::delete_folders_under_path(std::int64_t source_id, std::string_view path) {
    auto tree = files::subtree_of(path);
    return TRY(bound(DELETE_FOLDER_TREE, source_id, tree.path, tree.below_from, tree.below_until))->execute();
}

DbResult<bool> CloudWriteStatements::insert_folder(std::int64_t source_id, std::string_view path, std::string_view name,
                                                   std::int64_t created_at) {
    auto changed =
        TRY(TRY(bound(UPSERT_FOLDER, source_id, path, name, created_at, files::parent_path_of(path)))->execute());
    return changed > 0;
}

} // namespace quillmoor::persistence::store
