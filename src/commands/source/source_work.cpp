#include "commands/source/source_work.hpp"

#include <limits>

#include "commands/command_registry.hpp"
#include "indexer/task_manager.hpp"
#include "indexer/watcher/folder_watcher.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"
#include "support/events.hpp"

namespace quillmoor::commands::source {

std::expected<SourceWork, std::string> source_work(const CommandCall& call) {
    SourceWork work{
        .db = *TRY(call.state<persistence::store::Database>("db")),
        .emitter = TRY(call.state<events::EventEmitter>("app")),
        .tasks = TRY(call.state<indexer::task_manager::IndexingTaskManager>("taskManager")),
        .watcher = TRY(call.state<indexer::watcher::FolderWatcher>("watcher")),
        .runtime = &call.runtime(),
        .directory_hook = {},
    };
    if (auto hook = call.state<IndexRunHook>("indexRunHook")) work.directory_hook = (*hook)->before_directory;
    return work;
}

std::expected<std::int64_t, std::string> source_id_arg(const CommandCall& call, std::string_view key) {
    auto id = TRY(call.arg<std::uint64_t>(key));
    if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(call.invalid_args(key, fmt::format("invalid value: integer `{}`, expected i64", id)));
    return static_cast<std::int64_t>(id);
}

std::expected<models::source::Source, std::string> stored_source(const persistence::store::Database& db,
                                                                 std::int64_t id) {
    auto source = TRY(persistence::sources::get_source(db, id));
    if (!source) return std::unexpected(persistence::sources::SOURCE_NOT_FOUND);
    return std::move(*source);
}

} // namespace quillmoor::commands::source
