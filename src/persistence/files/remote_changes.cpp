#include "persistence/files/remote_changes.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "persistence/files/paths.hpp"
#include "persistence/files/remote_id_sql.hpp"
#include "persistence/schema/schema.hpp"
#include "persistence/sources/counts.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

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
    FOLDER_CHILDREN,
    FILE_CHILDREN,
    STATEMENT_COUNT,
};

// Counts follow archive_id through every level, as the cascade removes
// nested archives' members too.
std::string removed_count(std::string_view condition, std::string_view table = "files") {
    return counts::rows_removed_sql(condition, table);
}

// In StatementIndex order.
std::array<std::string, STATEMENT_COUNT> statement_sql() {
    const std::string tree = files::SUBTREE_CONDITION;
    return {
        files::SELECT_ID_BY_REMOTE_ID,
        "SELECT id FROM files WHERE source_id = ?1 AND path = ?2",
        // Each update writes only a row whose values differ, so its change count says whether the file changed.
        "UPDATE files SET name = ?1, extension = ?2, path = ?3, size = ?4, modified_at = ?5, mime_type = ?6, "
        "is_hidden = ?7, parent_path = ?8 WHERE id = ?9 AND (name IS NOT ?1 OR extension IS NOT ?2 OR path IS NOT ?3 "
        "OR size IS NOT ?4 OR modified_at IS NOT ?5 OR mime_type IS NOT ?6 OR is_hidden IS NOT ?7 "
        "OR parent_path IS NOT ?8)",
        "UPDATE files SET remote_id = ?1, name = ?2, extension = ?3, size = ?4, modified_at = ?5, mime_type = ?6, "
        "is_hidden = ?7 WHERE id = ?8 AND (remote_id IS NOT ?1 OR name IS NOT ?2 OR extension IS NOT ?3 "
        "OR size IS NOT ?4 OR modified_at IS NOT ?5 OR mime_type IS NOT ?6 OR is_hidden IS NOT ?7)",
        // A row at the path is left for adoption: the insert's own uniqueness check finds it.
        "INSERT INTO files (source_id, remote_id, name, extension, path, size, modified_at, mime_type, is_hidden, "
        "parent_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT(source_id, path) DO NOTHING",
        files::DELETE_BY_REMOTE_ID,
        removed_count(files::REMOTE_ID_CONDITION, files::FILES_BY_REMOTE_ID),
        "DELETE FROM files WHERE " + tree,
        removed_count(tree),
        "DELETE FROM folders WHERE " + tree,
        "INSERT INTO folders (source_id, path, name, created_at, parent_path) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(source_id, path) DO UPDATE SET parent_path = excluded.parent_path "
        "WHERE folders.parent_path IS NOT excluded.parent_path",
        "UPDATE sources SET file_count = file_count + ?1 WHERE id = ?2",
        "DELETE FROM files WHERE id = ?1",
        removed_count("id = ?1"),
        "SELECT path FROM folders WHERE source_id = ?1 AND parent_path = ?2",
        "SELECT path FROM files WHERE source_id = ?1 AND parent_path = ?2 AND archive_id IS NULL",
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

// Text is bound in place, not copied: a run binds its values, steps and
// unbinds them before it returns, and every value outlives its call.
DbResult<void> bind_in_place(Statement& stmt, int index, std::string_view text) {
    int rc = sqlite3_bind_text64(stmt.raw(), index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) return std::unexpected(DbError::sqlite(rc, sqlite3_errstr(rc)));
    return {};
}

DbResult<void> bind_in_place(Statement& stmt, int index, const std::string& text) {
    return bind_in_place(stmt, index, std::string_view(text));
}

DbResult<void> bind_in_place(Statement& stmt, int index, const std::optional<std::string>& text) {
    return text ? bind_in_place(stmt, index, std::string_view(*text)) : stmt.bind(index, nullptr);
}

DbResult<void> bind_in_place(Statement& stmt, int index, std::int64_t value) { return stmt.bind(index, value); }

template <class... Args> DbResult<void> bind_all_in_place(Statement& stmt, const Args&... args) {
    constexpr int given = static_cast<int>(sizeof...(Args));
    if (given != stmt.parameter_count())
        return std::unexpected(DbError::wrong_parameter_count(given, stmt.parameter_count()));
    int index = 0;
    DbResult<void> result;
    ((result ? void(result = bind_in_place(stmt, ++index, args)) : void()), ...);
    return result;
}

DbResult<std::int64_t> single_count(Statement& count) {
    if (!TRY(count.step())) return std::unexpected(DbError::no_rows());
    return count.get<std::int64_t>(0);
}

// The id of the first row, if any.
DbResult<std::optional<std::int64_t>> first_id(Statement& lookup) {
    if (!TRY(lookup.step())) return std::optional<std::int64_t>{};
    return std::optional(TRY(lookup.get<std::int64_t>(0)));
}

DbResult<std::int64_t> changed_rows(Statement& write) { return write.execute(); }

DbResult<std::vector<std::string>> all_paths(Statement& read) {
    std::vector<std::string> paths;
    while (TRY(read.step())) paths.push_back(TRY(read.get<std::string>(0)));
    return paths;
}

std::string lowered(std::string_view text) {
    return support::utf8::is_valid_utf8(text) ? support::utf8::to_lower_utf8(text) : std::string(text);
}

// The child whose last component is `wanted` in the same case, else one
// that is when both are lower-cased.
std::optional<std::string> matching_child(const std::vector<std::string>& children, std::string_view wanted) {
    auto last = [](std::string_view path) { return path.substr(path.rfind('/') + 1); };
    for (const auto& child : children)
        if (last(child) == wanted) return child;
    auto folded = lowered(wanted);
    for (const auto& child : children)
        if (lowered(last(child)) == folded) return child;
    return std::nullopt;
}

} // namespace

DbResult<CloudWriteStatements> CloudWriteStatements::create(Connection& conn, CountUpdates counts) {
    return CloudWriteStatements(conn, counts);
}

// A batch of new files needs three of the statements; each is compiled when
// an item first needs it, once per batch.
// A folder's subfolders by the folder index where it is built (a deferred
// migration makes it): on the statistics of a small folders table the
// planner otherwise reads the whole table for each folder.
constexpr const char* FOLDER_CHILDREN_BY_INDEX =
    "SELECT path FROM folders INDEXED BY idx_folders_source_parent_name WHERE source_id = ?1 AND parent_path = ?2";

DbResult<Statement*> CloudWriteStatements::statement(std::size_t index) {
    static_assert(StatementIndex::STATEMENT_COUNT == STATEMENT_COUNT);
    static const auto SQL = statement_sql();
    auto& slot = m_statements[index];
    if (!slot) {
        std::string_view sql = SQL[index];
        if (index == FOLDER_CHILDREN && has_folders_source_parent_name_index(*m_conn)) sql = FOLDER_CHILDREN_BY_INDEX;
        slot.emplace(TRY(m_conn->prepare(sql)));
    }
    return &*slot;
}

// Reset and unbound once read, so no statement holds a cursor open or
// points at a caller's text between items.
template <class Read, class... Args> auto CloudWriteStatements::run(std::size_t index, Read read, const Args&... args)
    -> decltype(read(std::declval<Statement&>())) {
    Statement* stmt = TRY(statement(index));
    auto bound = bind_all_in_place(*stmt, args...);
    auto result = bound ? read(*stmt) : decltype(read(*stmt))(std::unexpected(bound.error()));
    stmt->reset();
    stmt->clear_bindings();
    return result;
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
    TRY(run(ADJUST_FILE_COUNT, changed_rows, delta, source_id));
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
    auto removed = TRY(run(COUNT_BY_ID, single_count, id));
    TRY(run(DELETE_BY_ID, changed_rows, id));
    return adjust_count(source_id, removed);
}

DbResult<UpsertOutcome> CloudWriteStatements::update_moved(std::int64_t source_id, std::int64_t id,
                                                           const ChangeItem& item) {
    auto holder = TRY(run(SELECT_BY_PATH, first_id, source_id, item.path));
    if (holder && *holder != id) TRY(give_way(source_id, *holder));
    auto v = derive(item);
    auto changed = TRY(run(UPDATE_MOVED, changed_rows, item.name, v.extension, item.path, v.size, v.modified_at,
                           item.mime_type, v.is_hidden, v.parent_path, id));
    return changed > 0 ? UpsertOutcome::Updated : UpsertOutcome::Unchanged;
}

// A row written by an upload holds the path without the remote id; it gets
// the id and the item's values and keeps its path.
DbResult<UpsertOutcome> CloudWriteStatements::adopt(std::int64_t source_id, const ChangeItem& item) {
    auto holder = TRY(run(SELECT_BY_PATH, first_id, source_id, item.path));
    if (!holder) return std::unexpected(DbError::no_rows());
    auto v = derive(item);
    auto changed = TRY(run(UPDATE_ADOPTED, changed_rows, item.remote_id, item.name, v.extension, v.size, v.modified_at,
                           item.mime_type, v.is_hidden, *holder));
    return changed > 0 ? UpsertOutcome::Updated : UpsertOutcome::Unchanged;
}

// The remote id decides first; a new one is inserted, and only an insert
// that met a row at its path looks that row up.
DbResult<UpsertOutcome> CloudWriteStatements::upsert_cloud_file(std::int64_t source_id, const ChangeItem& item) {
    if (auto moved = TRY(run(SELECT_BY_REMOTE_ID, first_id, source_id, item.remote_id)))
        return update_moved(source_id, *moved, item);
    auto v = derive(item);
    auto inserted = TRY(run(INSERT_FILE, changed_rows, source_id, item.remote_id, item.name, v.extension, item.path,
                            v.size, v.modified_at, item.mime_type, v.is_hidden, v.parent_path));
    if (inserted == 0) return adopt(source_id, item);
    TRY(add_to_count(source_id, 1));
    return UpsertOutcome::Inserted;
}

DbResult<bool> CloudWriteStatements::delete_file_by_remote_id(std::int64_t source_id, std::string_view remote_id) {
    auto removed = TRY(run(COUNT_BY_REMOTE_ID, single_count, source_id, remote_id));
    auto deleted = TRY(run(DELETE_BY_REMOTE_ID, changed_rows, source_id, remote_id));
    TRY(adjust_count(source_id, removed));
    return deleted > 0;
}

DbResult<bool> CloudWriteStatements::delete_file_at_path(std::int64_t source_id, std::string_view path) {
    auto holder = TRY(run(SELECT_BY_PATH, first_id, source_id, path));
    if (!holder) return false;
    TRY(give_way(source_id, *holder));
    return true;
}

DbResult<std::optional<std::string>> CloudWriteStatements::stored_path_ignoring_case(std::int64_t source_id,
                                                                                     std::string_view path) {
    std::string parent = "/";
    std::optional<std::string> found;
    for (std::size_t at = 1; at < path.size();) {
        auto end = std::min(path.find('/', at), path.size());
        auto component = path.substr(at, end - at);
        at = end + 1;
        auto children = TRY(run(FOLDER_CHILDREN, all_paths, source_id, parent));
        if (at >= path.size()) {
            auto files = TRY(run(FILE_CHILDREN, all_paths, source_id, parent));
            children.insert(children.end(), files.begin(), files.end());
        }
        found = matching_child(children, component);
        if (!found) return std::optional<std::string>{};
        parent = *found;
    }
    return found;
}

DbResult<std::int64_t> CloudWriteStatements::delete_files_under_path(std::int64_t source_id, std::string_view path) {
    auto tree = files::subtree_of(path);
    auto removed = TRY(run(COUNT_FILE_TREE, single_count, source_id, tree.path, tree.below_from, tree.below_until));
    auto deleted = TRY(run(DELETE_FILE_TREE, changed_rows, source_id, tree.path, tree.below_from, tree.below_until));
    TRY(adjust_count(source_id, removed));
    return deleted;
}

DbResult<std::int64_t> CloudWriteStatements::delete_folders_under_path(std::int64_t source_id, std::string_view path) {
    auto tree = files::subtree_of(path);
    return run(DELETE_FOLDER_TREE, changed_rows, source_id, tree.path, tree.below_from, tree.below_until);
}

DbResult<bool> CloudWriteStatements::insert_folder(std::int64_t source_id, std::string_view path, std::string_view name,
                                                   std::int64_t created_at) {
    auto changed =
        TRY(run(UPSERT_FOLDER, changed_rows, source_id, path, name, created_at, files::parent_path_of(path)));
    return changed > 0;
}

} // namespace quillmoor::persistence::store
