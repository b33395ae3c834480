/*
 * Runs the body of a cloud operation under the operation lock and gives it one object for
 * progress, cancellation and answers. run_cloud_operation waits for the lock, builds the CloudRun,
 * awaits the body and announces the source counts once both are gone. The body must call start()
 * before it uses the tracker, the operation id or the conflict, cancel and finish answers, as
 * these dereference a tracker that start() creates.
 */
#include "commands/file_operations/cloud_run.hpp"

#include <fmt/format.h>

#include "commands/file_operations/batch_steps.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::file_operations {

using operations::types::OperationStatus;

// Watch and tracker share one id, and the watch exists before the first event goes out, so a
// cancel sent in reply to that event finds the operation.
void CloudRun::start(operations::types::OperationAction action, std::uint64_t total) {
    std::string id = operations::progress::generate_operation_id();
    m_watch = std::make_unique<CancelWatch>(m_runtime.executor(), m_services.lock->registry(), id);
    m_tracker = std::make_unique<operations::progress::ProgressTracker>(*m_services.emitter, id, action, total);
    m_tracker->emit(OperationStatus::InProgress);
}

// Before start() this is an empty token that can't signal a stop, so a token taken too early would
// miss a later cancel.
std::stop_token CloudRun::stop_token() const { return m_watch ? m_watch->token() : std::stop_token(); }

bool CloudRun::cancelled() const { return m_watch && m_watch->cancelled(); }

CommandOutput CloudRun::conflicts(std::vector<ConflictInfo> conflicts) {
    m_tracker->emit(OperationStatus::Cancelled);
    return answer_record(OperationResult::conflicts_found(std::move(conflicts), operation_id()));
}

CommandOutput CloudRun::cancelled_answer(std::uint64_t processed, std::vector<FailedFile> failed,
                                         const std::vector<std::string>& not_reached) {
    m_tracker->emit(OperationStatus::Cancelled);
    return answer_record(cancelled_result(processed, std::move(failed), not_reached));
}

// The verb is only compared with "move"; any other text is summarised as a copy.
CommandOutput CloudRun::finish(std::uint64_t processed, std::vector<FailedFile> failed,
                               const std::vector<ConflictInfo>& unanswered, std::vector<std::int64_t> new_ids,
                               const char* verb) {
    return batch_summary(*m_tracker, processed, std::move(failed), unanswered, std::move(new_ids),
                         std::string_view(verb) == "move");
}

void CloudRun::cloud_files_changed(const std::string& account_id) { emit_cloud_files_changed(m_services, account_id); }

void emit_cloud_files_changed(const Services& services, const std::string& account_id) {
    (void)services.emitter->emit("cloud-files-changed", nlohmann::ordered_json{{"account_id", account_id}});
}

asio::awaitable<CommandOutput> run_cloud_operation(support::Runtime& runtime, const Services& services,
                                                   std::vector<std::int64_t> sources,
                                                   std::function<asio::awaitable<CommandOutput>(CloudRun&)> body) {
    auto waiting = services.lock->acquire();
    CommandOutput output;
    {
        // Destruction runs in reverse, so the run and its watch go before the lock is released,
        // and the counts below are read without holding it.
        auto held = co_await std::move(waiting);
        CloudRun run(runtime, services);
        output = co_await body(run);
    }
    for (auto id : sources) events::emit_source_count(*services.emitter, *services.db, id);
    co_return output;
}

} // namespace quillmoor::commands::file_operations
