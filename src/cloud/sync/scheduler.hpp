#pragma once

// The record the background synchronisation of cloud and network sources
// runs from. Every member is a shared handle: the loop gets copies.

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>

#include "persistence/db/database.hpp"

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::cloud {
class IntervalReceiver;
}

namespace quillmoor::cloud::sync {

// The per-source cancellation tokens the sync commands share.
class SyncCancellation;

// Whether the loop has been started; a second start finds it set.
struct RunningFlag {
    std::shared_mutex lock;
    bool running = false;
};

class SyncScheduler {
public:
    // What start hands the loop: copies of the record and the interval it read, in seconds.
    using LoopSpawner = std::function<void(const SyncScheduler&, std::uint64_t interval_seconds)>;

    // Stores the members, not yet running. Never fails.
    static SyncScheduler create(std::shared_ptr<events::EventEmitter> emitter,
                                std::shared_ptr<persistence::store::Database> db,
                                std::shared_ptr<SyncCancellation> cancellation,
                                std::shared_ptr<IntervalReceiver> interval);

    // Starts the loop once: resets the sources an interrupted run left
    // "syncing" (they resync from nothing), reads the interval and hands
    // both to `spawn`. A second call logs and does nothing.
    void start(const LoopSpawner& spawn) const;

    std::shared_ptr<events::EventEmitter> emitter;
    std::shared_ptr<persistence::store::Database> db;
    std::shared_ptr<RunningFlag> running;
    std::shared_ptr<SyncCancellation> cancellation;
    std::shared_ptr<IntervalReceiver> interval;
};

} // namespace quillmoor::cloud::sync
