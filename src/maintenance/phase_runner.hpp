#pragma once

// One reported phase of a long catalogue job: "migration-start", a
// "migration-progress" from a ticker thread every 500 ms while the work runs,
// then exactly one of "migration-complete" or "migration-error". The ticker is
// stopped and joined before the final event, so no progress event of a phase
// ever follows its end.
//
//   auto deleted = run_phase(emitter, {"Removing files", estimate, counter}, [&] { return delete_rows(); });
//
// A ticker thread that cannot be started fails the phase, without running
// its work, as "failed to spawn thread: {}"; the job goes on as after any
// failed phase and reports its own end.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>

#include "maintenance/phase_events.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::deferred {

// The interval between two progress events of a running phase.
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{500};

// Rows done so far, raised by the job's thread and read by the ticker.
using ProcessedRows = std::shared_ptr<std::atomic<std::uint64_t>>;

// Sends "migration-progress" for one running phase from its own thread
// until stopped. The emitter must outlive the ticker.
class ProgressTicker {
public:
    ProgressTicker(events::EventEmitter& emitter, std::string phase, std::chrono::steady_clock::time_point started,
                   std::int64_t estimated_rows, ProcessedRows processed);
    ProgressTicker(const ProgressTicker&) = delete;
    ProgressTicker& operator=(const ProgressTicker&) = delete;
    ~ProgressTicker() { stop(); }

    // Clears the running flag and waits for the thread; a tick in progress
    // finishes first, a pending sleep is cut short.
    void stop();

private:
    void run(std::stop_token running);

    events::EventEmitter& m_emitter;
    std::string m_phase;
    std::chrono::steady_clock::time_point m_started;
    std::int64_t m_estimated_rows;
    ProcessedRows m_processed;
    std::jthread m_thread;
};

} // namespace quillmoor::persistence::deferred

namespace quillmoor::persistence::reclaim {

// What a phase reports about itself.
struct PhaseReport {
    PhaseReport(std::string_view name_, std::int64_t estimated_rows_ = 0, deferred::ProcessedRows processed_ = {},
                std::function<void(const std::string&)> on_failure_ = {})
        : name(name_), estimated_rows(estimated_rows_), processed(std::move(processed_)),
          on_failure(std::move(on_failure_)) {}

    std::string_view name;
    std::int64_t estimated_rows = 0;
    // Given only by phases that count their rows ("processedRows" is null otherwise).
    deferred::ProcessedRows processed;
    // Called with the error text before "migration-error" is sent (for the job's log line).
    std::function<void(const std::string&)> on_failure;
};

// The counter of a phase that counts nothing but reports "processedRows": 0
// rather than null (the reclaim and compaction phases).
inline deferred::ProcessedRows uncounted_rows() { return std::make_shared<std::atomic<std::uint64_t>>(0); }

namespace detail {
// "failed to spawn thread: {cause}"
std::string spawn_failure(const std::system_error& error);
void emit_phase_start(events::EventEmitter& emitter, const PhaseReport& report);
void emit_phase_end(events::EventEmitter& emitter, const PhaseReport& report,
                    std::chrono::steady_clock::time_point started, const std::string* error);
} // namespace detail

// Runs `work() -> std::expected<T, E>` as one reported phase and gives back
// its value or its error's display text.
template <class F> auto run_phase(events::EventEmitter& emitter, const PhaseReport& report, F&& work)
    -> std::expected<typename std::invoke_result_t<F>::value_type, std::string> {
    using T = typename std::invoke_result_t<F>::value_type;
    detail::emit_phase_start(emitter, report);
    auto started = std::chrono::steady_clock::now();
    std::optional<std::invoke_result_t<F>> result;
    try {
        deferred::ProgressTicker ticker(emitter, std::string(report.name), started, report.estimated_rows,
                                        report.processed);
        result.emplace(std::forward<F>(work)());
    } catch (const std::system_error& e) {
        std::string text = detail::spawn_failure(e);
        detail::emit_phase_end(emitter, report, started, &text);
        return std::unexpected(std::move(text));
    }
    if (*result) {
        detail::emit_phase_end(emitter, report, started, nullptr);
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::move(**result);
    }
    std::string text = support::display_text(result->error());
    detail::emit_phase_end(emitter, report, started, &text);
    return std::unexpected(std::move(text));
}

} // namespace quillmoor::persistence::reclaim
