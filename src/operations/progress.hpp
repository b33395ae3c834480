#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "operations/types/progress_event.hpp"

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::operations::progress {

// "op_{}" with the Unix time in milliseconds. Never repeats within the
// process: an id asked for within the same millisecond as the previous one
// takes the next free number.
std::string generate_operation_id();

// Reports one operation's progress as "file-operation-progress" events.
class ProgressTracker {
public:
    ProgressTracker(events::EventEmitter& emitter, std::string operation_id, types::OperationAction action,
                    std::uint64_t total);

    const std::string& operation_id() const { return m_operation_id; }
    std::uint64_t current() const { return m_current; }
    std::uint64_t total() const { return m_total; }

    // One more item started.
    void advance() { ++m_current; }

    // Sends one event; a failed send is logged, never returned.
    void emit(types::OperationStatus status, std::optional<std::string> current_file = std::nullopt,
              std::optional<std::string> error = std::nullopt) const;

    // advance() then an in_progress event naming the item.
    void step(std::string current_file);

private:
    events::EventEmitter& m_emitter;
    std::string m_operation_id;
    types::OperationAction m_action;
    std::uint64_t m_total;
    std::uint64_t m_current = 0;
};

} // namespace quillmoor::operations::progress
