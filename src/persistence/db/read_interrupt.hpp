#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::store {

// One cancellable read while it runs.
struct ActiveRead {
    std::uint64_t id = 0;
    std::string group;
    std::uint64_t generation = 0;
    InterruptHandle handle; // of the pooled connection the read runs on
};

struct RegistryInner {
    std::vector<ActiveRead> reads; // in registration order
    std::uint64_t next_id = 0;     // never reused
};

// The cancellable reads now running, so that a newer request of the same
// cancel group can interrupt older ones. The mutex is held only for the list
// operations and while interrupts are issued, never while SQL runs.
class ReadInterruptRegistry {
public:
    // Registers a read and answers its id.
    std::uint64_t register_read(std::string_view group, std::uint64_t generation, InterruptHandle handle);
    // Removes the read with this id; an unknown id is ignored.
    void unregister(std::uint64_t id);
    // Interrupts every read of `group` (byte-for-byte equal) whose generation
    // is below `below_gen` and answers how many; they stay registered until
    // their reads end.
    std::size_t cancel_reads(std::string_view group, std::uint64_t below_gen);
    // Reads registered now.
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    RegistryInner m_inner;
};

// Keeps a read registered for its scope.
class ReadRegistration {
public:
    ReadRegistration(ReadInterruptRegistry& registry, std::string_view group, std::uint64_t generation,
                     InterruptHandle handle)
        : m_registry(registry), m_id(registry.register_read(group, generation, std::move(handle))) {}
    ReadRegistration(const ReadRegistration&) = delete;
    ReadRegistration& operator=(const ReadRegistration&) = delete;
    ~ReadRegistration() { m_registry.unregister(m_id); }

private:
    ReadInterruptRegistry& m_registry;
    std::uint64_t m_id;
};

} // namespace quillmoor::persistence::store
