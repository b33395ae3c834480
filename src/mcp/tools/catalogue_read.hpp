#pragma once

// Runs one closure on a pooled read connection of the catalogue, on the
// runtime's blocking pool, so that a slow read never holds a worker thread.

#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include "mcp/tools/tool_services.hpp"

namespace quillmoor::mcp::tools {

// `read(Connection&)` answers std::expected<T, std::string>; a pool failure
// arrives as "Connection pool error: {}".
template <class F> auto read_catalogue(const ToolServices& services, F read)
    -> asio::awaitable<std::invoke_result_t<F, persistence::Connection&>> {
    auto job = [db = services.db, read = std::move(read)]() mutable { return db.with_connection(read); };
    auto blocking = services.runtime->run_blocking(std::move(job));
    co_return co_await std::move(blocking);
}

// The display text of a store's error, whatever its type.
inline std::string error_text(const std::string& text) { return text; }
inline std::string error_text(const persistence::DbError& error) { return error.display(); }

} // namespace quillmoor::mcp::tools
