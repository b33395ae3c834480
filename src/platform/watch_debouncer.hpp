#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Gathering the paths a folder watch reports into batches.
namespace quillmoor::platform::watch {

using Clock = std::chrono::steady_clock;

// When a batch is handed over: once the folder has been quiet for `quiet`, or
// once its oldest path has waited `max_wait`, so a folder that never stops
// changing still delivers batches; and at once when `max_batch` paths wait,
// so a burst is applied while it goes on. A batch never holds more than
// `max_batch` paths: a longer burst becomes several batches.
struct DebounceTiming {
    std::chrono::milliseconds quiet{300};
    std::chrono::milliseconds max_wait{1000};
    std::size_t max_batch = 2000;
};

// Collects changed paths, each once, in the order they were first reported.
// Time is passed in, so the rules are tested without waiting.
class Debouncer {
public:
    explicit Debouncer(DebounceTiming timing) : m_timing(timing) {}

    void add(std::string path, Clock::time_point now);

    // When the waiting paths fall due; nothing while none wait.
    std::optional<Clock::time_point> deadline() const;
    bool due(Clock::time_point now) const;

    // The oldest waiting paths, at most `max_batch`, in first-reported order.
    std::vector<std::string> take();
    // Forgets the waiting paths (their events cannot be trusted).
    void clear();

    bool empty() const { return m_paths.empty(); }

private:
    DebounceTiming m_timing;
    std::deque<std::string> m_paths; // a deque keeps the strings m_seen points into in place
    std::unordered_set<std::string_view> m_seen;
    Clock::time_point m_first{};
    Clock::time_point m_last{};
};

} // namespace quillmoor::platform::watch
