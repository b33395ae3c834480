/*
 * Tracks running operations through a flag shared between each handle and the registry's map,
 * under one mutex.
 */
#include "operations/cancellation.hpp"

namespace quillmoor::operations::lock {

OperationRegistry::Running::Running(OperationRegistry& registry, std::string operation_id)
    : m_registry(registry), m_operation_id(std::move(operation_id)), m_flag(std::make_shared<std::atomic<bool>>()) {
    std::lock_guard guard(m_registry.m_mutex);
    m_registry.m_running[m_operation_id] = m_flag;
}

OperationRegistry::Running::~Running() {
    std::lock_guard guard(m_registry.m_mutex);
    auto it = m_registry.m_running.find(m_operation_id);
    // A newer handle with the same id may have replaced the entry; comparing flags keeps the older
    // one from removing it.
    if (it != m_registry.m_running.end() && it->second == m_flag) m_registry.m_running.erase(it);
}

bool OperationRegistry::cancel(const std::string& operation_id) {
    std::lock_guard guard(m_mutex);
    auto it = m_running.find(operation_id);
    if (it == m_running.end()) return false;
    // Only sets the flag; the operation notices through cancelled().
    it->second->store(true);
    return true;
}

} // namespace quillmoor::operations::lock
