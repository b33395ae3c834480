/*
 * Gathers the shared objects a source command needs and holds the small lookups and checks the
 * commands have in common. Failures travel back as text for the command to return, except in the
 * check for changed patterns, which treats a failed read as no change.
 */
#include "commands/source/source_work.hpp"

#include "commands/command_registry.hpp"
#include "indexer/task_manager.hpp"
#include "indexer/watcher/folder_watcher.hpp"
#include "models/ids.hpp"
#include "operations/lock.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/events.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::source {

std::expected<SourceWork, std::string> source_work(const CommandCall& call) {
    // The first required object that cannot be had ends the function with its failure, so a caller
    // never receives a half-filled SourceWork.
    SourceWork work{
        .db = *TRY(call.state<persistence::store::Database>("db")),
        .emitter = TRY(call.state<events::EventEmitter>("app")),
        .tasks = TRY(call.state<indexer::task_manager::IndexingTaskManager>("taskManager")),
        .watcher = TRY(call.state<indexer::watcher::FolderWatcher>("watcher")),
        .search = TRY(call.state<search::orchestrator::SearchOrchestrator>("searchOrchestrator")),
        .runtime = &call.runtime(),
        .directory_hook = {},
        .claims = {},
    };
    // The hook and the lock are optional: when the call has none, the fields keep their empty
    // values and the work goes ahead.
    if (auto hook = call.state<IndexRunHook>("indexRunHook")) work.directory_hook = (*hook)->before_directory;
    if (auto lock = call.state<operations::lock::FileOperationLock>("lock"))
        work.claims = operations::lock::claims_of(*lock);
    return work;
}

std::expected<std::int64_t, std::string> source_id_arg(const CommandCall& call, std::string_view key) {
    // A malformed argument fails in the inner step, before the range of the id is considered.
    return models::row_id_from_wire(TRY(call.arg<models::UnsignedWireId>(key)));
}

std::expected<models::source::Source, std::string> stored_source(const persistence::store::Database& db,
                                                                 std::int64_t id) {
    // A failed read returns its own text here; only a read that succeeded and found no row becomes
    // "Source not found".
    auto source = TRY(persistence::sources::get_source(db, id));
    if (!source) return std::unexpected(persistence::sources::SOURCE_NOT_FOUND);
    return std::move(*source);
}

std::optional<models::source::Source> repatterned_during_run(const persistence::store::Database& db,
                                                             const models::source::Source& listed) {
    auto stored = persistence::sources::get_source(db, listed.id);
    // A source deleted during the run also gives nothing, so a result always means a stored row
    // whose patterns differ from the listed ones.
    if (!stored || !*stored || (**stored).ignore_patterns == listed.ignore_patterns) return std::nullopt;
    return std::move(**stored);
}

std::expected<void, std::string> refuse_control_characters(std::string_view name) {
    if (support::utf8::has_control_character(name))
        return std::unexpected("Source name cannot contain control characters");
    return {};
}

} // namespace quillmoor::commands::source
