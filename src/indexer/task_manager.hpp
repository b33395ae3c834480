#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// Remembers the token of the index run registered for each local source, so a
// new run of a source supersedes (cancels) the older one and commands can stop
// a run they hold no reference to. Shared as the state object "taskManager".
class IndexingTaskManager {
public:
    // A fresh token registered for the source; the run registered before it is cancelled.
    CancellationToken start_task(std::int64_t source_id);

    // Removes and cancels the source's registration, if any.
    void cancel_task(std::int64_t source_id);

    // Removes the source's registration without cancelling it, but only while it
    // is still `token`'s: a newer run that superseded this one stays registered.
    void complete_task(std::int64_t source_id, const CancellationToken& token);

private:
    std::mutex m_mutex; // held for one map lookup at a time
    std::unordered_map<std::int64_t, CancellationToken> m_tasks;
};

} // namespace quillmoor::indexer::task_manager
