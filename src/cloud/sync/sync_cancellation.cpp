/*
 * Keeps the tokens through which a running synchronisation can be stopped from elsewhere. A run
 * calls create and holds the token it returns, cancel takes the entry out and signals it, and a
 * run that ends calls remove_own. Copies of the registry work on one map under one mutex.
 */
#include "cloud/sync/sync_cancellation.hpp"

#include <map>
#include <mutex>
#include <optional>

namespace quillmoor::cloud::sync {

struct SyncCancellation::State {
    std::mutex mutex;
    std::map<std::int64_t, CancellationToken> tokens;
};

SyncCancellation::SyncCancellation() : m_state(std::make_shared<State>()) {}

CancellationToken SyncCancellation::create(std::int64_t source_id) const {
    CancellationToken token;
    std::lock_guard lock(m_state->mutex);
    m_state->tokens.insert_or_assign(source_id, token);
    return token;
}

// The token is cancelled after the map is released: its callbacks may
// reach this registry again.
bool SyncCancellation::cancel(std::int64_t source_id) const {
    std::optional<CancellationToken> token;
    {
        std::lock_guard lock(m_state->mutex);
        auto found = m_state->tokens.find(source_id);
        if (found == m_state->tokens.end()) return false;
        // Moved out so that the token outlives its entry. With the entry gone, a second cancel
        // returns false and the run's remove_own finds nothing to erase.
        token = std::move(found->second);
        m_state->tokens.erase(found);
    }
    token->cancel();
    return true;
}

void SyncCancellation::remove(std::int64_t source_id) const {
    std::lock_guard lock(m_state->mutex);
    m_state->tokens.erase(source_id);
}

void SyncCancellation::remove_own(std::int64_t source_id, const CancellationToken& own) const {
    std::lock_guard lock(m_state->mutex);
    auto found = m_state->tokens.find(source_id);
    if (found != m_state->tokens.end() && found->second == own) m_state->tokens.erase(found);
}

} // namespace quillmoor::cloud::sync
