/*
 * Implements one-shot cancellation over a state block that copies of a token share. Callbacks wait
 * in a map keyed by id, under the state's mutex, until the first cancel moves them out. A child
 * hangs on its parent through one such callback, which the child's state erases when it is
 * destroyed.
 */
#include "mcp/cancel_token.hpp"

#include <vector>

namespace quillmoor::mcp {

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

CancelToken::State::~State() {
    if (auto owner = parent.lock()) {
        std::lock_guard lock(owner->mutex);
        owner->callbacks.erase(parent_callback);
    }
}

void CancelToken::cancel() const {
    // The callbacks are moved out and run after the mutex is freed, because one may register or
    // remove callbacks on this same token and the mutex is not recursive.
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled) return;
        m_state->cancelled = true;
        for (auto& [id, callback] : m_state->callbacks) callbacks.push_back(std::move(callback));
        m_state->callbacks.clear();
    }
    for (auto& callback : callbacks) callback();
}

bool CancelToken::is_cancelled() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

std::uint64_t CancelToken::on_cancel(std::function<void()> callback) const {
    std::unique_lock lock(m_state->mutex);
    auto id = m_state->next_id++;
    if (m_state->cancelled) {
        lock.unlock();
        callback();
        return id;
    }
    m_state->callbacks.emplace(id, std::move(callback));
    return id;
}

void CancelToken::remove_callback(std::uint64_t id) const {
    std::lock_guard lock(m_state->mutex);
    m_state->callbacks.erase(id);
}

// The parent holds the child only weakly, so a finished connection's token
// does not live on in the server's list; the child unregisters when it goes.
CancelToken CancelToken::child() const {
    CancelToken child;
    std::weak_ptr<State> weak = child.m_state;
    // On a parent already cancelled this runs at once, so the child is returned cancelled.
    auto id = on_cancel([weak] {
        if (auto state = weak.lock()) {
            CancelToken t;
            t.m_state = std::move(state);
            t.cancel();
        }
    });
    child.m_state->parent = m_state;
    child.m_state->parent_callback = id;
    return child;
}

} // namespace quillmoor::mcp
