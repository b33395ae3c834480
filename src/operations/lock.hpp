#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "operations/cancellation.hpp"
#include "operations/claimed_paths.hpp"

namespace quillmoor::operations::lock {

// The one application-wide lock that lets a single file-changing operation
// run at a time. Waiters are served first come, first served; there is no
// time-out, but a running operation can be cancelled through `registry()`.
class FileOperationLock {
public:
    // Holds the lock until dropped.
    class Held {
    public:
        explicit Held(FileOperationLock& lock) : m_lock(&lock) {}
        ~Held();
        Held(Held&& other) noexcept : m_lock(other.m_lock) { other.m_lock = nullptr; }
        Held& operator=(Held&&) = delete;
        Held(const Held&) = delete;

    private:
        FileOperationLock* m_lock;
    };

    // Waits for the lock and hands it over.
    asio::awaitable<Held> acquire();

    // Runs `body()` (an awaitable) while holding the lock and gives its value.
    template <class F> auto execute(F body) -> std::invoke_result_t<F> {
        auto waiting = acquire();
        Held held = co_await std::move(waiting);
        auto work = body();
        co_return co_await std::move(work);
    }

    OperationRegistry& registry() { return m_registry; }
    // The paths whose rows the running operation writes itself, which the
    // folder watcher's reports leave alone meanwhile.
    ClaimedPaths& claimed_paths() { return m_claimed; }

private:
    using Turn = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

    void release();

    std::mutex m_mutex;
    bool m_held = false;
    std::deque<std::shared_ptr<Turn>> m_waiters;
    OperationRegistry m_registry;
    ClaimedPaths m_claimed;
};

// The lock's claimed paths, kept alive with it.
inline std::shared_ptr<const ClaimedPaths> claims_of(const std::shared_ptr<FileOperationLock>& lock) {
    return {lock, &lock->claimed_paths()};
}

} // namespace quillmoor::operations::lock
