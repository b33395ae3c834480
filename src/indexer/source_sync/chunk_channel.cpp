/*
 * Passes chunks from a blocking walk to a coroutine, with one mutex guarding the queue, both
 * closed flags and the waker. The walk waits on a condition variable when the queue is full; the
 * receiver instead leaves a one-time wake-up and sleeps on a timer. A wake-up is only a hint: the
 * loop then looks at the queue, the end and the stall clock again.
 */
#include "indexer/source_sync/chunk_channel.hpp"

#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "indexer/source_sync/heartbeat.hpp"
#include "indexer/source_sync/walk_stall.hpp"

namespace quillmoor::indexer::source_sync {

namespace {

void call(std::function<void()> wake) {
    if (wake) wake();
}

// Runs on a strand: a wake-up posted there lands only while the loop waits.
asio::awaitable<ChunkReceipt> receive_loop(std::shared_ptr<ChunkChannel> channel,
                                           std::shared_ptr<walker::WalkMonitor> monitor, std::chrono::seconds timeout) {
    auto strand = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(strand);
    StallClock clock(*monitor, timeout);
    for (;;) {
        bool ended = false;
        // Comes before the stall check, so a chunk that has arrived is delivered even when the
        // time limit has passed.
        if (auto chunk = channel->try_receive(ended))
            co_return ChunkReceipt{ChunkReceipt::Kind::Chunk, std::move(*chunk)};
        if (ended) co_return ChunkReceipt{ChunkReceipt::Kind::Ended, {}};
        if (clock.stalled()) {
            monitor->request_stop();
            co_return ChunkReceipt{ChunkReceipt::Kind::TimedOut, {}};
        }
        // Bounds each sleep, so the stall clock is read even when nothing wakes the loop.
        timer->expires_after(HEARTBEAT_PERIOD);
        // The timer is cancelled on the strand because it must not be used from two threads at
        // once, and because a cancel that ran before async_wait began would wake nothing. The
        // captured pointer keeps the timer alive if the wake-up comes after the loop has returned.
        channel->on_ready([timer, strand] { asio::post(strand, [timer] { timer->cancel(); }); });
        asio::error_code ignored;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

} // namespace

bool ChunkChannel::send(Chunk chunk) {
    std::function<void()> wake;
    {
        std::unique_lock lock(m_mutex);
        m_not_full.wait(lock, [&] { return m_receiver_closed || m_queue.size() < m_capacity; });
        if (m_receiver_closed) return false;
        m_queue.push_back(std::move(chunk));
        // Taking the waker out under the lock makes it run at most once. It is called after the
        // lock is released, so it may use the channel itself.
        wake = std::exchange(m_waker, nullptr);
    }
    call(std::move(wake));
    return true;
}

void ChunkChannel::close_sender() {
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        m_sender_closed = true;
        wake = std::exchange(m_waker, nullptr);
    }
    call(std::move(wake));
}

void ChunkChannel::close_receiver() {
    std::lock_guard lock(m_mutex);
    m_receiver_closed = true;
    m_queue.clear();
    m_waker = nullptr;
    // Every blocked sender has to wake and return false, so notifying one would not do.
    m_not_full.notify_all();
}

std::optional<Chunk> ChunkChannel::try_receive(bool& ended) {
    std::lock_guard lock(m_mutex);
    ended = false;
    if (!m_queue.empty()) {
        Chunk chunk = std::move(m_queue.front());
        m_queue.pop_front();
        m_not_full.notify_one();
        return chunk;
    }
    // Reached only with an empty queue: after close_sender with two chunks waiting, the receiver
    // gets both before it sees the end.
    ended = m_sender_closed || m_receiver_closed;
    return std::nullopt;
}

void ChunkChannel::on_ready(std::function<void()> wake) {
    std::unique_lock lock(m_mutex);
    // Checked under the mutex that send holds, so a chunk queued since the last try_receive is not
    // missed: the wake-up then runs at once instead of being stored.
    if (m_queue.empty() && !m_sender_closed) {
        m_waker = std::move(wake);
        return;
    }
    lock.unlock();
    wake();
}

asio::awaitable<ChunkReceipt> recv_chunk_or_stall(std::shared_ptr<ChunkChannel> channel,
                                                  std::shared_ptr<walker::WalkMonitor> monitor,
                                                  std::chrono::seconds timeout) {
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    // Named first: g++ 12 may destroy a temporary of a co_await expression twice.
    auto loop =
        asio::co_spawn(strand, receive_loop(std::move(channel), std::move(monitor), timeout), asio::use_awaitable);
    auto receipt = co_await std::move(loop);
    co_return receipt;
}

} // namespace quillmoor::indexer::source_sync
