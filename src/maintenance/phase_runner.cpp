/*
 * Drives the timed side of a reported phase: a thread that sends progress at a fixed pace, and the
 * events that open and close the phase. run_phase sends the start, keeps a ProgressTicker alive
 * while the work runs, lets its destructor stop and join the thread, and then calls
 * emit_phase_end. The row counter is atomic because the job raises it while the ticker reads it;
 * the ticker's other inputs are fixed at construction.
 */
#include "maintenance/phase_runner.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

namespace quillmoor::persistence::deferred {

// The thread starts inside the initialiser list and may read the other members at once. Members
// are initialised in declaration order, so m_thread has to stay the last one declared.
ProgressTicker::ProgressTicker(events::EventEmitter& emitter, std::string phase,
                               std::chrono::steady_clock::time_point started, std::int64_t estimated_rows,
                               ProcessedRows processed)
    : m_emitter(emitter), m_phase(std::move(phase)), m_started(started), m_estimated_rows(estimated_rows),
      m_processed(std::move(processed)), m_thread([this](std::stop_token running) { run(running); }) {}

void ProgressTicker::stop() {
    // Lets the destructor call stop() again after an explicit stop.
    if (!m_thread.joinable()) return;
    m_thread.request_stop();
    m_thread.join();
}

// The stop token is the running flag. Waiting on it instead of sleeping
// lets a finished phase report its end at once rather than up to one
// interval later.
void ProgressTicker::run(std::stop_token running) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    auto next = std::chrono::steady_clock::now() + PROGRESS_INTERVAL;
    while (!running.stop_requested()) {
        // The predicate never holds, so the wait ends only at the deadline or on a stop request,
        // and a spurious wakeup goes back to waiting.
        wake.wait_until(lock, running, next, [] { return false; });
        if (running.stop_requested()) return;
        std::optional<std::uint64_t> processed;
        if (m_processed) processed = m_processed->load(std::memory_order_relaxed);
        MigrationProgress progress{m_phase, elapsed_ms(std::chrono::steady_clock::now() - m_started), m_estimated_rows,
                                   processed};
        emit_ignoring_failure(m_emitter, MIGRATION_PROGRESS, to_payload(progress));
        // Counted from the last deadline, not from now, so the time spent sending does not add up
        // over a long phase.
        next += PROGRESS_INTERVAL;
    }
}

} // namespace quillmoor::persistence::deferred

namespace quillmoor::persistence::reclaim::detail {

std::string spawn_failure(const std::system_error& error) {
    return std::string("failed to spawn thread: ") + error.what();
}

void emit_phase_start(events::EventEmitter& emitter, const PhaseReport& report) {
    deferred::MigrationStart start{std::string(report.name), report.estimated_rows};
    deferred::emit_ignoring_failure(emitter, deferred::MIGRATION_START, deferred::to_payload(start));
}

// Elapsed time is read after the ticker's join, so the final event's
// elapsedMs includes that wait.
void emit_phase_end(events::EventEmitter& emitter, const PhaseReport& report,
                    std::chrono::steady_clock::time_point started, const std::string* error) {
    // Null means success; the early return keeps a phase from sending both endings.
    if (!error) {
        deferred::MigrationComplete done{std::string(report.name),
                                         deferred::elapsed_ms(std::chrono::steady_clock::now() - started)};
        deferred::emit_ignoring_failure(emitter, deferred::MIGRATION_COMPLETE, deferred::to_payload(done));
        return;
    }
    if (report.on_failure) report.on_failure(*error);
    deferred::MigrationError failed{std::string(report.name), *error};
    deferred::emit_ignoring_failure(emitter, deferred::MIGRATION_ERROR, deferred::to_payload(failed));
}

} // namespace quillmoor::persistence::reclaim::detail
