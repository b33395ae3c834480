/*
 * Keeps one value and a version number under a mutex. Each send that goes through raises the
 * version, and a receiver compares it with the one it last took, so several sends between two
 * takes count as one change and only the last value is seen.
 */
#include "cloud/interval_channel.hpp"

#include <algorithm>

namespace quillmoor::cloud {

std::shared_ptr<IntervalChannel> IntervalChannel::create(std::uint64_t initial_seconds) {
    return std::shared_ptr<IntervalChannel>(new IntervalChannel(initial_seconds));
}

bool IntervalChannel::send(std::uint64_t seconds) {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_mutex);
        if (m_receivers == 0) return false;
        m_value = seconds;
        ++m_version;
        // Copied so that they run after the lock is released: a callback that calls take() would
        // otherwise lock the same mutex again. A copy may still run after its receiver is
        // destroyed, so it must not rely on that receiver.
        for (const auto& [id, callback] : m_callbacks) callbacks.push_back(callback);
    }
    m_changed.notify_all();
    for (const auto& callback : callbacks) callback();
    return true;
}

std::uint64_t IntervalChannel::latest() const {
    std::lock_guard lock(m_mutex);
    return m_value;
}

std::unique_ptr<IntervalReceiver> IntervalChannel::subscribe(std::function<void()> on_change) {
    std::lock_guard lock(m_mutex);
    ++m_receivers;
    auto id = m_next_id++;
    if (on_change) m_callbacks.emplace_back(id, std::move(on_change));
    // shared_from_this needs a channel owned by a shared_ptr, which create() ensures.
    return std::unique_ptr<IntervalReceiver>(new IntervalReceiver(shared_from_this(), m_version, id));
}

std::size_t IntervalChannel::receiver_count() const {
    std::lock_guard lock(m_mutex);
    return m_receivers;
}

IntervalReceiver::~IntervalReceiver() {
    std::lock_guard lock(m_channel->m_mutex);
    --m_channel->m_receivers;
    std::erase_if(m_channel->m_callbacks, [this](const auto& entry) { return entry.first == m_id; });
}

bool IntervalReceiver::has_changed() const {
    std::lock_guard lock(m_channel->m_mutex);
    return m_channel->m_version != m_seen;
}

std::uint64_t IntervalReceiver::take() {
    std::lock_guard lock(m_channel->m_mutex);
    m_seen = m_channel->m_version;
    return m_channel->m_value;
}

bool IntervalReceiver::wait_changed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_channel->m_mutex);
    // Returns at once if the version already differs. The value stays unseen until take().
    return m_channel->m_changed.wait_for(lock, timeout, [this] { return m_channel->m_version != m_seen; });
}

} // namespace quillmoor::cloud
