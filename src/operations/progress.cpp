/*
 * Issues operation ids and reports progress through an event emitter. A tracker keeps its own
 * count, and emit packs the current state into a payload without changing it. The tracker holds
 * the emitter by reference, so the emitter must outlive it.
 */
#include "operations/progress.hpp"

#include <atomic>
#include <chrono>

#include <spdlog/spdlog.h>

#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::operations::progress {

namespace {

// The highest number issued so far, shared by all callers in the process.
std::atomic<std::uint64_t> last_issued_ms{0};

std::uint64_t now_ms() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 gives 0 instead of wrapping to a huge number.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

} // namespace

std::string generate_operation_id() {
    std::uint64_t now = now_ms();
    std::uint64_t previous = last_issued_ms.load();
    std::uint64_t chosen = 0;
    do {
        // If the clock stands still or runs back, the number still grows: with 1000 as both now
        // and previous, 1001 is chosen. A failed exchange reloads previous, so the choice is made
        // again from the newer value.
        chosen = now > previous ? now : previous + 1;
    } while (!last_issued_ms.compare_exchange_weak(previous, chosen));
    return "op_" + std::to_string(chosen);
}

ProgressTracker::ProgressTracker(events::EventEmitter& emitter, std::string operation_id, types::OperationAction action,
                                 std::uint64_t total)
    : m_emitter(emitter), m_operation_id(std::move(operation_id)), m_action(action), m_total(total) {}

void ProgressTracker::emit(types::OperationStatus status, std::optional<std::string> current_file,
                           std::optional<std::string> error) const {
    types::OperationProgress payload{m_operation_id,          m_action,        status, m_current, m_total,
                                     std::move(current_file), std::move(error)};
    auto sent = m_emitter.emit(types::FILE_OPERATION_PROGRESS, support::json::OrderedJson(payload));
    if (!sent)
        support::log::get("quillmoor_lib::operations::progress")
            ->error("Failed to emit progress event: {}", sent.error());
}

void ProgressTracker::step(std::string current_file) {
    advance();
    emit(types::OperationStatus::InProgress, std::move(current_file));
}

} // namespace quillmoor::operations::progress
