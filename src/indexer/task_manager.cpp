/*
 * Keeps two separate records per source under one mutex: the stop token of the registered run, and
 * the sequence numbers of the runs still alive. Registering a new run cancels the old token but
 * leaves the old sequence number in place until its lease is dropped, so a cancelled run can be
 * told from an ended one.
 */
#include "indexer/task_manager.hpp"

#include <utility>

namespace quillmoor::indexer::task_manager {

CancellationToken IndexingTaskManager::start_task(std::int64_t source_id) {
    CancellationToken fresh;
    std::lock_guard lock(m_mutex);
    auto [it, inserted] = m_tasks.try_emplace(source_id, fresh);
    if (!inserted) {
        // The superseded run polls a copy of this token, so cancel it before the next line
        // replaces the stored one.
        it->second.cancel();
        it->second = fresh;
    }
    return fresh;
}

void IndexingTaskManager::cancel_task(std::int64_t source_id) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_tasks.find(source_id); it != m_tasks.end()) {
        it->second.cancel();
        m_tasks.erase(it);
    }
}

void IndexingTaskManager::complete_task(std::int64_t source_id, const CancellationToken& token) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_tasks.find(source_id); it != m_tasks.end() && it->second.same_as(token)) m_tasks.erase(it);
}

// Clearing the other lease's manager makes its destructor do nothing, so a run ends once however
// often its lease moves.
RunLease::RunLease(RunLease&& other) noexcept
    : m_manager(std::exchange(other.m_manager, nullptr)), m_source_id(other.m_source_id), m_sequence(other.m_sequence) {
}

RunLease::~RunLease() {
    if (m_manager) m_manager->end_run(m_source_id, m_sequence);
}

RunLease IndexingTaskManager::begin_run(std::int64_t source_id) {
    std::lock_guard lock(m_mutex);
    auto sequence = m_next_sequence++;
    m_alive[source_id].insert(sequence);
    return RunLease(this, source_id, sequence);
}

bool IndexingTaskManager::earlier_run_alive(const RunLease& lease) const {
    std::lock_guard lock(m_mutex);
    auto it = m_alive.find(lease.source_id());
    // The set is ordered, so its first element is the oldest run: with 4 and 5 alive, the lease of
    // 5 finds 4 < 5, while the lease of 4 finds 4 < 4 and gets false.
    return it != m_alive.end() && !it->second.empty() && *it->second.begin() < lease.sequence();
}

bool IndexingTaskManager::later_run_alive(const RunLease& lease) const {
    std::lock_guard lock(m_mutex);
    auto it = m_alive.find(lease.source_id());
    return it != m_alive.end() && !it->second.empty() && *it->second.rbegin() > lease.sequence();
}

std::size_t IndexingTaskManager::runs_alive(std::int64_t source_id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_alive.find(source_id);
    return it == m_alive.end() ? 0 : it->second.size();
}

bool IndexingTaskManager::any_run_alive(std::int64_t source_id) const {
    std::lock_guard lock(m_mutex);
    return m_alive.contains(source_id);
}

void IndexingTaskManager::end_run(std::int64_t source_id, std::uint64_t sequence) {
    std::lock_guard lock(m_mutex);
    auto it = m_alive.find(source_id);
    if (it == m_alive.end()) return;
    it->second.erase(sequence);
    // any_run_alive looks only for the key, so an empty set must not remain.
    if (it->second.empty()) m_alive.erase(it);
}

} // namespace quillmoor::indexer::task_manager
