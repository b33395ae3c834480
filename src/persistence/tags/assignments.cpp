// Assigning tags to files and the reads over assignments and settings.

#include <fmt/format.h>

#include "persistence/db/id_chunks.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/unix_now.hpp"
#include "persistence/tags/rows.hpp"
#include "persistence/tags/tags.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::tags {

using models::tag::Tag;

namespace {

// Runs the prepared pair statement for every (file, tag) combination, files
// outer, in one transaction; the first failure rolls every pair back.
template <class... Extra> DbResult<void> for_every_pair(Connection& conn, std::string_view sql,
                                                        std::span<const models::FileId> file_ids,
                                                        std::span<const models::TagId> tag_ids, const Extra&... extra) {
    return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        auto stmt = TRY(c.prepare(sql));
        for (auto file_id : file_ids) {
            for (auto tag_id : tag_ids) {
                stmt.reset();
                TRY(stmt.bind_all(file_id, tag_id, extra...));
                TRY(stmt.execute());
            }
        }
        return {};
    });
}

} // namespace

DbResult<void> apply_tags(Connection& conn, std::span<const models::FileId> file_ids,
                          std::span<const models::TagId> tag_ids) {
    std::int64_t created_at = unix_now();
    return for_every_pair(conn, "INSERT OR IGNORE INTO file_tags (file_id, tag_id, created_at) VALUES (?1, ?2, ?3)",
                          file_ids, tag_ids, created_at);
}

DbResult<void> remove_tags(Connection& conn, std::span<const models::FileId> file_ids,
                           std::span<const models::TagId> tag_ids) {
    return for_every_pair(conn, "DELETE FROM file_tags WHERE file_id = ?1 AND tag_id = ?2", file_ids, tag_ids);
}

DbResult<std::vector<Tag>> get_tags(Connection& conn) {
    auto stmt = TRY(conn.prepare(fmt::format("SELECT {} FROM tags ORDER BY name COLLATE NOCASE", TAG_COLUMNS)));
    return stmt.collect([](const Statement& row) { return tag_from_row(row); });
}

DbResult<std::vector<models::tag::TagWithCount>> get_tags_with_counts(Connection& conn) {
    // Each tag's count read from the tag's own entries: joined, a full
    // ANALYZE had every tag scan all the assignments.
    auto stmt = TRY(conn.prepare("SELECT t.id, t.name, t.created_at, (SELECT COUNT(*) FROM file_tags ft INDEXED BY "
                                 "idx_file_tags_tag_id WHERE ft.tag_id = t.id) AS file_count FROM tags t "
                                 "ORDER BY t.name COLLATE NOCASE"));
    return stmt.collect([](const Statement& row) -> DbResult<models::tag::TagWithCount> {
        return models::tag::TagWithCount{TRY(tag_from_row(row)), TRY(row.get<std::uint64_t>(3))};
    });
}

DbResult<std::map<models::FileId, std::vector<Tag>>> get_file_tags(Connection& conn,
                                                                   std::span<const models::FileId> file_ids) {
    std::map<models::FileId, std::vector<Tag>> tags_by_file;
    // One statement over the whole list. Tag names are unique case-blind, so
    // each file's tags come in one order whatever the plan; each tag is
    // found by its id, never by a scan of the names' index.
    TRY(id_chunks::for_each_row_of_distinct_ids(
        conn,
        "SELECT ft.file_id, t.id, t.name, t.created_at FROM ({}) j CROSS JOIN file_tags ft ON ft.file_id = j.value "
        "CROSS JOIN tags t NOT INDEXED ON t.id = ft.tag_id ORDER BY t.name COLLATE NOCASE",
        file_ids, [&](const Statement& row) -> DbResult<void> {
            auto file_id = TRY(row.get<std::int64_t>(0));
            tags_by_file[file_id].push_back(TRY(tag_from_row(row, 1)));
            return {};
        }));
    return tags_by_file;
}

std::string get_tag_filter_mode(Connection& conn) {
    auto mode = conn.query_optional<std::string>("SELECT value FROM settings WHERE key = 'tag_filter_mode'");
    if (!mode || !*mode) return "or";
    return **mode;
}

DbResult<void> set_tag_filter_mode(Connection& conn, std::string_view mode) {
    TRY(conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('tag_filter_mode', ?1)", mode));
    return {};
}

} // namespace quillmoor::persistence::tags
