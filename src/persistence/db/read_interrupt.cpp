/*
 * Keeps the running reads in one mutex-guarded list: registering appends an entry under a fresh
 * id, unregistering erases by that id, and cancelling walks the list and interrupts matches in
 * place.
 */
#include "persistence/db/read_interrupt.hpp"

#include <algorithm>

namespace quillmoor::persistence::store {

std::uint64_t ReadInterruptRegistry::register_read(std::string_view group, std::uint64_t generation,
                                                   InterruptHandle handle) {
    std::lock_guard lock(m_mutex);
    std::uint64_t id = m_inner.next_id++;
    m_inner.reads.push_back(ActiveRead{id, std::string(group), generation, std::move(handle)});
    return id;
}

void ReadInterruptRegistry::unregister(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_inner.reads, [id](const ActiveRead& read) { return read.id == id; });
}

std::size_t ReadInterruptRegistry::cancel_reads(std::string_view group, std::uint64_t below_gen) {
    std::lock_guard lock(m_mutex);
    std::size_t interrupted = 0;
    for (const auto& read : m_inner.reads) {
        // The bound is strict: with below_gen 5, generations 3 and 4 of the group are interrupted
        // and 5 runs on.
        if (read.group != group || read.generation >= below_gen) continue;
        // Still under the mutex, so unregister cannot erase the entry mid-loop.
        read.handle.interrupt();
        ++interrupted;
    }
    return interrupted;
}

std::size_t ReadInterruptRegistry::size() const {
    std::lock_guard lock(m_mutex);
    return m_inner.reads.size();
}

} // namespace quillmoor::persistence::store
