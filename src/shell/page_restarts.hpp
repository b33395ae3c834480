#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace quillmoor::shell {

// Whether the window's page may be loaded again after its web process ended.
// A page whose process ends again and again within a short time would only
// repeat the end (a renderer that crashes at once, memory that runs out at
// each start): after LIMIT ends within WINDOW it is loaded only on request.
class PageRestarts {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t LIMIT = 3;
    static constexpr std::chrono::seconds WINDOW{60};

    // Counts one end of the web process at `now`; true when the page may be loaded again.
    bool note_end(Clock::time_point now);
    // Forgets the ends counted so far: the user asked for the page again.
    void forget() { m_ends.clear(); }

private:
    std::deque<Clock::time_point> m_ends;
};

} // namespace quillmoor::shell
