/*
 * Starts the worker threads on the io_context and winds them and the blocking pool down.
 */
#include "support/runtime.hpp"

namespace quillmoor::support {

// The work guard keeps run() from returning while no task is queued.
Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : m_guard(asio::make_work_guard(m_io)), m_blocking(blocking_threads) {
    m_workers.reserve(worker_threads);
    for (unsigned i = 0; i < worker_threads; ++i) m_workers.emplace_back([this] { m_io.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    m_guard.reset();
    m_io.stop();
    // A joined thread is no longer joinable, so a second call passes over it.
    for (auto& t : m_workers)
        if (t.joinable()) t.join();
    m_blocking.stop();
    m_blocking.join();
}

} // namespace quillmoor::support
