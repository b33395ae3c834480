#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "indexer/walker/entries.hpp"
#include "indexer/walker/walk_monitor.hpp"

namespace quillmoor::indexer::source_sync {

using Chunk = std::vector<walker::FileEntry>;

// The chunks a first-index walk hands to its run: the walk's chunk handler
// sends (blocking while `capacity` chunks wait), the run receives on the async
// runtime. Closing the receiving end makes every later send fail, which stops
// the walk at its next hand-over.
class ChunkChannel {
public:
    explicit ChunkChannel(std::size_t capacity) : m_capacity(capacity) {}

    // Walk side: waits for room; false once the receiver has closed.
    bool send(Chunk chunk);
    // Walk side: no more chunks will come.
    void close_sender();

    // Run side: stops receiving; queued chunks are dropped and senders released.
    void close_receiver();
    // Run side: the next chunk, or none; `ended` is set once no chunk can come.
    std::optional<Chunk> try_receive(bool& ended);
    // Run side: `wake` is called (once, from any thread) at the next send or close.
    void on_ready(std::function<void()> wake);

private:
    std::mutex m_mutex;
    std::condition_variable m_not_full;
    std::deque<Chunk> m_queue;
    std::size_t m_capacity;
    bool m_sender_closed = false;
    bool m_receiver_closed = false;
    std::function<void()> m_waker;
};

// What one wait for the next chunk brought.
struct ChunkReceipt {
    enum class Kind { Chunk, Ended, TimedOut } kind;
    Chunk chunk;
};

// Waits for the next chunk of a first index. Times out when, for the whole
// stall time-out, no chunk arrives and the walk records no activity (a
// directory finished); the limit counts from the start of this wait, so the
// run's own writes never count against the walk. A time-out stops the walk.
asio::awaitable<ChunkReceipt> recv_chunk_or_stall(std::shared_ptr<ChunkChannel> channel,
                                                  std::shared_ptr<walker::WalkMonitor> monitor,
                                                  std::chrono::seconds timeout);

} // namespace quillmoor::indexer::source_sync
