/*
 * Holds the frame around the file operations: it fetches the shared services, reads the conflict
 * answers from a call and runs a body under the operation lock. run_operation notes the affected
 * sources first, waits for the lock, runs the body and then announces new counts for those
 * sources. The other functions supply the list of sources and the answer for a cancelled run.
 */
#include "commands/file_operations/frame.hpp"

#include <algorithm>

#include "persistence/db/database.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/sources.hpp"
#include "support/events.hpp"

namespace quillmoor::commands::file_operations {

namespace {

// Keeps the order of first sight, so each source is announced once. The search is linear, which
// suits a handful of sources.
void add_once(std::vector<std::int64_t>& ids, std::int64_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

} // namespace

std::expected<Services, std::string> services_of(const CommandCall& call) {
    Services services;
    services.db = TRY(call.state<persistence::store::Database>("db"));
    services.emitter = TRY(call.state<events::EventEmitter>("app"));
    services.lock = TRY(call.state<operations::lock::FileOperationLock>("lock"));
    return services;
}

std::expected<operations::types::Resolutions, std::string> resolutions_arg(const CommandCall& call) {
    const auto& args = call.args();
    const support::json::Json* value = nullptr;
    if (args.is_object()) {
        auto it = args.find("conflictResolutions");
        if (it != args.end()) value = &*it;
    }
    // The pointer stays null when the arguments are no object or lack the key; the decoder settles
    // what that means.
    auto decoded = operations::types::decode_resolutions(value);
    if (!decoded) return std::unexpected(call.invalid_args("conflictResolutions", decoded.error()));
    return *decoded;
}

// An explicit null counts as not given, while an empty value counts as given.
bool resolutions_given(const CommandCall& call) {
    const auto& args = call.args();
    if (!args.is_object()) return false;
    auto it = args.find("conflictResolutions");
    return it != args.end() && !it->is_null();
}

asio::awaitable<CommandOutput> run_operation(CommandCall call, Services services,
                                             std::function<std::vector<std::int64_t>()> affected,
                                             std::function<CommandOutput()> body) {
    (void)call;
    // Must come before the body, which may delete or move the very rows the sources are found by.
    std::vector<std::int64_t> sources = affected();
    auto waiting = services.lock->acquire();
    CommandOutput output;
    {
        auto held = co_await std::move(waiting);
        output = body();
    }
    // The block above has ended, so the lock is free again before the counts are read and sent.
    // They go out for failed bodies too, since part of the work may have been done.
    for (auto id : sources) events::emit_source_count(*services.emitter, *services.db, id);
    co_return output;
}

std::vector<std::int64_t> affected_sources(const persistence::store::Database& db,
                                           const std::vector<std::int64_t>& file_ids,
                                           const std::vector<std::string>& paths) {
    std::vector<std::int64_t> sources;
    if (auto rows = persistence::files::get_file_infos(db, file_ids))
        for (const auto& row : *rows)
            if (row) add_once(sources, row->source_id);
    // Paths add sources that no file row names, such as the one a destination folder belongs to.
    // Rows and paths that lead to no source are passed over.
    for (const auto& path : paths)
        if (auto source = persistence::files::find_source_for_path(db, path)) add_once(sources, *source);
    return sources;
}

operations::types::OperationResult cancelled_result(std::uint64_t processed,
                                                    std::vector<operations::types::FailedFile> failed,
                                                    const std::vector<std::string>& not_reached) {
    // Nothing done and nothing failed makes a plain error. With 2 processed and 3 not reached, the
    // answer is partial(2) with three more failures, each marked as cancelled.
    if (processed == 0 && failed.empty()) return operations::types::OperationResult::error("Operation cancelled");
    for (const auto& path : not_reached) failed.push_back({path, "Operation cancelled"});
    return operations::types::OperationResult::partial(processed, std::move(failed));
}

std::optional<std::string> source_type_of(const persistence::store::Database& db, std::int64_t source_id) {
    auto summary = persistence::files::get_source_summary(db, source_id);
    // A failed lookup and an unknown source look the same to the caller.
    if (!summary) return std::nullopt;
    return summary->type;
}

} // namespace quillmoor::commands::file_operations
