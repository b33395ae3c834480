#include "persistence/db/pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/memory.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence {

using Clock = std::chrono::steady_clock;

namespace detail {

struct PooledEntry {
    Connection conn;
    Clock::time_point born;
    Clock::time_point idle_since;
    // Its page cache was freed since it last came back.
    bool released = false;
};

// Everything the pool's users, its background thread and outstanding
// checkouts share. Outlives the ConnectionPool while connections are out.
struct PoolShared : std::enable_shared_from_this<PoolShared> {
    std::filesystem::path path;
    PoolSettings settings;
    ConnectionInitializer initializer;
    IdleRelease idle_release;

    mutable std::mutex mutex;
    std::condition_variable available;              // a connection went idle
    std::condition_variable work;                   // the background thread has something to do
    std::vector<std::unique_ptr<PooledEntry>> idle; // most recently returned last
    std::size_t open = 0;                           // established: idle plus checked out
    std::size_t pending = 0;                        // opens requested, not yet done
    std::optional<std::string> last_error;
    bool stopping = false;

    // Asks the background thread for one more connection, within max_size.
    void request_connection() {
        if (open + pending >= settings.max_size) return;
        ++pending;
        work.notify_one();
    }

    void keep_idle_minimum() {
        while (idle.size() + pending < settings.min_idle && open + pending < settings.max_size) request_connection();
    }

    std::string timeout_text() {
        std::string text = "timed out waiting for connection";
        if (last_error) text += ": " + *std::exchange(last_error, std::nullopt);
        return text;
    }

    std::expected<PooledConnection, std::string> checkout();
    void give_back(std::unique_ptr<PooledEntry> entry);
    void run_background();
    DbResult<Connection> open_one() const;
    void reap(std::unique_lock<std::mutex>& lock);
    void release_idle(std::unique_lock<std::mutex>& lock);
};

DbResult<Connection> PoolShared::open_one() const {
    auto conn = Connection::open(path);
    if (!conn) return conn;
    if (initializer) TRY(initializer(*conn));
    return conn;
}

// Waits for an idle connection, asking for a new one each round; a
// connection that fails validation is closed and the wait goes on.
std::expected<PooledConnection, std::string> PoolShared::checkout() {
    auto deadline = Clock::now() + settings.connection_timeout;
    std::unique_lock lock(mutex);
    for (;;) {
        while (!idle.empty()) {
            auto entry = std::move(idle.back());
            idle.pop_back();
            keep_idle_minimum();
            lock.unlock();
            auto valid = entry->conn.execute_batch("");
            if (valid) {
                // An interrupt that reached the connection just after its last
                // read ended belongs to that read, not to the next one.
                entry->conn.clear_interrupt_request();
                return PooledConnection(shared_from_this(), std::move(entry));
            }
            entry.reset();
            lock.lock();
            last_error = valid.error().display();
            --open;
            keep_idle_minimum();
        }
        request_connection();
        if (available.wait_until(lock, deadline) == std::cv_status::timeout && idle.empty())
            return std::unexpected(timeout_text());
    }
}

void PoolShared::give_back(std::unique_ptr<PooledEntry> entry) {
    std::unique_lock lock(mutex);
    if (stopping) {
        --open;
        lock.unlock();
        return; // entry closes here
    }
    entry->idle_since = Clock::now();
    entry->released = false;
    idle.push_back(std::move(entry));
    available.notify_one();
}

// Closes idle connections past their idle time or lifetime, then tops the
// idle set back up.
void PoolShared::reap(std::unique_lock<std::mutex>& lock) {
    auto now = Clock::now();
    std::vector<std::unique_ptr<PooledEntry>> retired;
    auto expired = [&](const std::unique_ptr<PooledEntry>& e) {
        return now - e->idle_since >= settings.idle_timeout || now - e->born >= settings.max_lifetime;
    };
    for (auto& e : idle)
        if (expired(e)) retired.push_back(std::move(e));
    std::erase(idle, nullptr);
    open -= retired.size();
    keep_idle_minimum();
    lock.unlock();
    retired.clear();
    lock.lock();
}

// A connection kept idle keeps every page it read until it closes, up to
// its cache size: after a burst of reads over a large catalogue that was
// most of the program's memory. Freeing it takes a moment under the pool's
// lock; the allocator then hands the pages back.
void PoolShared::release_idle(std::unique_lock<std::mutex>& lock) {
    auto now = Clock::now();
    bool released = false;
    for (auto& e : idle) {
        if (e->released || now - e->idle_since < settings.release_after) continue;
        e->conn.release_memory();
        e->released = released = true;
    }
    lock.unlock();
    if (idle_release && idle_release()) released = true;
    if (released) platform::release_free_memory();
    lock.lock();
}

// Opens requested connections one at a time, backing off after a failure
// (200 ms doubling, at most half the checkout wait), and runs housekeeping.
void PoolShared::run_background() {
    auto log = support::log::get("quillmoor_lib::persistence::pool");
    auto backoff = std::chrono::milliseconds(0);
    auto next_attempt = Clock::now();
    auto next_reap = Clock::now() + settings.housekeeping_interval;
    auto next_release = Clock::now() + settings.release_after;
    std::unique_lock lock(mutex);
    while (!stopping) {
        auto now = Clock::now();
        if (pending > 0 && now >= next_attempt) {
            lock.unlock();
            auto conn = open_one();
            lock.lock();
            if (conn) {
                --pending;
                ++open;
                last_error.reset();
                backoff = std::chrono::milliseconds(0);
                idle.push_back(
                    std::make_unique<PooledEntry>(PooledEntry{std::move(*conn), Clock::now(), Clock::now(), false}));
                available.notify_all();
            } else {
                last_error = conn.error().display();
                log->error("Failed to open a catalogue read connection: {}", *last_error);
                auto cap = settings.connection_timeout / 2;
                backoff =
                    std::min<std::chrono::milliseconds>(cap, std::max(std::chrono::milliseconds(200), backoff) * 2);
                next_attempt = Clock::now() + backoff;
            }
            continue;
        }
        if (now >= next_reap) {
            reap(lock);
            next_reap = Clock::now() + settings.housekeeping_interval;
            continue;
        }
        if (now >= next_release) {
            release_idle(lock);
            next_release = Clock::now() + settings.release_after;
            continue;
        }
        auto housekeeping = std::min(next_reap, next_release);
        auto wake = pending > 0 ? std::min(next_attempt, housekeeping) : housekeeping;
        work.wait_until(lock, wake);
    }
}

} // namespace detail

PooledConnection::PooledConnection(std::shared_ptr<detail::PoolShared> pool, std::unique_ptr<detail::PooledEntry> entry)
    : m_pool(std::move(pool)), m_entry(std::move(entry)) {}

PooledConnection::PooledConnection(PooledConnection&&) noexcept = default;

PooledConnection::~PooledConnection() {
    if (m_pool && m_entry) m_pool->give_back(std::move(m_entry));
}

Connection& PooledConnection::operator*() const { return m_entry->conn; }

// The background thread is owned by the pool object, the shared state by
// everyone; destroying the pool stops the thread and closes idle connections,
// and connections still out close when they come back.
ConnectionPool::ConnectionPool(std::shared_ptr<detail::PoolShared> shared) : m_shared(std::move(shared)) {}

std::expected<std::unique_ptr<ConnectionPool>, std::string> ConnectionPool::build(std::filesystem::path path,
                                                                                  PoolSettings settings,
                                                                                  ConnectionInitializer initializer,
                                                                                  IdleRelease idle_release) {
    auto shared = std::make_shared<detail::PoolShared>();
    shared->path = std::move(path);
    shared->settings = settings;
    shared->initializer = std::move(initializer);
    shared->idle_release = std::move(idle_release);
    std::unique_ptr<ConnectionPool> pool(new ConnectionPool(shared));
    pool->m_thread = std::jthread([shared] { shared->run_background(); });

    auto deadline = Clock::now() + settings.connection_timeout;
    std::unique_lock lock(shared->mutex);
    shared->keep_idle_minimum();
    while (shared->open < settings.min_idle) {
        if (shared->available.wait_until(lock, deadline) == std::cv_status::timeout && shared->open < settings.min_idle)
            return std::unexpected(shared->timeout_text());
    }
    return pool;
}

ConnectionPool::~ConnectionPool() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->work.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
    std::vector<std::unique_ptr<detail::PooledEntry>> closing;
    std::lock_guard lock(m_shared->mutex);
    closing.swap(m_shared->idle);
    m_shared->open -= closing.size();
}

std::expected<PooledConnection, std::string> ConnectionPool::get() { return m_shared->checkout(); }

std::size_t ConnectionPool::open_count() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->open;
}

std::size_t ConnectionPool::idle_count() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->idle.size();
}

} // namespace quillmoor::persistence
