// Saving a source's tag assignments by path and putting them back after a re-index.

#include <unordered_map>
#include <unordered_set>

#include "persistence/db/id_chunks.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/unix_now.hpp"
#include "persistence/files/source_file_lookup.hpp"
#include "persistence/tags/tags.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::tags {

using models::tag::TagMapping;

namespace {

auto logger() { return support::log::get("quillmoor_lib::persistence::tags"); }

// Which of the saved tag ids still name a tag.
DbResult<std::unordered_set<std::uint64_t>> existing_tag_ids(Connection& conn, std::span<const TagMapping> mappings) {
    std::unordered_set<std::uint64_t> wanted_set;
    std::vector<std::uint64_t> wanted;
    for (const auto& m : mappings)
        if (wanted_set.insert(m.tag_id).second) wanted.push_back(m.tag_id);
    std::unordered_set<std::uint64_t> existing;
    TRY(id_chunks::for_each_row_in_chunks(conn, "SELECT id FROM tags WHERE id IN ({})",
                                          std::span<const std::uint64_t>(wanted),
                                          [&](const Statement& row) -> DbResult<void> {
                                              existing.insert(TRY(row.get<std::uint64_t>(0)));
                                              return {};
                                          }));
    return existing;
}

void log_deleted_tags(std::int64_t source_id, const std::unordered_map<std::uint64_t, std::size_t>& skipped) {
    for (const auto& [tag_id, count] : skipped)
        logger()->warn("restore_tag_mappings_for_source: tag {} no longer exists; skipped {} saved assignment(s) "
                       "of source {}",
                       tag_id, count, source_id);
}

} // namespace

DbResult<std::vector<TagMapping>> save_tag_mappings_for_source(Connection& conn, std::int64_t source_id) {
    auto stmt = TRY(conn.prepare("SELECT f.path, ft.tag_id FROM file_tags ft INNER JOIN files f ON ft.file_id = f.id "
                                 "WHERE f.source_id = ?1"));
    TRY(stmt.bind_all(source_id));
    return stmt.collect([](const Statement& row) -> DbResult<TagMapping> {
        return TagMapping{TRY(row.get<std::string>(0)), TRY(row.get<std::uint64_t>(1))};
    });
}

DbResult<void> restore_tag_mappings_for_source(Connection& conn, std::int64_t source_id,
                                               std::span<const TagMapping> mappings) {
    if (mappings.empty()) return {};
    std::int64_t created_at = unix_now();
    std::unordered_map<std::uint64_t, std::size_t> skipped;
    auto restored = in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        auto existing = TRY(existing_tag_ids(c, mappings));
        auto find_file = TRY(c.prepare(FIND_SOURCE_FILE_SQL));
        auto insert =
            TRY(c.prepare("INSERT OR IGNORE INTO file_tags (file_id, tag_id, created_at) VALUES (?1, ?2, ?3)"));
        for (const auto& m : mappings) {
            if (!existing.contains(m.tag_id)) {
                ++skipped[m.tag_id];
                continue;
            }
            auto file_id = TRY(source_file_at(find_file, source_id, m.path));
            if (!file_id) continue;
            insert.reset();
            TRY(insert.bind_all(*file_id, m.tag_id, created_at));
            TRY(insert.execute());
        }
        return {};
    });
    if (restored) log_deleted_tags(source_id, skipped);
    return restored;
}

} // namespace quillmoor::persistence::tags
