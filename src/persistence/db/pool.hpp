#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence {

// The sizes and times of the read pool; the defaults are the catalogue's.
struct PoolSettings {
    std::size_t max_size = 6;
    std::size_t min_idle = 2;
    // Checkout wait, also the wait for the first min_idle connections.
    std::chrono::milliseconds connection_timeout{8000};
    std::chrono::milliseconds max_lifetime{std::chrono::minutes(30)};
    std::chrono::milliseconds idle_timeout{std::chrono::minutes(10)};
    std::chrono::milliseconds housekeeping_interval{std::chrono::seconds(30)};
    // A connection idle this long gives its page cache back; the pool looks
    // this often.
    std::chrono::milliseconds release_after{std::chrono::seconds(10)};
};

// Runs once on every new connection before the pool hands it out.
using ConnectionInitializer = std::function<DbResult<void>(Connection&)>;

// Called on the pool's thread at each look for idle connections: the owner
// of the pool frees what it holds idle too, and answers whether it freed
// anything (the allocator's free memory then goes back to the system).
using IdleRelease = std::function<bool()>;

namespace detail {
struct PoolShared;
struct PooledEntry;
} // namespace detail

// A connection checked out of the pool; it goes back when this is destroyed.
class PooledConnection {
public:
    PooledConnection(PooledConnection&&) noexcept;
    PooledConnection& operator=(PooledConnection&&) = delete;
    ~PooledConnection();

    Connection& operator*() const;
    Connection* operator->() const { return &**this; }

private:
    friend struct detail::PoolShared;
    PooledConnection(std::shared_ptr<detail::PoolShared> pool, std::unique_ptr<detail::PooledEntry> entry);

    std::shared_ptr<detail::PoolShared> m_pool;
    std::unique_ptr<detail::PooledEntry> m_entry;
};

// A pool of connections to one file, opened and retired by a background
// thread: it keeps at least min_idle idle, never more than max_size in all,
// validates each on checkout (an empty batch) and clears an interrupt request
// its last read left, frees the page cache of those idle release_after,
// closes idle ones after idle_timeout and any after max_lifetime. A failed
// open is logged and retried.
class ConnectionPool {
public:
    // Starts the pool and waits up to connection_timeout for min_idle
    // connections; on time-out answers the pool's error text.
    static std::expected<std::unique_ptr<ConnectionPool>, std::string> build(std::filesystem::path path,
                                                                             PoolSettings settings,
                                                                             ConnectionInitializer initializer,
                                                                             IdleRelease idle_release = {});

    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;
    ~ConnectionPool();

    // Waits up to connection_timeout for a connection. The error text is
    // "timed out waiting for connection", plus ": " and the last failed
    // attempt's text when one was recorded since the last success.
    std::expected<PooledConnection, std::string> get();

    // Connections open now (idle and checked out) and idle ones, for tests.
    std::size_t open_count() const;
    std::size_t idle_count() const;

private:
    explicit ConnectionPool(std::shared_ptr<detail::PoolShared> shared);
    std::shared_ptr<detail::PoolShared> m_shared;
    std::jthread m_thread;
};

} // namespace quillmoor::persistence
