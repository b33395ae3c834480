#pragma once

#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

namespace quillmoor::support {

// The async runtime: one io_context served by several worker threads for
// commands and background tasks, and a separate pool for blocking work
// (directory walks, index writes, file I/O) so it never starves them.
class Runtime {
public:
    Runtime(unsigned worker_threads, unsigned blocking_threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io() { return m_io; }
    asio::io_context::executor_type executor() { return m_io.get_executor(); }
    asio::thread_pool& blocking_pool() { return m_blocking; }

    // Runs `work` on the blocking pool; the awaiting coroutine resumes on its own executor.
    // g++ 12 destroys the temporaries of a co_await expression twice, so name
    // the work first: `auto job = [db] {...}; co_await run_blocking(std::move(job));`.
    // For the same reason this is not a coroutine itself: the work enters a
    // coroutine frame here, outside any co_await.
    template <class F> asio::awaitable<std::invoke_result_t<F>> run_blocking(F work) {
        return asio::co_spawn(m_blocking.get_executor(), call_on_pool(std::move(work)), asio::use_awaitable);
    }

    // Stops the workers after the tasks already queued; idempotent.
    void stop();

private:
    template <class F> static asio::awaitable<std::invoke_result_t<F>> call_on_pool(F work) { co_return work(); }

    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    asio::thread_pool m_blocking;
    std::vector<std::thread> m_workers;
};

// Runs a coroutine on the runtime and waits for its value (for tests and start-up).
template <class T> T block_on(Runtime& runtime, asio::awaitable<T> task) {
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

} // namespace quillmoor::support
