#pragma once

// The frame of a cloud file operation: the operation lock held over an
// asynchronous body, the operation id and its progress, cancellation that
// also stops a transfer in flight, and the summary answers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/file_operations/cancel_watch.hpp"
#include "commands/file_operations/frame.hpp"
#include "operations/progress.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::commands::file_operations {

class CloudRun {
public:
    CloudRun(support::Runtime& runtime, const Services& services) : m_runtime(runtime), m_services(services) {}
    ~CloudRun() = default;
    CloudRun(const CloudRun&) = delete;
    CloudRun& operator=(const CloudRun&) = delete;

    support::Runtime& runtime() { return m_runtime; }
    const Services& services() const { return m_services; }

    // Makes the operation id, registers it for "cancel_operation" and sends
    // the first "in_progress".
    void start(operations::types::OperationAction action, std::uint64_t total);
    operations::progress::ProgressTracker& tracker() { return *m_tracker; }
    const std::string& operation_id() const { return m_tracker->operation_id(); }
    // Stops a transfer in flight once the operation is cancelled.
    std::stop_token stop_token() const;
    bool cancelled() const;

    CommandOutput conflicts(std::vector<ConflictInfo> conflicts);
    CommandOutput cancelled_answer(std::uint64_t processed, std::vector<FailedFile> failed,
                                   const std::vector<std::string>& not_reached);
    // The summary: success, partial success, or the error of the failures
    // ("Failed to {verb} {n} files: {first}" when there are several).
    CommandOutput finish(std::uint64_t processed, std::vector<FailedFile> failed,
                         const std::vector<ConflictInfo>& unanswered, std::vector<std::int64_t> new_ids,
                         const char* verb);
    void cloud_files_changed(const std::string& account_id);

private:
    support::Runtime& m_runtime;
    const Services& m_services;
    std::unique_ptr<operations::progress::ProgressTracker> m_tracker;
    std::unique_ptr<CancelWatch> m_watch;
};

// "cloud-files-changed" for the account, so its synchronisation catches up.
void emit_cloud_files_changed(const Services& services, const std::string& account_id);

// Runs `body` while holding the operation lock, then announces the counts
// of `sources`, whatever the body answered.
asio::awaitable<CommandOutput> run_cloud_operation(support::Runtime& runtime, const Services& services,
                                                   std::vector<std::int64_t> sources,
                                                   std::function<asio::awaitable<CommandOutput>(CloudRun&)> body);

} // namespace quillmoor::commands::file_operations
