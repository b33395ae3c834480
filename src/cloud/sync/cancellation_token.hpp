#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quillmoor::cloud::sync {

// A cooperative cancellation flag shared by its copies: cancelling one copy
// is seen through every other; dropping a copy cancels nothing.
class CancellationToken {
public:
    CancellationToken();

    // Cancels the token; callbacks run once, on the cancelling thread.
    void cancel() const;
    bool is_cancelled() const;

    // Runs `callback` on cancellation (at once when already cancelled), so a
    // run waiting on a timer or a request can wake; the id removes it.
    std::uint64_t on_cancel(std::function<void()> callback) const;
    void remove_callback(std::uint64_t id) const;

    // True for copies of one token.
    bool operator==(const CancellationToken&) const = default;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quillmoor::cloud::sync
