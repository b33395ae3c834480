#include "persistence/files/reported_changes.hpp"

#include <optional>
#include <vector>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/folders/folders.hpp"
#include "persistence/sources/counts.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

namespace {

constexpr const char* LOOKUP_SQL =
    "SELECT id, modified_at, size FROM files WHERE source_id = ?1 AND path = ?2 AND archive_id IS NULL";
constexpr const char* UPDATE_SQL = "UPDATE files SET name = ?1, extension = ?2, size = ?3, modified_at = ?4, "
                                   "is_hidden = ?5\nWHERE source_id = ?6 AND path = ?7 AND archive_id IS NULL";
constexpr const char* INSERT_SQL =
    "INSERT INTO files (source_id, name, extension, path, size, modified_at, is_hidden, parent_path)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// The rows a deleted path takes with it: its own and all below it. Archive
// members go by their foreign key and are counted, not matched, here.
const std::string DELETED_TREE = std::string(SUBTREE_CONDITION) + " AND archive_id IS NULL";

struct StoredFile {
    std::int64_t id;
    std::int64_t modified_at;
    std::int64_t size;
};

enum class FileWrite { Inserted, Updated };

// The statements a batch repeats, prepared once, and the count delta it gathers.
class ChangeWriter {
public:
    static DbResult<ChangeWriter> prepare(Connection& conn, std::int64_t source_id);

    DbResult<FileWrite> write_file(const ReportedChange& change);
    // Removes the rows at the path and below it; the rows the DELETE matched.
    DbResult<std::int64_t> delete_tree(std::string_view path);
    DbResult<bool> is_file_row(std::string_view path);
    DbResult<void> apply_delta() { return counts::apply_count_delta(m_conn, m_source_id, m_delta); }

private:
    ChangeWriter(Connection& conn, std::int64_t source_id, Statement lookup, Statement update, Statement insert)
        : m_conn(conn), m_source_id(source_id), m_lookup(std::move(lookup)), m_update(std::move(update)),
          m_insert(std::move(insert)) {}

    std::optional<StoredFile> stored(std::string_view path);
    void drop_changed_archive_members(const StoredFile& row, const ReportedChange& change);

    Connection& m_conn;
    std::int64_t m_source_id;
    Statement m_lookup;
    Statement m_update;
    Statement m_insert;
    std::int64_t m_delta = 0;
};

DbResult<ChangeWriter> ChangeWriter::prepare(Connection& conn, std::int64_t source_id) {
    auto lookup = TRY(conn.prepare(LOOKUP_SQL));
    auto update = TRY(conn.prepare(UPDATE_SQL));
    auto insert = TRY(conn.prepare(INSERT_SQL));
    return ChangeWriter(conn, source_id, std::move(lookup), std::move(update), std::move(insert));
}

// A failed lookup reads as no row: the insert that follows then fails on the
// unique path if there was one, and is counted as an error.
std::optional<StoredFile> ChangeWriter::stored(std::string_view path) {
    m_lookup.reset();
    if (!m_lookup.bind_all(m_source_id, path)) return std::nullopt;
    auto row = m_lookup.step();
    if (!row || !*row) return std::nullopt;
    auto id = m_lookup.get<std::int64_t>(0);
    auto modified_at = m_lookup.get<std::int64_t>(1);
    auto size = m_lookup.get<std::int64_t>(2);
    if (!id || !modified_at || !size) return std::nullopt;
    return StoredFile{*id, *modified_at, *size};
}

// An archive whose size or time changed has other members now; they are
// listed afresh on the next look, so its record of a complete listing goes
// too (also for an archive listed as empty). When the members cannot be
// counted they stay, so the count never drifts from the rows.
void ChangeWriter::drop_changed_archive_members(const StoredFile& row, const ReportedChange& change) {
    if (!change.is_archive) return;
    if (row.modified_at == change.file.modified_at && row.size == static_cast<std::int64_t>(change.file.size)) return;
    auto members = counts::count_rows_removed_by(m_conn, "archive_id = ?1", {row.id});
    if (!members) return;
    if (*members > 0) {
        if (!m_conn.execute("DELETE FROM files WHERE archive_id = ?1", row.id)) return;
        m_delta -= *members;
    }
    (void)m_conn.execute("DELETE FROM archive_contents WHERE archive_id = ?1", row.id);
}

// An existing row is updated in place, so its id (and the tags, label and
// archive members hanging off it) survive.
DbResult<FileWrite> ChangeWriter::write_file(const ReportedChange& change) {
    const auto& file = change.file;
    auto size = static_cast<std::int64_t>(file.size);
    if (auto row = stored(change.path)) {
        drop_changed_archive_members(*row, change);
        m_update.reset();
        TRY(m_update.bind_all(file.name, file.extension, size, file.modified_at, file.is_hidden, m_source_id,
                              change.path));
        TRY(m_update.execute());
        return FileWrite::Updated;
    }
    m_insert.reset();
    TRY(m_insert.bind_all(m_source_id, file.name, file.extension, change.path, size, file.modified_at, file.is_hidden,
                          parent_path_of(change.path)));
    TRY(m_insert.execute());
    ++m_delta;
    return FileWrite::Inserted;
}

// A folder that went away (removed, or moved out) takes every row below it,
// not only those that had their own change reported.
DbResult<std::int64_t> ChangeWriter::delete_tree(std::string_view path) {
    auto tree = subtree_of(path);
    std::vector<SqlValue> params{m_source_id, path, tree.below_from, tree.below_until};
    auto removed = TRY(counts::count_rows_removed_by(m_conn, DELETED_TREE, params));
    auto stmt = TRY(m_conn.prepare("DELETE FROM files WHERE " + DELETED_TREE));
    TRY(stmt.bind_values(params));
    auto deleted = TRY(stmt.execute());
    m_delta -= removed;
    return deleted;
}

DbResult<bool> ChangeWriter::is_file_row(std::string_view path) {
    auto found = TRY(m_conn.query_optional<std::int64_t>(
        "SELECT 1 FROM files WHERE source_id = ?1 AND path = ?2 AND archive_id IS NULL", m_source_id, path));
    return found.has_value();
}

// A folder whose last catalogued file went stays listed as an empty folder.
// The source's own folder never gets a row.
void keep_parent_listed(Connection& conn, std::int64_t source_id, std::string_view root, const ReportedChange& change) {
    if (!change.parent_is_directory) return;
    std::string parent = parent_path_of(change.path);
    if (parent == root || !parent.starts_with(root)) return;
    auto has_files = folders::has_files_below(conn, source_id, parent);
    if (!has_files || *has_files) return;
    (void)folders::upsert_folder_row(conn, source_id, parent, models::file_entry::last_component(parent));
}

// One batch entry; its own failures are counted, never returned.
void apply_one(ChangeWriter& writer, Connection& conn, std::int64_t source_id, std::string_view root,
               const ReportedChange& change, ReportedChangeCounts& counts) {
    switch (change.action) {
    case ReportedAction::WriteFile: {
        auto written = writer.write_file(change);
        if (!written)
            ++counts.errors;
        else if (*written == FileWrite::Inserted)
            ++counts.created;
        else
            ++counts.modified;
        return;
    }
    case ReportedAction::RecordFolder:
        (void)folders::upsert_folder_row(conn, source_id, change.path, change.folder_name);
        ++counts.created;
        return;
    case ReportedAction::Delete: {
        auto was_file = writer.is_file_row(change.path);
        auto deleted = writer.delete_tree(change.path);
        if (!deleted)
            ++counts.errors;
        else
            counts.deleted += static_cast<std::uint32_t>(*deleted);
        if (deleted && was_file && *was_file) {
            keep_parent_listed(conn, source_id, root, change);
            return;
        }
        if (auto folders_removed = folders::delete_folder_tree(conn, source_id, change.path))
            counts.deleted += static_cast<std::uint32_t>(*folders_removed);
        return;
    }
    case ReportedAction::Failed: ++counts.errors; return;
    case ReportedAction::Skip: return;
    }
}

} // namespace

DbResult<ReportedChangeCounts> apply_reported_changes(const store::Database& db, std::int64_t source_id,
                                                      std::string_view root, std::span<const ReportedChange> changes) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<ReportedChangeCounts> {
            auto writer = TRY(ChangeWriter::prepare(c, source_id));
            ReportedChangeCounts counts;
            for (const auto& change : changes) apply_one(writer, c, source_id, root, change, counts);
            TRY(writer.apply_delta());
            return counts;
        });
    });
}

DbResult<void> write_reported_file(const store::Database& db, std::int64_t source_id, const ReportedChange& change) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
            auto writer = TRY(ChangeWriter::prepare(c, source_id));
            TRY(writer.write_file(change));
            return writer.apply_delta();
        });
    });
}

DbResult<void> delete_reported_path(const store::Database& db, std::int64_t source_id, std::string_view path) {
    TRY(db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
            auto writer = TRY(ChangeWriter::prepare(c, source_id));
            TRY(writer.delete_tree(path));
            return writer.apply_delta();
        });
    }));
    (void)db.with_connection_mut([&](Connection& conn) { return folders::delete_folder_tree(conn, source_id, path); });
    return {};
}

} // namespace quillmoor::persistence::files
