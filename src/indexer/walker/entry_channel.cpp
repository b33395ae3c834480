/*
 * Passes file entries from several walk threads to a receiver through one mutex-guarded queue,
 * with one condition for free room and another for new entries or the end of the last sender.
 */
#include "indexer/walker/entry_channel.hpp"

namespace quillmoor::indexer::walker {

bool EntryChannel::send(std::vector<FileEntry>& batch) {
    std::size_t next = 0;
    std::unique_lock lock(m_mutex);
    while (next < batch.size()) {
        // A batch larger than the free room goes in parts: 256 entries at capacity 100 can go as
        // 100, 100 and 56, as the receiver empties the queue.
        m_not_full.wait(lock, [&] { return m_receiver_closed || m_queue.size() < m_capacity; });
        if (m_receiver_closed) return false;
        while (next < batch.size() && m_queue.size() < m_capacity) m_queue.push_back(std::move(batch[next++]));
        m_not_empty.notify_one();
    }
    batch.clear();
    return true;
}

void EntryChannel::sender_done() {
    std::lock_guard lock(m_mutex);
    if (m_senders > 0 && --m_senders == 0) m_not_empty.notify_all();
}

EntryChannel::Receive EntryChannel::receive(std::vector<FileEntry>& out, std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    bool ready = m_not_empty.wait_for(lock, wait, [&] { return !m_queue.empty() || m_senders == 0; });
    if (!ready) return Receive::TimedOut;
    // Checked after the wait, so entries left by the last sender are delivered before Closed is
    // reported.
    if (m_queue.empty()) return Receive::Closed;
    for (auto& entry : m_queue) out.push_back(std::move(entry));
    m_queue.clear();
    m_not_full.notify_all();
    return Receive::Entries;
}

void EntryChannel::close_receiver() {
    std::lock_guard lock(m_mutex);
    m_receiver_closed = true;
    m_queue.clear();
    m_not_full.notify_all();
}

} // namespace quillmoor::indexer::walker
