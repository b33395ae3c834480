/*
 * Both prepare functions run the same check first and pass its error on, so no SQL is compiled
 * once an interrupt is requested.
 */
#include "persistence/db/read_steps.hpp"

#include <sqlite3.h>

namespace quillmoor::persistence {

DbResult<void> check_read_interrupt(const Connection& conn) {
    // Nothing here clears the request; the pool does so when it next checks the connection out.
    if (conn.interrupt_requested()) return std::unexpected(DbError::sqlite(SQLITE_INTERRUPT, "interrupted"));
    return {};
}

DbResult<Statement> prepare_read_step(Connection& conn, std::string_view sql) {
    if (auto clear = check_read_interrupt(conn); !clear) return std::unexpected(std::move(clear).error());
    return conn.prepare(sql);
}

DbResult<CachedStatement> prepare_cached_read_step(Connection& conn, std::string_view sql) {
    if (auto clear = check_read_interrupt(conn); !clear) return std::unexpected(std::move(clear).error());
    return conn.prepare_cached(sql);
}

} // namespace quillmoor::persistence
