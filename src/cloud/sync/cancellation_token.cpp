/*
 * Keeps one flag and a map of callbacks in a state that the token's copies share. Cancelling sets
 * the flag and takes the map out under the lock, then calls the callbacks in order of
 * registration.
 */
#include "cloud/sync/cancellation_token.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace quillmoor::cloud::sync {

struct CancellationToken::State {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

// Callbacks run outside the lock: one may well drop its own registration.
void CancellationToken::cancel() const {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled) return;
        m_state->cancelled = true;
        callbacks.swap(m_state->callbacks);
    }
    for (auto& [id, callback] : callbacks) callback();
}

bool CancellationToken::is_cancelled() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

std::uint64_t CancellationToken::on_cancel(std::function<void()> callback) const {
    std::unique_lock lock(m_state->mutex);
    std::uint64_t id = m_state->next_id++;
    if (m_state->cancelled) {
        // Released first, so that the callback may use this token without blocking on its own
        // lock.
        lock.unlock();
        callback();
        return id;
    }
    m_state->callbacks.emplace(id, std::move(callback));
    return id;
}

void CancellationToken::remove_callback(std::uint64_t id) const {
    std::lock_guard lock(m_state->mutex);
    // Unknown ids are ignored. Once cancel() has taken the map, removal no longer holds a callback
    // back, so it must own what it touches.
    m_state->callbacks.erase(id);
}

} // namespace quillmoor::cloud::sync
