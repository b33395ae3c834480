#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/command_registry.hpp"
#include "operations/lock.hpp"
#include "operations/types/resolution.hpp"
#include "operations/types/results.hpp"

namespace quillmoor::events {
class EventEmitter;
}
namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::commands::file_operations {

using operations::types::ConflictInfo;
using operations::types::CreateFolderResult;
using operations::types::DeleteFolderResult;
using operations::types::FailedFile;
using operations::types::OperationResult;
using operations::types::RenameResult;

// The shared state every file-changing command works with.
struct Services {
    std::shared_ptr<persistence::store::Database> db;
    std::shared_ptr<events::EventEmitter> emitter;
    std::shared_ptr<operations::lock::FileOperationLock> lock;
};

std::expected<Services, std::string> services_of(const CommandCall& call);

// "conflictResolutions", absent or null meaning no answers.
std::expected<operations::types::Resolutions, std::string> resolutions_arg(const CommandCall& call);
// Whether the argument was sent at all (an empty object counts).
bool resolutions_given(const CommandCall& call);

// The frame of a file-changing command (registered with add_catalogue, so it
// runs on the blocking pool): notes the sources it will touch, runs the body
// while holding the operation lock, then announces each noted source's
// count, whatever the body answered.
asio::awaitable<CommandOutput> run_operation(CommandCall call, Services services,
                                             std::function<std::vector<std::int64_t>()> affected,
                                             std::function<CommandOutput()> body);

// The distinct sources of the files and of the local sources holding the
// paths, in first-seen order; failed reads are passed over.
std::vector<std::int64_t> affected_sources(const persistence::store::Database& db,
                                           const std::vector<std::int64_t>& file_ids,
                                           const std::vector<std::string>& paths);

// The answer of an operation stopped by "cancel_operation": what was done
// stays done, and the items not reached are listed as cancelled.
operations::types::OperationResult cancelled_result(std::uint64_t processed,
                                                    std::vector<operations::types::FailedFile> failed,
                                                    const std::vector<std::string>& not_reached);

// The kind of a source as stored ("local", "cloud", "network"); none when unreadable.
std::optional<std::string> source_type_of(const persistence::store::Database& db, std::int64_t source_id);

// The JSON answer of a record.
template <class R> CommandOutput answer_record(const R& record) { return nlohmann::ordered_json(record); }

} // namespace quillmoor::commands::file_operations
