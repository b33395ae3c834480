#pragma once

// The background-sync period in seconds, shared between the preference
// setter (sender) and the sync scheduler (receiver). It keeps only the
// latest value; a receiver sees whether it changed since it last looked.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quillmoor::cloud {

class IntervalReceiver;

class IntervalChannel : public std::enable_shared_from_this<IntervalChannel> {
public:
    static std::shared_ptr<IntervalChannel> create(std::uint64_t initial_seconds);

    // Replaces the value and wakes the receivers, but only while at least
    // one receiver exists; answers whether it sent.
    bool send(std::uint64_t seconds);

    // The latest value, whether or not anyone listens.
    std::uint64_t latest() const;

    // A receiver that has already seen the current value. `on_change`, when
    // given, is called (on the sender's thread, outside the lock) after
    // every send, for receivers that wait on an executor rather than block.
    std::unique_ptr<IntervalReceiver> subscribe(std::function<void()> on_change = {});

    std::size_t receiver_count() const;

private:
    friend class IntervalReceiver;
    explicit IntervalChannel(std::uint64_t initial) : m_value(initial) {}

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_value;
    std::uint64_t m_version = 0;
    std::size_t m_receivers = 0;
    std::uint64_t m_next_id = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> m_callbacks;
};

class IntervalReceiver {
public:
    IntervalReceiver(const IntervalReceiver&) = delete;
    IntervalReceiver& operator=(const IntervalReceiver&) = delete;
    ~IntervalReceiver();

    // Whether a value was sent since this receiver last took one.
    bool has_changed() const;
    // The latest value, marked as seen.
    std::uint64_t take();
    // Waits up to `timeout` for a value not yet seen; true when one came.
    bool wait_changed(std::chrono::milliseconds timeout);

private:
    friend class IntervalChannel;
    IntervalReceiver(std::shared_ptr<IntervalChannel> channel, std::uint64_t seen, std::uint64_t id)
        : m_channel(std::move(channel)), m_seen(seen), m_id(id) {}

    std::shared_ptr<IntervalChannel> m_channel;
    std::uint64_t m_seen;
    std::uint64_t m_id;
};

} // namespace quillmoor::cloud
