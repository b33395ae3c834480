#include "indexer/task_manager.hpp"

namespace quillmoor::indexer::task_manager {

CancellationToken IndexingTaskManager::start_task(std::int64_t source_id) {
    CancellationToken fresh;
    std::lock_guard lock(m_mutex);
    auto [it, inserted] = m_tasks.try_emplace(source_id, fresh);
    if (!inserted) {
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

} // namespace quillmoor::indexer::task_manager
