#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quillmoor::indexer::walker {

// Shared between one walk and whoever watches over it. The walk marks each
// directory it finishes and each chunk it hands over, so a watcher can tell a
// slow walk of a large tree from one that is stuck; the watcher can stop it.
class WalkMonitor {
public:
    using Clock = std::chrono::steady_clock;

    WalkMonitor() : m_start(Clock::now()) {}

    // The instant the watch began; activity is measured from it.
    Clock::time_point start() const { return m_start; }

    // Records progress now.
    void note_activity() { m_last_activity_ms.store(elapsed_ms(), std::memory_order_relaxed); }

    // Milliseconds from the start to the latest activity (0 before any).
    std::uint64_t last_activity_ms() const { return m_last_activity_ms.load(std::memory_order_relaxed); }

    // Milliseconds since the latest activity, or since the start before any.
    std::uint64_t idle_ms() const {
        auto now = elapsed_ms();
        auto last = last_activity_ms();
        return now > last ? now - last : 0;
    }

    // Asks the walk to stop; its workers quit at their next entry.
    void request_stop() { m_stop.store(true, std::memory_order_relaxed); }
    bool stop_requested() const { return m_stop.load(std::memory_order_relaxed); }

private:
    std::uint64_t elapsed_ms() const {
        auto elapsed = Clock::now() - m_start;
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }

    Clock::time_point m_start;
    std::atomic<std::uint64_t> m_last_activity_ms{0};
    std::atomic<bool> m_stop{false};
};

} // namespace quillmoor::indexer::walker
