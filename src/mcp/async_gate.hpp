#pragma once

// A first-come, first-served asynchronous semaphore: coroutines wait for a
// permit without blocking their thread, and a permit goes back when its
// holder drops it. With one permit it is the asynchronous mutex of the
// server state; with two it is the read gate of the tools.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace quillmoor::mcp {

class AsyncGate;

// One permit of a gate, handed back when dropped.
class GatePermit {
public:
    GatePermit() = default;
    explicit GatePermit(AsyncGate* gate) : m_gate(gate) {}
    GatePermit(GatePermit&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
    GatePermit& operator=(GatePermit&& other) noexcept;
    GatePermit(const GatePermit&) = delete;
    GatePermit& operator=(const GatePermit&) = delete;
    ~GatePermit() { release(); }

    // Hands the permit back now (the destructor then does nothing).
    void release();

private:
    AsyncGate* m_gate = nullptr;
};

class AsyncGate {
public:
    explicit AsyncGate(std::size_t permits) : m_free(permits) {}
    AsyncGate(const AsyncGate&) = delete;
    AsyncGate& operator=(const AsyncGate&) = delete;

    // Waits, in arrival order and without a time limit, for one permit.
    asio::awaitable<GatePermit> acquire();

    // Once a permit is free, in the same arrival order, posts
    // `work(GatePermit)` to `executor`: the permit goes from its last holder
    // straight to the executor that uses it, with no stop on the way.
    template <class Executor, class Work> void post_when_granted(const Executor& executor, Work work);

    // How many callers are waiting for a permit now (for tests and logs).
    std::size_t waiting() const;

private:
    friend class GatePermit;
    void give_back();
    // Calls `grant` at once when a permit is free, else when one comes back;
    // `grant` owns that permit and must only post work.
    void enqueue(std::move_only_function<void()> grant);

    mutable std::mutex m_mutex;
    std::size_t m_free;
    std::deque<std::move_only_function<void()>> m_waiters;
};

template <class Executor, class Work> void AsyncGate::post_when_granted(const Executor& executor, Work work) {
    enqueue([this, executor, work = std::move(work)]() mutable {
        asio::post(executor, [work = std::move(work), permit = GatePermit(this)]() mutable {
            std::move(work)(std::move(permit));
        });
    });
}

} // namespace quillmoor::mcp
