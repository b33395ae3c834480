#pragma once

// Runs one closure on a pooled read connection of the catalogue, on the
// runtime's blocking pool, so that a slow read never holds a worker thread.

#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "mcp/async_gate.hpp"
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

// read_catalogue under a permit of `gate`, taken before `read` starts and
// given back the moment it returns. The permit passes from its last holder
// straight to the blocking pool and back from there, so the next call in the
// queue starts without waiting for a hop through the runtime's workers in
// either direction; only the answer travels back to the awaiting coroutine.
template <class F> auto read_catalogue_with_permit(const ToolServices& services, AsyncGate& gate, F read)
    -> asio::awaitable<std::invoke_result_t<F, persistence::Connection&>> {
    using Result = std::invoke_result_t<F, persistence::Connection&>;
    auto start = [&gate, pool = services.runtime->blocking_pool().get_executor(), db = services.db,
                  read = std::move(read)](auto handler) mutable {
        auto job = [db = std::move(db), read = std::move(read),
                    handler = std::move(handler)](GatePermit permit) mutable {
            Result result = db.with_connection(read);
            permit.release();
            auto home = asio::get_associated_executor(handler);
            asio::post(home, [handler = std::move(handler), result = std::move(result)]() mutable {
                std::move(handler)(std::move(result));
            });
        };
        gate.post_when_granted(pool, std::move(job));
    };
    auto waiting =
        asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(std::move(start), asio::use_awaitable);
    co_return co_await std::move(waiting);
}

// The display text of a store's error, whatever its type.
inline std::string error_text(const std::string& text) { return text; }
inline std::string error_text(const persistence::DbError& error) { return error.display(); }

} // namespace quillmoor::mcp::tools
