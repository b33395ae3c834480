#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "indexer/walker/entries.hpp"

namespace quillmoor::indexer::walker {

// The bounded hand-over of file entries from the walk's workers to the
// collecting thread. Workers block while it is full (back-pressure); once the
// receiver closes it every pending and later send fails, so no worker stays
// blocked after an early stop. It closes for the receiver when the last
// sender has finished.
class EntryChannel {
public:
    enum class Receive { Entries, Closed, TimedOut };

    EntryChannel(std::size_t capacity, unsigned senders) : m_capacity(capacity), m_senders(senders) {}

    // Moves the batch in, waiting for room; false when the receiver has gone.
    bool send(std::vector<FileEntry>& batch);
    // One sender is finished; the last one closes the channel.
    void sender_done();
    // Takes whatever is queued (appended to `out`), waiting up to `wait` for some.
    Receive receive(std::vector<FileEntry>& out, std::chrono::milliseconds wait);
    // The receiver stops listening: queued entries are dropped and sends fail.
    void close_receiver();

private:
    std::mutex m_mutex;
    std::condition_variable m_not_full;
    std::condition_variable m_not_empty;
    std::deque<FileEntry> m_queue;
    std::size_t m_capacity;
    unsigned m_senders;
    bool m_receiver_closed = false;
};

} // namespace quillmoor::indexer::walker
