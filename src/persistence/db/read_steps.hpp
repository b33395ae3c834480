#pragma once

#include <string_view>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence {

// Prepares the next statement of a cancellable read. SQLite forgets an
// interrupt that arrives while no statement runs, so one that came between
// two statements fails the read here, exactly as a running statement would.
DbResult<Statement> prepare_read_step(Connection& conn, std::string_view sql);
// The same with the connection's kept statement for `sql`.
DbResult<CachedStatement> prepare_cached_read_step(Connection& conn, std::string_view sql);
// The same check before a prepared statement runs again.
DbResult<void> check_read_interrupt(const Connection& conn);

} // namespace quillmoor::persistence
