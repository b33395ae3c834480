/*
 * Walks the ids from 0 upwards in fixed windows, running the given UPDATE on each in its own
 * transaction and pausing after each one. Windows already committed stay when a later one fails. A
 * new run starts again from 0, so the statement itself must pass over rows that are already
 * filled.
 */
#include "persistence/schema/backfill.hpp"

#include <limits>

#include <fmt/format.h>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"

namespace quillmoor::persistence::deferred {

namespace {

std::int64_t window_end(std::int64_t lo, std::int64_t window) {
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    // Comparing against MAX - window avoids the signed overflow that adding first could cause.
    return lo > MAX - window ? MAX : lo + window;
}

DbResult<void> run_window(const store::Database& db, const char* update_sql, std::int64_t lo, std::int64_t hi) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
            auto changed = c.execute(update_sql, lo, hi);
            if (!changed) return std::unexpected(std::move(changed).error());
            return {};
        });
    });
}

} // namespace

DbResult<std::uint64_t> run_windowed_backfill(const store::Database& db, const char* update_sql, std::int64_t max_id,
                                              std::int64_t window) {
    if (window <= 0)
        return std::unexpected(DbError::access(fmt::format("Backfill window must be positive, got {}", window)));
    std::uint64_t windows = 0;
    // With `max_id` 120000 and a window of 50000, the ends are 50000, 100000 and 150000: three
    // windows. A `max_id` of 0 runs none.
    for (std::int64_t lo = 0; lo < max_id;) {
        std::int64_t hi = window_end(lo, window);
        if (auto ran = run_window(db, update_sql, lo, hi); !ran) return std::unexpected(std::move(ran).error());
        ++windows;
        lo = hi;
        persistence::give_way_to_other_writers();
    }
    return windows;
}

} // namespace quillmoor::persistence::deferred
