#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace quillmoor::indexer::task_manager {

// A shared stop flag: copies share one state, cancelling any copy cancels all,
// and a cancelled token never becomes uncancelled.
class CancellationToken {
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { m_flag->store(true, std::memory_order_relaxed); }
    bool is_cancelled() const { return m_flag->load(std::memory_order_relaxed); }

    // True when both are copies of one token.
    bool same_as(const CancellationToken& other) const { return m_flag == other.m_flag; }

    // The thread-safe cancellation check an index run and its walk poll.
    std::function<bool()> as_check() const {
        return [flag = m_flag] { return flag->load(std::memory_order_relaxed); };
    }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

class IndexingTaskManager;

// Marks one run of a source alive, from before it registers until it has sent
// its last event; a superseded or cancelled run stays alive while it winds
// down. Released when dropped. The manager must outlive it.
class RunLease {
public:
    RunLease(RunLease&& other) noexcept;
    RunLease& operator=(RunLease&&) = delete;
    RunLease(const RunLease&) = delete;
    ~RunLease();

    std::int64_t source_id() const { return m_source_id; }
    std::uint64_t sequence() const { return m_sequence; }

private:
    friend class IndexingTaskManager;
    RunLease(IndexingTaskManager* manager, std::int64_t source_id, std::uint64_t sequence)
        : m_manager(manager), m_source_id(source_id), m_sequence(sequence) {}

    IndexingTaskManager* m_manager;
    std::int64_t m_source_id;
    std::uint64_t m_sequence;
};

// Remembers the token of the index run registered for each local source, so a
// new run of a source supersedes (cancels) the older one and commands can stop
// a run they hold no reference to. It also knows which runs are still alive,
// so that work which must not overlap a run (the next run of the same source,
// emptying or removing the source) can wait for them to end. Shared as the
// state object "taskManager".
class IndexingTaskManager {
public:
    // A fresh token registered for the source; the run registered before it is cancelled.
    CancellationToken start_task(std::int64_t source_id);

    // Removes and cancels the source's registration, if any.
    void cancel_task(std::int64_t source_id);

    // Removes the source's registration without cancelling it, but only while it
    // is still `token`'s: a newer run that superseded this one stays registered.
    void complete_task(std::int64_t source_id, const CancellationToken& token);

    // Counts a new run of the source as alive until the lease is dropped.
    RunLease begin_run(std::int64_t source_id);

    // True while a run of the lease's source that began before it is alive.
    bool earlier_run_alive(const RunLease& lease) const;

    // True while a run of the lease's source that began after it is alive: a
    // cancelled run then leaves the last word on the source to that run.
    bool later_run_alive(const RunLease& lease) const;

    // True while any run of the source is alive.
    bool any_run_alive(std::int64_t source_id) const;

    // How many runs of the source are alive.
    std::size_t runs_alive(std::int64_t source_id) const;

private:
    friend class RunLease;
    void end_run(std::int64_t source_id, std::uint64_t sequence);

    mutable std::mutex m_mutex; // held for one map lookup at a time
    std::unordered_map<std::int64_t, CancellationToken> m_tasks;
    std::unordered_map<std::int64_t, std::set<std::uint64_t>> m_alive; // per source, in start order
    std::uint64_t m_next_sequence = 1;
};

} // namespace quillmoor::indexer::task_manager
