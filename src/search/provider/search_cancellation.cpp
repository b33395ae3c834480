/*
 * Passes a stop signal to a running search; the first cancellation takes all waiting callbacks
 * out, so none runs twice.
 */
#include "search/provider/search_cancellation.hpp"

namespace quillmoor::search::provider {

void SearchCancellation::cancel() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) return;
        m_cancelled = true;
        // Swapped out under the lock and run after its release, so a callback can use this object
        // without deadlock.
        callbacks.swap(m_callbacks);
    }
    for (auto& callback : callbacks) callback();
}

bool SearchCancellation::cancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void SearchCancellation::on_cancel(std::function<void()> callback) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancelled) {
            m_callbacks.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

} // namespace quillmoor::search::provider
