// Saving a source's label assignments by path and putting them back after a re-index.

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "persistence/db/id_chunks.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/unix_now.hpp"
#include "persistence/files/source_file_lookup.hpp"
#include "persistence/labels/color_labels.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::color_labels {

using models::color_label::ColorLabelMapping;

namespace {

auto logger() { return support::log::get("quillmoor_lib::persistence::color_labels"); }

// Which of the saved label ids still name a label.
DbResult<std::unordered_set<std::int64_t>> existing_label_ids(Connection& conn,
                                                              std::span<const ColorLabelMapping> mappings) {
    std::unordered_set<std::int64_t> wanted_set;
    std::vector<std::int64_t> wanted;
    for (const auto& m : mappings)
        if (wanted_set.insert(m.label_id).second) wanted.push_back(m.label_id);
    std::unordered_set<std::int64_t> existing;
    TRY(id_chunks::for_each_row_in_chunks(conn, "SELECT id FROM color_labels WHERE id IN ({})",
                                          std::span<const std::int64_t>(wanted),
                                          [&](const Statement& row) -> DbResult<void> {
                                              existing.insert(TRY(row.get<std::int64_t>(0)));
                                              return {};
                                          }));
    return existing;
}

DbResult<void> write_mappings(Connection& conn, std::int64_t source_id, std::span<const ColorLabelMapping> mappings,
                              std::unordered_map<std::int64_t, std::size_t>& skipped) {
    std::int64_t created_at = unix_now();
    return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        auto existing = TRY(existing_label_ids(c, mappings));
        auto find_file = TRY(c.prepare(FIND_SOURCE_FILE_SQL));
        auto insert = TRY(c.prepare(
            "INSERT OR REPLACE INTO file_color_labels (file_id, color_label_id, created_at) VALUES (?1, ?2, ?3)"));
        for (const auto& m : mappings) {
            if (!existing.contains(m.label_id)) {
                ++skipped[m.label_id];
                continue;
            }
            auto file_id = TRY(source_file_at(find_file, source_id, m.path));
            if (!file_id) continue;
            insert.reset();
            TRY(insert.bind_all(*file_id, m.label_id, created_at));
            TRY(insert.execute());
        }
        return {};
    });
}

} // namespace

TextResult<std::vector<ColorLabelMapping>> save_color_label_mappings_for_source(Connection& conn,
                                                                                std::int64_t source_id) {
    auto stmt = TRY_MSG(conn.prepare("SELECT f.path, fcl.color_label_id FROM file_color_labels fcl "
                                     "INNER JOIN files f ON f.id = fcl.file_id WHERE f.source_id = ?1"));
    TRY_MSG(stmt.bind_all(source_id));
    return TRY_MSG(stmt.collect([](const Statement& row) -> DbResult<ColorLabelMapping> {
        return ColorLabelMapping{TRY(row.get<std::string>(0)), TRY(row.get<std::int64_t>(1))};
    }));
}

TextResult<void> restore_color_label_mappings_for_source(Connection& conn, std::int64_t source_id,
                                                         std::span<const ColorLabelMapping> mappings) {
    if (mappings.empty()) return {};
    std::unordered_map<std::int64_t, std::size_t> skipped;
    TRY_MSG(write_mappings(conn, source_id, mappings, skipped));
    for (const auto& [label_id, count] : skipped)
        logger()->warn("restore_color_label_mappings_for_source: color label {} no longer exists; skipped {} saved "
                       "assignment(s) of source {}",
                       label_id, count, source_id);
    return {};
}

} // namespace quillmoor::persistence::color_labels
