#include "persistence/db/space.hpp"

#include <fmt/format.h>

#include "persistence/db/database.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

namespace quillmoor::persistence::store {

namespace {

// The limit comes first because it bounds the rows per index that the ANALYZE runs of optimize
// examine.
constexpr const char* PERIODIC_PASS = "PRAGMA analysis_limit = 400; PRAGMA optimize; PRAGMA incremental_vacuum(2000);";

// For example, a page_size of 4096 with 1000 pages, 250 of them free, means a 4,096,000-byte file
// with 1,024,000 bytes to reclaim.
DbResult<PageStats> read_page_stats(Connection& c) {
    PageStats stats;
    stats.page_size = TRY(c.query_value<std::int64_t>("PRAGMA page_size"));
    stats.page_count = TRY(c.query_value<std::int64_t>("PRAGMA page_count"));
    stats.freelist_count = TRY(c.query_value<std::int64_t>("PRAGMA freelist_count"));
    return stats;
}

} // namespace

AutoVacuumMode auto_vacuum_mode_from(std::int64_t pragma_value) {
    if (pragma_value == 1) return AutoVacuumMode::Full;
    if (pragma_value == 2) return AutoVacuumMode::Incremental;
    return AutoVacuumMode::None;
}

DbResult<PageStats> page_stats(const Database& db) { return db.with_connection_mut(read_page_stats); }

DbResult<AutoVacuumMode> auto_vacuum_mode(const Database& db) {
    auto value =
        TRY(db.with_connection_mut([](Connection& c) { return c.query_value<std::int64_t>("PRAGMA auto_vacuum"); }));
    return auto_vacuum_mode_from(value);
}

DbResult<void> checkpoint(const Database& db) {
    return db.with_connection_mut([](Connection& c) { return c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"); });
}

DbResult<void> vacuum_with_temp_folder(const Database& db, const std::filesystem::path& folder) {
    std::string literal = temp_store_directory_literal(folder);
    return db.with_connection_mut([&](Connection& c) -> DbResult<void> {
        TRY(c.execute_batch(fmt::format("PRAGMA temp_store = FILE; PRAGMA temp_store_directory = '{}';", literal)));
        // Kept in a variable, not passed to TRY, so the temporary storage settings are reset after
        // a failed VACUUM too.
        auto rewritten = c.execute_batch("VACUUM;");
        // In WAL mode the rewritten pages land in the log first, so the main file shrinks only at
        // this checkpoint.
        if (rewritten) rewritten = c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
        (void)c.execute_batch("PRAGMA temp_store = MEMORY; PRAGMA temp_store_directory = '';");
        return rewritten;
    });
}

// SQLite frees pages this way only in Incremental mode, and a count below 1 clears the whole free
// list.
DbResult<void> incremental_vacuum_step(const Database& db, std::int64_t pages) {
    std::string step = fmt::format("PRAGMA incremental_vacuum({});", pages);
    return db.with_connection_mut([&](Connection& c) { return c.execute_batch(step); });
}

DbResult<void> run_periodic_maintenance(const Database& db) {
    return db.with_connection_mut([](Connection& c) { return c.execute_batch(PERIODIC_PASS); });
}

std::string temp_store_directory_literal(const std::filesystem::path& folder) {
    std::string text;
    for (char c : support::utf8::to_valid_utf8(folder.native())) {
        // A path /a'b becomes /a''b; going byte by byte is enough, since no multibyte UTF-8
        // sequence contains the quote's byte.
        if (c == '\'') text += '\'';
        text += c;
    }
    return text;
}

} // namespace quillmoor::persistence::store
