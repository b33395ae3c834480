#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace quillmoor::search::provider {

// Tells a running search that its caller has stopped waiting for it, so the
// backend can abort its work instead of finishing for nobody. Shared by the
// caller and the search; cancelling twice is the same as once.
class SearchCancellation {
public:
    // Runs every callback registered so far, on the cancelling thread.
    void cancel();
    bool cancelled() const;
    // Runs `callback` on cancellation, or at once when that has happened.
    void on_cancel(std::function<void()> callback);

private:
    mutable std::mutex m_mutex; // guards the two fields, never held while a callback runs
    bool m_cancelled = false;
    std::vector<std::function<void()>> m_callbacks;
};

} // namespace quillmoor::search::provider
