#pragma once

// Source commands through the real command registry, on a temp catalogue and
// real folders, with a recording event sink and a gate that can hold any
// walk at a chosen folder.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cloud/sync/sync_cancellation.hpp"
#include "commands/command_registry.hpp"
#include "commands/source/network_course.hpp"
#include "commands/source/source_work.hpp"
#include "helpers/fake_search_provider.hpp"
#include "helpers/recording_emitter.hpp"
#include "helpers/tag_catalogue.hpp"
#include "helpers/temp_dir.hpp"
#include "indexer/task_manager.hpp"
#include "indexer/watcher/folder_watcher.hpp"
#include "network/registry/registry.hpp"
#include "operations/lock.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

// Holds walks that are about to list a held folder until it is let go.
class WalkGate {
public:
    void hold(const std::string& folder);
    void release(const std::string& folder);
    void release_all();
    // The held folders a walk is waiting at now.
    std::set<std::string> waiting() const;
    // Until exactly `count` walks wait (false after the bounded wait).
    bool wait_for_waiting(std::size_t count);
    indexer::walker::DirectoryHook hook();

private:
    void pass(const std::string& folder);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_held;
    std::multiset<std::string> m_waiting;
};

// The arguments of a command that takes one source id.
std::string id_args(std::int64_t id);

// How long tests wait for background work: generous for a loaded machine.
inline constexpr std::chrono::seconds PATIENCE{60};

// Polls `done` until it holds or PATIENCE passes.
bool eventually(const std::function<bool()>& done);

class SourceFixture {
public:
    SourceFixture();
    ~SourceFixture();

    // The answer as compact JSON text, or "error: <message>".
    std::string call(std::string_view name, std::string_view args = "{}");
    CommandOutput invoke(std::string_view name, const support::json::Json& args);

    // Adds `folder` through "add_local_source" and answers the new id (0 when refused).
    std::int64_t add(const std::filesystem::path& folder, std::string_view extra_args = "");
    // Waits for an event of the source whose payload has `isComplete` true or
    // that is "indexing-complete"; false after the bounded wait.
    bool wait_for_event(std::string_view name, std::int64_t source_id, std::size_t occurrences = 1);
    // Until no index run of the source is alive.
    bool wait_until_idle(std::int64_t source_id);

    // The source's events in order, one line each: "progress 0", "progress 12 done",
    // "progress 0 done err=...", "complete 12", "counts 12", "removed", "removal-result".
    std::vector<std::string> event_lines(std::int64_t source_id) const;

    // One integer from the catalogue (on the writer, so it sees every commit).
    std::int64_t count(const std::string& sql) { return cat.count(sql); }
    void exec(const std::string& sql);
    std::string status_of(std::int64_t source_id);

    // `count` empty files f0..f{n-1} in `folder` (created with its parents).
    static void write_files(const std::filesystem::path& folder, std::size_t count, std::string_view prefix = "f");
    static void touch(const std::filesystem::path& file, std::string_view text = "");

    TagCatalogue cat;
    TempDir tree;
    std::shared_ptr<RecordingEmitter> sink = std::make_shared<RecordingEmitter>();
    std::shared_ptr<indexer::task_manager::IndexingTaskManager> tasks =
        std::make_shared<indexer::task_manager::IndexingTaskManager>();
    std::shared_ptr<indexer::watcher::FolderWatcher> watcher = std::make_shared<indexer::watcher::FolderWatcher>(sink);
    std::shared_ptr<FakeSearchProvider> search = std::make_shared<FakeSearchProvider>();
    WalkGate gate;
    // Empty until a test files its connectors, before its first call.
    std::shared_ptr<network::registry::ConnectorRegistry> connectors =
        std::make_shared<network::registry::ConnectorRegistry>();
    std::shared_ptr<cloud::sync::SyncCancellation> cancellation = std::make_shared<cloud::sync::SyncCancellation>();
    std::shared_ptr<commands::source::NetworkSyncRuns> network_runs =
        std::make_shared<commands::source::NetworkSyncRuns>();
    std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
    support::Runtime runtime{2, 8};
    CommandRegistry registry{runtime, state};
};

} // namespace quillmoor::testing
