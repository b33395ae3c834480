#pragma once

// What the source commands and the background work they start hold: copies
// of the shared objects, taken from the command's shared state before the
// command answers, so a task never looks anything up after that.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "indexer/walker/traversal.hpp"
#include "models/source.hpp"
#include "operations/claimed_paths.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor {
class CommandCall;
}
namespace quillmoor::events {
class EventEmitter;
}
namespace quillmoor::indexer::task_manager {
class IndexingTaskManager;
}
namespace quillmoor::indexer::watcher {
class FolderWatcher;
}
namespace quillmoor::search::orchestrator {
class SearchOrchestrator;
}
namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::commands::source {

// Every log line of the source commands and their tasks goes here.
inline constexpr const char* LOG_TARGET = "quillmoor_lib::commands::source";

// The failure of a synchronisation asked for while one runs.
inline constexpr const char* SYNC_ALREADY_IN_PROGRESS = "Sync already in progress";

// Tests register this to hold a walk up before each directory is listed.
struct IndexRunHook {
    indexer::walker::DirectoryHook before_directory;
};

struct SourceWork {
    persistence::store::Database db;
    std::shared_ptr<events::EventEmitter> emitter;
    std::shared_ptr<indexer::task_manager::IndexingTaskManager> tasks;
    std::shared_ptr<indexer::watcher::FolderWatcher> watcher;
    std::shared_ptr<search::orchestrator::SearchOrchestrator> search;
    support::Runtime* runtime = nullptr; // lives as long as the application
    indexer::walker::DirectoryHook directory_hook;
    std::shared_ptr<const operations::lock::ClaimedPaths> claims; // absent where no operation lock is kept
};

// The shared "db", "app", "taskManager", "watcher" and "searchOrchestrator" of the call, and its runtime.
std::expected<SourceWork, std::string> source_work(const CommandCall& call);

// The id argument `key` as the catalogue stores it: the wire form is an
// unsigned integer, and one beyond the rowid range names no source.
std::expected<std::int64_t, std::string> source_id_arg(const CommandCall& call, std::string_view key);

// Refuses a source name with a control character in it: a NUL cuts the name
// short wherever it is used as text, and the others show as nothing.
std::expected<void, std::string> refuse_control_characters(std::string_view name);

// The stored source with this id; "Source not found" when there is none.
std::expected<models::source::Source, std::string> stored_source(const persistence::store::Database& db,
                                                                 std::int64_t id);

// The stored source when its ignore patterns changed while a run listed it
// under those of `listed`: that run's rows still follow the old patterns.
std::optional<models::source::Source> repatterned_during_run(const persistence::store::Database& db,
                                                             const models::source::Source& listed);

} // namespace quillmoor::commands::source
